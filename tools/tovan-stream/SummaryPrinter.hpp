#pragma once

#include "RunFigures.hpp"

#include <ostream>
#include <string>

namespace tovanstream {

// The closing summary of a run, as text for a person or as one JSON object. Throughput is
// samples per second of the streaming time (from open to the end of the loop).
class SummaryPrinter {
public:
    static void printText(const RunFigures& figures, std::ostream& out);
    static void printJson(const RunFigures& figures, std::ostream& out);

private:
    static void printDirectionText(const char* name, const DirectionFigures& figures,
                                   double seconds, bool output, std::ostream& out);
    static void printDirectionJson(const DirectionFigures& figures, double seconds, bool output,
                                   std::ostream& out);
    static void printMapJson(const std::map<std::string, std::string>& values, std::ostream& out);
    static std::string quoted(const std::string& text);
    static double rate(unsigned long long samples, double seconds);
};

} // namespace tovanstream
