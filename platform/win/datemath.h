// Calendar arithmetic shared by the time conversions (proleptic Gregorian, no time zones).
#pragma once

#include <cstdint>

namespace datemath {

struct Civil {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 0; // 0 = Sunday
    int dayOfYear = 0; // 0-based
};

// Days from 1970-01-01 to the given date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d);
void civilFromDays(std::int64_t z, Civil& out);

// Automation date (days since 1899-12-30, time in the fraction's magnitude); false out of range.
bool fromVariantDate(double date, Civil& out);
bool toVariantDate(const Civil& c, double& date);

} // namespace datemath
