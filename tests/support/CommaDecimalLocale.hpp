#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

// Makes a locale with a decimal comma the process's own for the life of the object, for both the
// C library and the C++ streams, as a host may do for its own display; puts the classic one back
// at the end. Uses an installed locale, or on a system with localedef one made for the test in a
// folder of its own.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "German_Germany.1252"}) {
            if (use(name)) {
                return;
            }
        }
#if !defined(_WIN32)
        const std::string folder = testing::TempDir() + "tovan-comma-locale";
        const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" +
                                    folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0 && setenv("LOCPATH", folder.c_str(), 1) == 0) {
            use("de_DE.UTF-8");
        }
#endif
    }
    ~CommaDecimalLocale() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool isSet() const { return set; }

private:
    // The named locale for both, when there is one and it has a decimal comma.
    bool use(const char* name) {
        try {
            std::locale::global(std::locale(name)); // sets the C library's locale too
        } catch (const std::runtime_error&) {
            return false;
        }
        set = hasDecimalComma();
        return set;
    }

    static bool hasDecimalComma() {
        const std::lconv* const conventions = std::localeconv();
        return conventions != nullptr && std::string(conventions->decimal_point) == ",";
    }

    bool set = false;
};
