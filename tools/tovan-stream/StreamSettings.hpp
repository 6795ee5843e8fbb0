#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovanstream {

enum class Direction { SERVED, IN, OUT, BOTH };

// What the tool was asked to do instead of streaming, if anything.
enum class Action { STREAM, LIST, PROBE, HELP, VERSION };

// What one run of the tool does, as the command line asked for it. Plug-ins are still named as
// the user gave them: the plug-in search path turns them into files.
struct StreamSettings {
    Action action = Action::STREAM;
    std::string converter = "frames";
    std::string device = "signal"; // also the device that --probe names
    // Folders searched after the installed one and those of TOVAN_PLUGIN_PATH, in order.
    std::vector<std::string> pluginFolders;
    // Handed to the device's init, name to text.
    std::map<std::string, std::string> options;
    unsigned int inputLimit = 4096;  // counts; 0: synchronous
    unsigned int outputLimit = 4096; // counts; 0: synchronous
    // Samples the tool lets wait in the output queue, and takes in one read, whatever the
    // limits: what it holds in memory at once.
    unsigned int queueAhead = 1048576;
    // Seconds from open until the run stops; 0: until Ctrl-C or the device is done.
    double duration = 2.0;
    bool durationGiven = false;
    // Samples after which each direction stops; 0: no such bound.
    unsigned long long samples = 0;
    Direction direction = Direction::SERVED;
    unsigned int chunk = 256;     // samples per datum written
    double toneFrequency = 750.0; // Hz, at the device's SampleRate
    double toneAmplitude = 0.5;
    std::string recordPath; // empty: the input is not recorded; "-": to standard output
    // What --record - writes to standard output: "csv" or "raw"; empty for a file, whose
    // extension says.
    std::string recordType;
    // CSV recordings: a first column of each frame's time, and the header's channel names
    // (empty: channel1, channel2, ...).
    bool timeColumn = false;
    std::vector<std::string> channelNames;
    std::string playPath; // empty: the tone is written
    std::string plotPath; // empty: no picture
    bool json = false;
    bool quiet = false;
};

} // namespace tovanstream
