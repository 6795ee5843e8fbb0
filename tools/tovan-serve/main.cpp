// tovan-serve: hosts the device plug-ins named on its command line, each under a name, and serves
// remote channels to them over ZeroMQ (tovan_remote_device is the client). A client names one of
// these devices, never a module: the server loads nothing else. Binds to the loopback address
// unless told otherwise; with --curve-keys only clients whose public key is listed get in, and
// everything is encrypted. Logs to standard error; prints the endpoint it listens on to standard
// output. Ends on SIGINT or SIGTERM, ending every session first. Exit status: 0 after a stop, 1
// when it could not start, 2 for a bad command line.
#include "CurveAuthenticator.hpp"
#include "RemoteServer.hpp"

#include "PluginSearchPath.hpp"

#include <bravok/BkException.hpp>

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set by the signal handler and polled by the server loop, which gets it by reference.
std::atomic<bool> stopRequested{false};

// Only stores the flag, as very little else is allowed inside a signal handler; the actual
// shutdown happens in the thread that runs the server.
extern "C" void onStopSignal(int) { stopRequested = true; }

// The command line as parsed, before any plug-in is looked up. Devices and names are paired by
// position. An empty curveKeys means no authentication, and an empty makeKey means serve.
struct Arguments {
    std::vector<std::string> devices;
    std::vector<std::string> names;
    std::vector<std::string> pluginFolders;
    std::string bind = "tcp://127.0.0.1:5555";
    std::string curveKeys;
    std::string makeKey;
    unsigned int queueCounts = 65536;
    std::size_t maxSessions = 64;
};

bool isLoopback(const std::string& endpoint) {
    return endpoint.rfind("tcp://127.", 0) == 0 || endpoint.rfind("tcp://localhost:", 0) == 0 ||
           endpoint.rfind("tcp://[::1]:", 0) == 0 || endpoint.rfind("ipc://", 0) == 0 ||
           endpoint.rfind("inproc://", 0) == 0;
}

// Resolves the wire converter and every device to a module path before any socket exists, so a
// wrong name ends the program before it listens.
tovanserve::ServerSettings settingsFrom(const Arguments& arguments, const char* argv0) {
    const tovanstream::PluginSearchPath search = tovanstream::PluginSearchPath::forTool(
        argv0, std::getenv("TOVAN_PLUGIN_PATH"), arguments.pluginFolders);
    tovanserve::ServerSettings settings;
    settings.bind = arguments.bind;
    settings.queueCounts = arguments.queueCounts;
    settings.maxSessions = arguments.maxSessions;
    settings.converterPath = search.find("wire", tovanstream::PluginKind::CONVERTER);
    // A device beyond the last name is served under the text given for it: devices a and b with
    // the single name x become x for a, and b for b. To name the second device, the first must be
    // named too.
    for (std::size_t i = 0; i < arguments.devices.size(); ++i) {
        const std::string name =
            i < arguments.names.size() ? arguments.names[i] : arguments.devices[i];
        // Checked before the assignment below, which would silently replace the first device.
        // Hosting the same plug-in twice therefore needs distinct names.
        if (settings.devices.count(name) != 0) {
            throw bravok::BkException("tovan:serve:duplicateName",
                                      ("Two devices are named '" + name + "'.").c_str());
        }
        settings.devices[name] = search.find(arguments.devices[i], tovanstream::PluginKind::DEVICE);
    }
    return settings;
}

// The order of the locals matters: they are destroyed in reverse, so the server and the
// authenticator end before the keys and the context they were given.
int serve(const Arguments& arguments, const char* argv0) {
    const tovanserve::ServerSettings settings = settingsFrom(arguments, argv0);
    zmq::context_t context;
    std::unique_ptr<tovanserve::CurveServerKeys> keys;
    std::unique_ptr<tovanserve::CurveAuthenticator> authenticator;
    if (!arguments.curveKeys.empty()) {
        keys = std::make_unique<tovanserve::CurveServerKeys>(
            tovanserve::CurveServerKeys::fromFolder(arguments.curveKeys));
        // Created before the server binds, so it is in place when the first client connects.
        authenticator = std::make_unique<tovanserve::CurveAuthenticator>(context, *keys, std::cerr);
    } else if (!isLoopback(settings.bind)) {
        std::cerr
            << "tovan-serve: warning: serving " << settings.bind
            << " without --curve-keys: anyone who reaches it can use the devices, and the data "
               "is not encrypted"
            << std::endl;
    }
    // The key pointer is null without --curve-keys, which selects a server without authentication.
    // A failed bind throws from here to main.
    tovanserve::RemoteServer server(settings, keys.get(), context, std::cerr);
    for (const auto& device : settings.devices) {
        std::cout << "tovan-serve: device " << device.first << " is " << device.second << "\n";
    }
    // Asks the server for the endpoint because a port of * is known only after the bind. The flush
    // also pushes out the device lines above, so a program reading this through a pipe sees them
    // at once.
    std::cout << "tovan-serve: listening on " << server.endpoint() << std::endl;
    // Blocks until a stop signal has set the flag.
    server.run(stopRequested);
    std::cerr << "tovan-serve: stopped" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    CLI::App app{"tovan-serve: serves device plug-ins to remote channels over ZeroMQ"};
    app.add_option("--device", arguments.devices,
                   "A device plug-in to host (a short name, a file or a path); repeatable");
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
    // The range starts at 1, so a queue of 0 is refused, and ends at the largest 32-bit unsigned
    // value.
    app.add_option("--queue", arguments.queueCounts,
                   "Each session's input and output limit, in counts (default 65536)")
        ->check(CLI::Range(1u, 4294967295u));
    app.add_option("--max-sessions", arguments.maxSessions,
                   "At most this many sessions at once, each with a device of its own (default 64)")
        ->check(CLI::Range(1, 100000));
    app.add_option("--make-key", arguments.makeKey,
                   "Write a new CURVE key pair to PATH.key and PATH.pub, then end");
    try {
        app.parse(argc, argv);
        // Cannot be a plain required option, since --make-key works without a device. Thrown
        // inside the try so that it is reported like the parser's own errors.
        if (arguments.makeKey.empty() && arguments.devices.empty()) {
            throw CLI::ValidationError("--device", "at least one --device is needed");
        }
        // Fewer names are fine; a surplus name would have no device to belong to.
        if (arguments.names.size() > arguments.devices.size()) {
            throw CLI::ValidationError("--name", "more names than devices");
        }
    } catch (const CLI::ParseError& error) {
        // A request for --help also arrives here, as CLI11 signals it with an exception of this
        // family.
        return app.exit(error);
    }
    // Installed before the server is built, so a signal during start-up is remembered and ends run
    // soon after it begins.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    try {
        // Writing a key takes precedence: devices given along with it are not served.
        if (!arguments.makeKey.empty()) {
            tovanserve::writeKeyPair(arguments.makeKey);
            std::cout << "tovan-serve: wrote " << arguments.makeKey << ".key and "
                      << arguments.makeKey << ".pub" << std::endl;
            return 0;
        }
        return serve(arguments, argv[0]);
    } catch (const bravok::BkException& error) {
        // For two devices named a, this prints: tovan-serve: tovan:serve:duplicateName: Two
        // devices are named 'a'.
        std::cerr << "tovan-serve: " << error.getIdentifier() << ": " << error.getMessage()
                  << std::endl;
    } catch (const zmq::error_t& error) {
        std::cerr << "tovan-serve: tovan:serve:couldNotBind: " << arguments.bind << ": "
                  << error.what() << std::endl;
    }
    return 1;
}
