/*
 * A FILETIME counts 100-nanosecond ticks since 1601-01-01, split into two 32-bit halves. These
 * functions join the halves into a 64-bit count, shift by the 11644473600 seconds between 1601 and
 * 1970, and take calendar fields from datemath. The local offset comes from localtime_r's
 * tm_gmtoff for the instant being converted.
 */
#include "filetime.h"

#include <ctime>
#include <limits>

#include "datemath.h"

namespace {
constexpr std::uint64_t kTicksPerSecond = 10000000ull;
constexpr std::int64_t kEpochDiffSeconds = 11644473600ll; // 1601-01-01 to 1970-01-01

std::uint64_t toTicks(const FILETIME& ft)
{
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void fromTicks(std::uint64_t t, FILETIME& ft)
{
    ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
}
} // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime)
{
    if (!lpFileTime || !lpLocalFileTime)
        return FALSE;
    const std::uint64_t ticks = toTicks(*lpFileTime);
    // Only whole seconds are used to look up the offset. The offset is then added to the full tick
    // count, so sub-second ticks are kept.
    const auto unixSeconds = static_cast<std::time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDiffSeconds);
    std::tm local{};
    // The offset in force at that instant, daylight saving included.
    if (!localtime_r(&unixSeconds, &local))
        return FALSE;
    // UTC+2 gives 7200 seconds, which is 72,000,000,000 ticks.
    const std::int64_t offsetTicks = static_cast<std::int64_t>(local.tm_gmtoff) * static_cast<std::int64_t>(kTicksPerSecond);
    // A result below zero or above the 64-bit maximum fails instead of wrapping.
    if (offsetTicks < 0 && ticks < static_cast<std::uint64_t>(-offsetTicks))
        return FALSE;
    if (offsetTicks > 0 && ticks > std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(offsetTicks))
        return FALSE;
    fromTicks(ticks + static_cast<std::uint64_t>(offsetTicks), *lpLocalFileTime);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime)
{
    if (!lpFileTime || !lpSystemTime)
        return FALSE;
    const std::uint64_t ticks = toTicks(*lpFileTime);
    if (ticks > 0x7FFFFFFFFFFFFFFFull)
        return FALSE;
    const std::uint64_t totalSeconds = ticks / kTicksPerSecond;
    const auto days = static_cast<std::int64_t>(totalSeconds / 86400);
    const auto secs = static_cast<std::int64_t>(totalSeconds % 86400);
    datemath::Civil c;
    // 11644473600 / 86400 is exactly 134774, the number of days from 1601-01-01 to 1970-01-01.
    datemath::civilFromDays(days - kEpochDiffSeconds / 86400, c);
    if (c.year > 30827)
        return FALSE;
    lpSystemTime->wYear = static_cast<WORD>(c.year);
    lpSystemTime->wMonth = static_cast<WORD>(c.month);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(c.dayOfWeek);
    lpSystemTime->wDay = static_cast<WORD>(c.day);
    lpSystemTime->wHour = static_cast<WORD>(secs / 3600);
    lpSystemTime->wMinute = static_cast<WORD>(secs / 60 % 60);
    lpSystemTime->wSecond = static_cast<WORD>(secs % 60);
    // A remainder of 1234567 ticks gives 123 milliseconds.
    lpSystemTime->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
    return TRUE;
}

// The day of week and the milliseconds are ignored. The year must be in 100..9999 and the fields
// must form a real date, or the call fails.
int SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* pvtime)
{
    if (!st || !pvtime)
        return FALSE;
    datemath::Civil c;
    c.year = st->wYear;
    c.month = st->wMonth;
    c.day = st->wDay;
    c.hour = st->wHour;
    c.minute = st->wMinute;
    c.second = st->wSecond;
    return datemath::toVariantDate(c, *pvtime) ? TRUE : FALSE;
}
