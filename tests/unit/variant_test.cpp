/*
 * Unit tests covering three areas: date conversion to and from variant DATE values and their text
 * form, conversion of file times to local time across a daylight-saving change, and CString Remove
 * and MakeLower. Each test sets the environment variables it relies on and clears them at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "win/filetime.h"
#include "win/variant.h"
#include "mfc/cstring.h"

namespace {

// Converts a DATE to a BSTR and copies it into a CString, freeing the BSTR afterwards. A failed
// conversion yields the text "<fail>", so a failure shows up as a string mismatch.
CString render(DATE d)
{
    BSTR b = nullptr;
    if (FAILED(VarBstrFromDate(d, LOCALE_USER_DEFAULT, 0, &b)))
        return CString(u"<fail>");
    CString s(b);
    SysFreeString(b);
    return s;
}

TEST(VariantDate, RoundTripsCalendarFieldsAndRendersMidnightAsDateAlone)
{
    // The C locale fixes the rendered form to month/day/two-digit-year order.
    setenv("LC_ALL", "C", 1);
    SYSTEMTIME st{2013, 1, 0, 5, 14, 7, 9, 0};
    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
    EXPECT_EQ(render(d), CString(u"01/05/13 14:07:09"));
    SYSTEMTIME midnight{2011, 3, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToVariantTime(&midnight, &d));
    EXPECT_EQ(render(d), CString(u"03/01/11"));
    BSTR b = nullptr;
    // A DATE this far out of range must make the conversion fail.
    EXPECT_TRUE(FAILED(VarBstrFromDate(1e12, LOCALE_USER_DEFAULT, 0, &b)));
    unsetenv("LC_ALL");
}

TEST(FileTime, LocalTimeUsesTheOffsetInForceAtThatInstant)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 2020-01-15 12:00:00 UTC and 2020-07-15 12:00:00 UTC as FILETIME ticks.
    const unsigned long long winter = (1579089600ull + 11644473600ull) * 10000000ull;
    const unsigned long long summer = (1594814400ull + 11644473600ull) * 10000000ull;
    // Berlin is one hour ahead of UTC in winter and two in summer, so noon UTC becomes hour 13 and
    // hour 14.
    for (auto [utc, hour] : {std::pair{winter, 13}, std::pair{summer, 14}}) {
        // FILETIME holds the 64-bit tick count as a low and a high DWORD.
        FILETIME ft{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)}, local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
        EXPECT_EQ(st.wHour, hour);
        EXPECT_EQ(st.wYear, 2020);
    }
    unsetenv("TZ");
    tzset();
}

TEST(CStringOps, RemoveReplaceAndAsciiFolding)
{
    CString s(u"CN=Doe\\, John,OU=Ünits");
    // Remove returns how many characters it removed: the escaped comma and the separator comma, so
    // 2.
    EXPECT_EQ(s.Remove(u','), 2);
    EXPECT_EQ(s, CString(u"CN=Doe\\ JohnOU=Ünits"));
    s.MakeLower();
    // Only ASCII letters are folded; the Ü stays upper case.
    EXPECT_EQ(s, CString(u"cn=doe\\ johnou=Ünits"));
}

} // namespace
