/*
 * Finds the known name closest to a mistyped one, or returns an empty string when none is close
 * enough. nearest() scores the candidates with distance(), which ignores case and counts a swap of
 * neighbours as one edit.
 */
#include "NameSuggestion.hpp"

#include <algorithm>
#include <cctype>

namespace tovanstream {

namespace {

constexpr std::size_t MOST_EDITS = 2;

// tolower is undefined for negative values other than EOF, hence the unsigned char.
char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

} // namespace

std::string NameSuggestion::nearest(const std::string& typed,
                                    const std::vector<std::string>& names) {
    std::string best;
    std::size_t bestEdits = MOST_EDITS + 1;
    for (const std::string& name : names) {
        if (name == typed) {
            return "";
        }
        const std::size_t edits = distance(typed, name);
        // Fewer than half the typed characters may be wrong: one edit needs 3 characters, two need
        // 5. On a tie the earlier name stays.
        if (edits < bestEdits && edits * 2 < typed.size()) {
            best = name;
            bestEdits = edits;
        }
    }
    return best;
}

// The optimal string alignment distance, row by row: rows[2] is the row being filled, rows[1]
// the one before and rows[0] the one before that (for a swap of two neighbours).
std::size_t NameSuggestion::distance(const std::string& from, const std::string& to) {
    std::vector<std::vector<std::size_t>> rows(3, std::vector<std::size_t>(to.size() + 1));
    for (std::size_t column = 0; column <= to.size(); ++column) {
        rows[1][column] = column;
    }
    for (std::size_t row = 1; row <= from.size(); ++row) {
        rows[2][0] = row;
        for (std::size_t column = 1; column <= to.size(); ++column) {
            const bool same = folded(from[row - 1]) == folded(to[column - 1]);
            std::size_t edits = std::min({rows[1][column] + 1, rows[2][column - 1] + 1,
                                          rows[1][column - 1] + (same ? 0 : 1)});
            // "singal" becomes "signal" by this one swap instead of two replacements.
            if (row > 1 && column > 1 && folded(from[row - 1]) == folded(to[column - 2]) &&
                folded(from[row - 2]) == folded(to[column - 1])) {
                edits = std::min(edits, rows[0][column - 2] + 1);
            }
            rows[2][column] = edits;
        }
        // The filled row becomes rows[1], where the result is read.
        std::rotate(rows.begin(), rows.begin() + 1, rows.end());
    }
    return rows[1][to.size()];
}

} // namespace tovanstream
