/*
 * Looks up one setting by scanning the file from its top on each call, with nothing cached.
 * Section lines switch matching on or off, and the first matching key inside the section wins,
 * ignoring case. The text found, or the default, is cut to the caller's buffer size; ToInt turns
 * such a text into a number.
 */
#include "ini_reader.h"

#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace {
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Cut(const std::string& s, size_t bufSize) {
    if (bufSize == 0)
        return std::string();
    // One place is kept for a terminating null: a bufSize of 5 leaves at most 4 characters.
    return s.size() < bufSize ? s : s.substr(0, bufSize - 1);
}
}  // namespace

std::string IniReader::GetString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                 const std::string& path, size_t bufSize) {
    std::ifstream in(path);
    if (!in)
        return Cut(defaultValue, bufSize);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            // A heading without ']' ends the current section and opens none. A section that
            // appears twice is searched in both places.
            inSection = close != std::string::npos && SameName(Trim(t.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos || !SameName(Trim(t.substr(0, eq)), key))
            continue;
        std::string value = Trim(t.substr(eq + 1));
        // One matching pair of quotes is removed after trimming, so blanks inside them survive.
        // The size check keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A key with nothing after '=' gives an empty string, not the default.
        return Cut(value, bufSize);
    }
    return Cut(defaultValue, bufSize);
}

int IniReader::ToInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFFLL)
            value = 0x80000000LL;  // saturate: the setting is a small number anyway
        ++i;
    }
    if (negative)
        value = -value;
    // The saturated 0x80000000 fits an int only when negated: "-3000000000" gives -2147483648,
    // while "3000000000" is lowered here to 2147483647. Text without leading digits gives 0.
    if (value > 0x7FFFFFFFLL)
        value = 0x7FFFFFFFLL;
    return static_cast<int>(value);
}
