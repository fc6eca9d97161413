/*
 * Converts between day counts from 1970-01-01 and proleptic Gregorian dates, counting in 400-year
 * eras of 146097 days and starting each year in March. On top of that, fromVariantDate splits an
 * automation date into whole days and a time-of-day magnitude, and toVariantDate checks the fields
 * and rebuilds the double.
 */
#include "datemath.h"

#include <cmath>

namespace datemath {

// Starting the year in March puts the leap day last, so each month's first day falls (153*mp+2)/5
// days into the year. For 2000-03-01: era 5, yoe 0, doy 0, which gives 5*146097 - 719468 = 11017.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // The subtraction makes the division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, Civil& out)
{
    const std::int64_t days = z;
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    out.year = static_cast<int>(y + (m <= 2));
    out.month = static_cast<int>(m);
    out.day = static_cast<int>(d);
    // The remainder can be negative, and adding 7 keeps it in range. Day -1 gives (-1+7+4)%7 = 3,
    // a Wednesday.
    out.dayOfWeek = static_cast<int>(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    out.dayOfYear = static_cast<int>(days - daysFromCivil(out.year, 1, 1));
}

namespace {
constexpr std::int64_t kVariantEpoch = -25569; // 1899-12-30 in days from 1970-01-01
constexpr double kMinDate = -657434.0;          // 0100-01-01
constexpr double kMaxDate = 2958466.0;          // 10000-01-01 (exclusive)
} // namespace

bool fromVariantDate(double date, Civil& out)
{
    if (!std::isfinite(date) || date < kMinDate || date >= kMaxDate)
        return false;
    double whole = 0;
    // For negative dates the time is the fraction's magnitude. For example, -1.25 gives day -1 at
    // 6:00, which is 1899-12-29 06:00.
    double frac = std::fabs(std::modf(date, &whole));
    auto secs = static_cast<std::int64_t>(std::llround(frac * 86400.0));
    auto day = static_cast<std::int64_t>(whole);
    // For example, a fraction of 0.9999999 rounds to 86400 seconds and becomes 00:00:00 of the
    // following day.
    if (secs >= 86400) { // rounding carried into the next day
        secs -= 86400;
        day += date < 0 ? -1 : 1;
    }
    civilFromDays(day + kVariantEpoch, out);
    if (out.year > 9999)
        return false;
    out.hour = static_cast<int>(secs / 3600);
    out.minute = static_cast<int>(secs / 60 % 60);
    out.second = static_cast<int>(secs % 60);
    // Milliseconds are always 0, because the time was rounded to whole seconds.
    out.millisecond = 0;
    return true;
}

bool toVariantDate(const Civil& c, double& date)
{
    if (c.year < 100 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 || c.hour < 0 ||
        c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
        return false;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
    // February gets 29 days in leap years: 1900 is not one, being divisible by 100, while 2000 is.
    if (c.day > mdays[c.month - 1] + (c.month == 2 && leap))
        return false;
    const std::int64_t days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) - kVariantEpoch;
    const double frac = (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0;
    // Before the epoch the fraction counts forward from the (negative) day number.
    date = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
    return true;
}

} // namespace datemath
