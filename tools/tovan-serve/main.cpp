// tovan-serve: hosts the device plug-ins named on its command line, each under a name, and serves
// remote channels to them over ZeroMQ (tovan_remote_device is the client). A client names one of
// these devices, never a module: the server loads nothing else. Binds to the loopback address
// unless told otherwise, and refuses any other address without --curve-keys unless --insecure
// is given; with --curve-keys only clients whose public key is listed get in, and everything is
// encrypted. Each device's options may be fixed by the command line (--option NAME=VALUE after
// its --device), and --allow NAME says which a client may set. Logs to standard error; prints the
// endpoint it listens on to standard output. Ends on SIGINT or SIGTERM, ending every session first.
// Exit status: 0 after a stop, 1 when it could not start, 2 for a bad command line.
#include "CurveAuthenticator.hpp"
#include "LoopbackEndpoint.hpp"
#include "RemoteServer.hpp"

#include "PluginSearchPath.hpp"

#include <bravok/BkException.hpp>

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Shared by the signal handler, which sets it, and the server's run loop, which is given a
// reference to it.
std::atomic<bool> stopRequested{false};

// Only stores to an atomic: logging, allocating or locking is not permitted inside a signal
// handler.
extern "C" void onStopSignal(int) { stopRequested = true; }

// What the command line says of one --device: the options after it, up to the next --device.
struct DeviceArguments {
    std::vector<tovanremote::Property> fixed;
    // A set, so the same name allowed twice counts once.
    std::set<std::string> allowed;
    // Tells an empty list apart from no list at all: without any --allow the device's own default
    // rule applies instead of the names in allowed.
    bool allowGiven = false;
};

// CLI11 writes into these fields through references, so the object has to outlive the parse.
// options and allows are flat lists over the whole command line; assignToDevices sorts them into
// perDevice. names pairs with devices by index.
struct Arguments {
    std::vector<std::string> devices;
    std::vector<std::string> names;
    std::vector<std::string> options;
    std::vector<std::string> allows;
    // One entry for each --device, in the same order as devices, so that one index serves both.
    std::vector<DeviceArguments> perDevice;
    std::vector<std::string> pluginFolders;
    std::string bind = "tcp://127.0.0.1:5555";
    std::string curveKeys;
    // When set, main writes the key pair and ends without serving.
    std::string makeKey;
    bool insecure = false;
    unsigned int queueCounts = 65536;
    std::size_t maxSessions = 64;
    std::size_t maxSessionsPerPeer = 4;
    // The help texts in main repeat the defaults as numbers, here 268435456, so the two have to
    // change together.
    std::size_t maxMemory = std::size_t(256) << 20;
    std::size_t sessionMemory = std::size_t(64) << 20;
    double idleTimeout = 60.0;
};

// Splits at the first '=', so later ones belong to the value: "path=a=b" gives the name path and
// the value "a=b", and "path=" gives an empty value. "=5" has no name and is refused. The type is
// TEXT whatever the value looks like.
tovanremote::Property fixedOption(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw CLI::ValidationError("--option", "'" + text + "' is not NAME=VALUE");
    }
    return tovanremote::Property{text.substr(0, equals), tovandevkit::ValueType::TEXT,
                                 text.substr(equals + 1)};
}

// Gives each --option and --allow to the --device before it, in the order of the command line.
void assignToDevices(const CLI::App& app, Arguments& arguments) {
    // The parse order tells which flag stood at each place but not its value, so these two indices
    // walk the flat lists in step with it. For "--device a --option x=1 --device b --option y=2"
    // the first entry of perDevice gets x=1 and the second y=2.
    std::size_t option = 0;
    std::size_t allow = 0;
    for (const CLI::Option* const given : app.parse_order()) {
        const std::string name = given->get_name();
        if (name == "--device") {
            arguments.perDevice.emplace_back();
            continue;
        }
        if (name != "--option" && name != "--allow") {
            continue;
        }
        // back() on an empty vector is undefined, so a flag with no device before it has to be
        // refused first.
        if (arguments.perDevice.empty()) {
            throw CLI::ValidationError(name, "comes before any --device");
        }
        DeviceArguments& device = arguments.perDevice.back();
        if (name == "--option") {
            device.fixed.push_back(fixedOption(arguments.options.at(option++)));
        } else {
            device.allowed.insert(arguments.allows.at(allow++));
            device.allowGiven = true;
        }
    }
}

// Runs before the server is made, so a line that names two devices alike ends the tool before
// anything is bound.
tovanserve::ServerSettings settingsFrom(const Arguments& arguments, const char* argv0) {
    const tovanstream::PluginSearchPath search = tovanstream::PluginSearchPath::forTool(
        argv0, std::getenv("TOVAN_PLUGIN_PATH"), arguments.pluginFolders);
    tovanserve::ServerSettings settings;
    settings.bind = arguments.bind;
    settings.queueCounts = arguments.queueCounts;
    settings.maxSessions = arguments.maxSessions;
    settings.maxSessionsPerPeer = arguments.maxSessionsPerPeer;
    settings.maxMemory = arguments.maxMemory;
    settings.sessionMemory = arguments.sessionMemory;
    // The cast drops any part of a millisecond: 2.5 seconds become 2500. The range checked in
    // main, from 0.1 seconds up, keeps the result above zero.
    settings.idleTimeout =
        std::chrono::milliseconds(static_cast<long long>(arguments.idleTimeout * 1000.0));
    // The converter's name is fixed, unlike the devices, which the command line chooses.
    settings.converterPath = search.find("wire", tovanstream::PluginKind::CONVERTER);
    for (std::size_t i = 0; i < arguments.devices.size(); ++i) {
        // Names fill up from the front: "--device signal --device file --name gen" serves gen and
        // file.
        const std::string name =
            i < arguments.names.size() ? arguments.names[i] : arguments.devices[i];
        // Also catches one plug-in given twice without names, and a name equal to the text of an
        // unnamed device. Without this check the later device would silently replace the earlier
        // in the map.
        if (settings.devices.count(name) != 0) {
            throw bravok::BkException("tovan:serve:duplicateName",
                                      ("Two devices are named '" + name + "'.").c_str());
        }
        // Holds for each i because assignToDevices made one entry per --device.
        const DeviceArguments& given = arguments.perDevice.at(i);
        settings.devices[name] = tovanserve::ServedDevice(
            search.find(arguments.devices[i], tovanstream::PluginKind::DEVICE), given.fixed,
            given.allowed, given.allowGiven);
    }
    return settings;
}

int serve(const Arguments& arguments, const char* argv0) {
    const tovanserve::ServerSettings settings = settingsFrom(arguments, argv0);
    // Declared first so that it is destroyed last: ending a ZeroMQ context waits until its sockets
    // are closed, and the authenticator and the server are both given this one. The keys likewise
    // stand before the two that refer to them.
    zmq::context_t context;
    std::unique_ptr<tovanserve::CurveServerKeys> keys;
    std::unique_ptr<tovanserve::CurveAuthenticator> authenticator;
    // Without --curve-keys both pointers stay null, and the null keys are what the check of the
    // bound address goes by.
    if (!arguments.curveKeys.empty()) {
        keys = std::make_unique<tovanserve::CurveServerKeys>(
            tovanserve::CurveServerKeys::fromFolder(arguments.curveKeys));
        // Made before the server, so that it exists by the time a client can connect, and
        // destroyed after it.
        authenticator = std::make_unique<tovanserve::CurveAuthenticator>(context, *keys, std::cerr);
    }
    tovanserve::RemoteServer server(settings, keys.get(), context, std::cerr);
    // The address bound, not the text given: a name may resolve anywhere. Nothing has been read
    // from the socket yet, and the server's end closes it.
    if (keys == nullptr && !tovanserve::isLoopbackEndpoint(server.endpoint())) {
        // The flag is read only here: it changes nothing for a loopback address or when keys are
        // given.
        if (!arguments.insecure) {
            throw bravok::BkException(
                "tovan:serve:publicWithoutKeys",
                ("The endpoint " + server.endpoint() +
                 " is reachable from other machines: give --curve-keys DIR, or --insecure to "
                 "serve anyone who reaches it, unencrypted.")
                    .c_str());
        }
        // Goes to standard error, so that standard output carries just the device lines and the
        // endpoint for a program that reads them.
        std::cerr << "tovan-serve: warning: serving " << server.endpoint()
                  << " without --curve-keys (--insecure): anyone who reaches it can use the "
                     "devices, and the data is not encrypted"
                  << std::endl;
    }
    for (const auto& device : settings.devices) {
        std::cout << "tovan-serve: device " << device.first << " is " << device.second.module()
                  << "\n";
    }
    std::cout << "tovan-serve: listening on " << server.endpoint() << std::endl;
    server.run(stopRequested);
    std::cerr << "tovan-serve: stopped" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    CLI::App app{"tovan-serve: serves device plug-ins to remote channels over ZeroMQ"};
    // A vector option of CLI11 takes all the words that follow it unless told otherwise. Limited
    // to one value for each flag, a stray word is refused instead of being hosted as a further
    // device.
    app.add_option("--device", arguments.devices,
                   "A device plug-in to host (a short name, a file or a path); repeatable")
        ->allow_extra_args(false);
    app.add_option("--option", arguments.options,
                   "NAME=VALUE: an option the server gives the --device before it at init, which "
                   "no client may set unless --allow names it; repeatable")
        ->allow_extra_args(false);
    app.add_option("--allow", arguments.allows,
                   "NAME: an option a client may set on the --device before it; once given, only "
                   "the options named. Without it a client may set none of the file, tcp, udp, "
                   "serial and remote devices (their options name files, ports, hosts, keys) and "
                   "every option not fixed of the others; repeatable")
        ->allow_extra_args(false);
    // Matched by position alone, not by the --device it follows: assignToDevices passes over it,
    // so a name may even stand before its device.
    app.add_option("--name", arguments.names,
                   "The name under which clients open the --device of the same position");
    app.add_option("--bind", arguments.bind,
                   "The endpoint to listen on (default tcp://127.0.0.1:5555; tcp://127.0.0.1:* "
                   "lets the system choose the port)");
    app.add_option("--curve-keys", arguments.curveKeys,
                   "Require CURVE: DIR/server.key is the server's secret key, DIR/clients/*.pub "
                   "the clients accepted");
    app.add_option("--plugin-dir", arguments.pluginFolders,
                   "Also search DIR for plug-ins; repeatable");
    // The upper end is the largest value a 32-bit unsigned int holds; zero is refused.
    app.add_option("--queue", arguments.queueCounts,
                   "Each session's input and output limit, in counts (default 65536)")
        ->check(CLI::Range(1u, 4294967295u));
    app.add_option("--max-sessions", arguments.maxSessions,
                   "At most this many sessions at once, each with a device of its own (default 64)")
        ->check(CLI::Range(1, 100000));
    app.add_option("--max-sessions-per-peer", arguments.maxSessionsPerPeer,
                   "At most this many sessions of one client connection at once (default 4)")
        ->check(CLI::Range(1, 100000));
    // The range runs from 1 MiB to 64 TiB; the one for a single session starts lower, at 64 KiB.
    app.add_option("--max-memory", arguments.maxMemory,
                   "Bytes the server holds for all clients on the wire: input not yet credited "
                   "back and output held for a full queue (default 268435456, 256 MiB)")
        ->check(CLI::Range(std::size_t(1) << 20, std::size_t(1) << 46));
    app.add_option("--session-memory", arguments.sessionMemory,
                   "The same for one session (default 67108864, 64 MiB); a session holding "
                   "nothing may take one buffer above it")
        ->check(CLI::Range(std::size_t(1) << 16, std::size_t(1) << 46));
    app.add_option("--idle-timeout", arguments.idleTimeout,
                   "Seconds after which a session not open whose client asks nothing is ended "
                   "(default 60)")
        ->check(CLI::Range(0.1, 86400.0));
    app.add_flag("--insecure", arguments.insecure,
                 "Serve an address other machines reach without --curve-keys: anyone who reaches "
                 "it can use the devices, unencrypted");
    app.add_option("--make-key", arguments.makeKey,
                   "Write a new CURVE key pair to PATH.key and PATH.pub, then end");
    try {
        app.parse(argc, argv);
        // Checked by hand instead of marking --device as required, because --make-key alone is a
        // complete command line.
        if (arguments.makeKey.empty() && arguments.devices.empty()) {
            throw CLI::ValidationError("--device", "at least one --device is needed");
        }
        // Fewer names than devices are fine: the rest are served under the text given to --device.
        if (arguments.names.size() > arguments.devices.size()) {
            throw CLI::ValidationError("--name", "more names than devices");
        }
        // Needs the finished parse for the order and the values, and stays inside the try because
        // its ValidationError is a CLI::ParseError, reported like CLI11's own.
        assignToDevices(app, arguments);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    // Installed before the server is made, so that a signal during startup is remembered in
    // stopRequested instead of killing the process.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    try {
        // Takes precedence over serving: with --make-key any --device on the line is ignored.
        if (!arguments.makeKey.empty()) {
            tovanserve::writeKeyPair(arguments.makeKey);
            std::cout << "tovan-serve: wrote " << arguments.makeKey << ".key and "
                      << arguments.makeKey << ".pub" << std::endl;
            return 0;
        }
        return serve(arguments, argv[0]);
    } catch (const bravok::BkException& error) {
        std::cerr << "tovan-serve: " << error.getIdentifier() << ": " << error.getMessage()
                  << std::endl;
    } catch (const zmq::error_t& error) {
        std::cerr << "tovan-serve: tovan:serve:couldNotBind: " << arguments.bind << ": "
                  << error.what() << std::endl;
    }
    // Reached only after one of the handlers above has reported an error; both successful paths
    // return inside the try.
    return 1;
}
