// A locale a test needs and this machine may not have generated: under CI its absence fails the
// test, since scripts/install-deps makes it there; elsewhere the test is skipped (support/ci.h).
#pragma once

#include <gtest/gtest.h>

#include <clocale>

#include "support/ci.h"

namespace kstest {

inline bool LocaleGenerated(const char* name)
{
    locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (!l)
        return false;
    freelocale(l);
    return true;
}

} // namespace kstest

// Use in a test body or SetUp; returns from it when the locale is missing.
#define KS_REQUIRE_LOCALE(name)                                                                                       \
    do {                                                                                                              \
        const char* ks_locale_ = (name);                                                                              \
        if (!::kstest::LocaleGenerated(ks_locale_))                                                                   \
            KS_SKIP_UNLESS_CI("locale " << ks_locale_ << " is not generated here (scripts/install-deps makes it)");   \
    } while (0)
