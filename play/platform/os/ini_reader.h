#pragma once

#include <cstddef>
#include <string>

// Reads one value of an INI file the way the Windows profile functions do:
// section and key names compare without regard to letter case, blanks around
// names and values are dropped, a value in matching quotes loses them, lines
// starting with ';' are comments, and the value is cut to bufSize - 1
// characters. A missing file, section or key gives the default.
class IniReader {
public:
    static std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                 const std::string& path, size_t bufSize);
    // Decimal text with optional leading blanks and sign; anything else gives 0.
    static int ToInt(const std::string& text);
};
