// ASCII-only case folding: attribute names, realms and DNS names are compared and written in
// ASCII, whatever the process's locale.
#pragma once

#include <string>

namespace adsi {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string asciiLower(std::string s)
{
    for (char& c : s)
        c = asciiLower(c);
    return s;
}

inline std::string asciiUpper(std::string s)
{
    for (char& c : s)
        c = asciiUpper(c);
    return s;
}

} // namespace adsi
