// One rule for a test that cannot get what it needs from this machine (a locale, a KDC, a mount):
// under CI (CI=true) the machine is set up to provide it, so its absence fails the test; elsewhere
// the test is skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kstest {

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace kstest

// Use in a test body or SetUp, like GTEST_SKIP(); `why` may be a chain of << operands.
#define KS_SKIP_UNLESS_CI(why)                                                                                        \
    do {                                                                                                              \
        if (::kstest::UnderCi())                                                                                      \
            GTEST_FAIL() << why << " (CI=true: this machine must allow it)";                                          \
        else                                                                                                          \
            GTEST_SKIP() << why;                                                                                      \
    } while (0)
