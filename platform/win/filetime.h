// FILETIME and SYSTEMTIME with the conversions the system uses.
#pragma once

#include "wintypes.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// UTC to local time, with the C library's zone rules for the instant converted.
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);
// Returns nonzero on success; the date counts days since 30 December 1899.
int SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DATE* pvtime);
