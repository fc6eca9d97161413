// BSTR and VARIANT of OLE automation, the subset the system uses.
#pragma once

#include "wintypes.h"

using BSTR = WCHAR*;

// A BSTR points just past a 32-bit byte-length prefix and ends with a zero code unit.
BSTR SysAllocString(const WCHAR* psz);
BSTR SysAllocStringLen(const WCHAR* pch, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I8 = 20,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        short iVal;
        double dblVal;
        DATE date;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
    };
};

void VariantInit(VARIANT* pv);
HRESULT VariantClear(VARIANT* pv);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// Renders an automation date for the user's locale (LC_TIME from the environment): short date,
// a blank and the time with seconds; a value at exactly midnight gives the date alone.
HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
