// One rule for a locale a test needs and this machine may not have generated: under CI (CI=true)
// its absence fails the test, since scripts/install-deps makes it there; elsewhere the test is
// skipped with a message.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace kstest {

inline bool LocaleGenerated(const char* name)
{
    locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (!l)
        return false;
    freelocale(l);
    return true;
}

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace kstest

// Use in a test body or SetUp; returns from it when the locale is missing.
#define KS_REQUIRE_LOCALE(name)                                                                                       \
    do {                                                                                                              \
        const char* ks_locale_ = (name);                                                                              \
        if (!::kstest::LocaleGenerated(ks_locale_)) {                                                                 \
            if (::kstest::UnderCi())                                                                                  \
                GTEST_FAIL() << "locale " << ks_locale_ << " is not generated (scripts/install-deps makes it)";       \
            else                                                                                                      \
                GTEST_SKIP() << "locale " << ks_locale_ << " is not generated here (scripts/install-deps makes it)";  \
        }                                                                                                             \
    } while (0)
