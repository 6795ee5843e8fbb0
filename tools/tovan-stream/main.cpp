// tovan-stream: loads a converter and a device plug-in, streams for a while in one or both
// directions, prints device events as they arrive and ends with a summary. Exit status: 0 after a
// run (also one ended by Ctrl-C), 1 when the run failed, 2 for a bad command line.
#include "ArgumentParser.hpp"
#include "Console.hpp"
#include "Interruption.hpp"
#include "PluginLocator.hpp"
#include "StreamRun.hpp"
#include "SummaryPrinter.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/version.hpp>

#include <exception>
#include <iostream>
#include <string>

namespace {

int fail(tovanstream::Console& console, const std::string& text, int status) {
    console.endProgress();
    console.line("tovan-stream: " + text);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    tovanstream::Console console(tovanstream::Console::isTerminal());
    const tovanstream::PluginLocator locator(argc > 0 ? argv[0] : nullptr);
    tovanstream::StreamSettings settings;
    try {
        settings = tovanstream::ArgumentParser(locator).parse(argc, argv);
    } catch (const bravok::BkException& error) {
        return fail(console,
                    std::string(error.getIdentifier()) + ": " + error.getMessage() +
                        "\nusage: see tovan-stream --help",
                    2);
    }
    if (settings.help) {
        std::cout << tovanstream::ArgumentParser::usage();
        return 0;
    }
    if (settings.version) {
        std::cout << "tovan-stream with tovancore " << tovancore_version << " ("
                  << tovancore_build_date << ")\n";
        return 0;
    }

    tovanstream::Interruption::install();
    // An error is copied into text here, after the run's channel and converter have unwound; see
    // StreamRun.
    tovanstream::RunFigures figures;
    try {
        figures = tovanstream::StreamRun(settings, console).execute();
    } catch (const bravok::BkException& error) {
        return fail(console, std::string(error.getIdentifier()) + ": " + error.getMessage(), 1);
    } catch (const std::exception& error) {
        return fail(console, std::string("error: ") + error.what(), 1);
    } catch (...) {
        return fail(console, "error: the run ended on an exception of unknown type.", 1);
    }
    if (settings.json) {
        tovanstream::SummaryPrinter::printJson(figures, std::cout);
    } else {
        tovanstream::SummaryPrinter::printText(figures, std::cout);
    }
    return 0;
}
