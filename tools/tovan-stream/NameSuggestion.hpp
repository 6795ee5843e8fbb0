#pragma once

#include <string>
#include <vector>

namespace tovanstream {

// The known name that a mistyped one was most likely meant to be: the nearest by edits (a letter
// added, dropped, changed, or two swapped), if it is near enough to be a slip rather than
// another word: at most two edits, and fewer than half the letters typed.
class NameSuggestion {
public:
    // The nearest of names, the first of those equally near; empty when none is near enough or
    // typed is itself one of names.
    static std::string nearest(const std::string& typed, const std::vector<std::string>& names);
    // The edits that make one text the other, case ignored.
    static std::size_t distance(const std::string& from, const std::string& to);
};

} // namespace tovanstream
