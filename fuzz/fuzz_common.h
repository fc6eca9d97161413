// Shared pieces of the fuzz targets: the Qt application the grid needs, fuzzed UTF-16 texts, and a
// check that stops the run with a message (libFuzzer then keeps the input as a crash).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/bytes.h"

namespace ksfuzz {

// Offscreen Qt, the C locale's date texts and a zone with daylight saving, as the tests use.
inline void InitQt(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
}

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

#define KS_CHECK(cond, detail)                                                                                        \
    do {                                                                                                              \
        if (!(cond))                                                                                                  \
            ::ksfuzz::Fail(#cond, (detail));                                                                          \
    } while (0)

// Any code units at all, lone surrogates and zeros included: two bytes each, low byte first.
inline std::u16string Utf16(FuzzedDataProvider& in, std::size_t maxUnits)
{
    return kstest::FromUtf16LeBytes(in.ConsumeRandomLengthString(maxUnits * 2));
}

// Text as printable UTF-8 for a failure message.
inline std::string Show(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

// A string as a zero-terminated WCHAR text ends at its first zero.
inline std::u16string UpToZero(const std::u16string& s) { return s.substr(0, s.find(u'\0')); }

} // namespace ksfuzz
