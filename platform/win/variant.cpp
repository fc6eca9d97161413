/*
 * Each BSTR is one malloc block: a 32-bit byte count, then the UTF-16 text, then a zero. The BSTR
 * points at the text, so SysStringLen and SysFreeString step back four bytes to find the block.
 * The VARIANT helpers own only BSTR payloads. VarBstrFromDate formats an automation date with the
 * user's LC_TIME locale into a new BSTR.
 */
#include "variant.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <locale.h>
#include <mutex>
#include <new>
#include <string>

#include "datemath.h"

BSTR SysAllocStringLen(const WCHAR* pch, UINT cch)
{
    // For cch 3 this allocates 4 + 8 = 12 bytes and stores a byte count of 6.
    auto* raw = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + (static_cast<size_t>(cch) + 1) * sizeof(WCHAR)));
    if (!raw)
        return nullptr;
    const std::uint32_t bytes = cch * sizeof(WCHAR);
    std::memcpy(raw, &bytes, sizeof bytes);
    auto* text = reinterpret_cast<WCHAR*>(raw + sizeof(std::uint32_t));
    // A null pch gives zero-filled text of the requested length.
    if (pch)
        std::memcpy(text, pch, cch * sizeof(WCHAR));
    else
        std::memset(text, 0, cch * sizeof(WCHAR));
    text[cch] = 0;
    return text;
}

BSTR SysAllocString(const WCHAR* psz)
{
    // A null input gives a null BSTR, not an empty string.
    if (!psz)
        return nullptr;
    UINT n = 0;
    while (psz[n])
        ++n;
    return SysAllocStringLen(psz, n);
}

void SysFreeString(BSTR bstr)
{
    if (bstr)
        std::free(reinterpret_cast<char*>(bstr) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char*>(bstr) - sizeof(std::uint32_t), sizeof bytes);
    // The length comes from the stored byte count rather than a search, so embedded zeros are
    // counted.
    return bytes / sizeof(WCHAR);
}

void VariantInit(VARIANT* pv)
{
    std::memset(pv, 0, sizeof *pv);
    pv->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* pv)
{
    if (!pv)
        return E_INVALIDARG;
    // Only a BSTR payload is freed; other types own nothing here.
    if (pv->vt == VT_BSTR)
        SysFreeString(pv->bstrVal);
    VariantInit(pv);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Returning early avoids clearing dest, which would also free the source's string.
    if (dest == src)
        return S_OK;
    VARIANT tmp = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!tmp.bstrVal)
            return E_OUTOFMEMORY;
    }
    // dest is cleared only after the copy's string has been allocated, so an E_OUTOFMEMORY leaves
    // dest as it was.
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

namespace {

// The user's LC_TIME locale, made once per environment value so the global locale stays "C".
locale_t userTimeLocale()
{
    static std::mutex mutex;
    static std::string cachedName;
    static locale_t cached = nullptr;
    // The variables are read in the order LC_ALL, LC_TIME, LANG, and an empty value counts as
    // unset. The environment is read before taking the lock, and the cache is rebuilt only when
    // the chosen name changes.
    const char* name = std::getenv("LC_ALL");
    if (!name || !*name)
        name = std::getenv("LC_TIME");
    if (!name || !*name)
        name = std::getenv("LANG");
    std::string key = name ? name : "";
    std::lock_guard lock(mutex);
    if (cached && key == cachedName)
        return cached;
    locale_t made = newlocale(LC_TIME_MASK, key.c_str(), nullptr);
    // A name newlocale does not accept falls back to the "C" time locale.
    if (!made)
        made = newlocale(LC_TIME_MASK, "C", nullptr);
    if (cached)
        freelocale(cached);
    cached = made;
    cachedName = key;
    return cached;
}

} // namespace

HRESULT VarBstrFromDate(DATE dateIn, LCID, ULONG, BSTR* pbstrOut)
{
    if (!pbstrOut)
        return E_INVALIDARG;
    *pbstrOut = nullptr;
    datemath::Civil c;
    if (!datemath::fromVariantDate(dateIn, c))
        return DISP_E_OVERFLOW;
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_wday = c.dayOfWeek;
    tm.tm_yday = c.dayOfYear;
    tm.tm_isdst = -1;
    // At midnight only the date is shown (%x); otherwise the date and the time.
    const bool midnight = c.hour == 0 && c.minute == 0 && c.second == 0;
    locale_t loc = userTimeLocale();
    if (!loc)
        return E_FAIL;
    wchar_t buf[256];
    size_t n = wcsftime_l(buf, sizeof buf / sizeof buf[0], midnight ? L"%x" : L"%x %X", &tm, loc);
    if (n == 0)
        return E_FAIL;
    // wchar_t is UTF-32 here: re-encode as UTF-16.
    WCHAR out[512];
    UINT len = 0;
    for (size_t i = 0; i < n; ++i) {
        auto cp = static_cast<std::uint32_t>(buf[i]);
        // U+1F600 becomes 0xD83D 0xDE00. Since buf holds at most 256 characters, at most 512 code
        // units are written to out.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[len++] = static_cast<WCHAR>(0xD800 + (cp >> 10));
            out[len++] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            out[len++] = static_cast<WCHAR>(cp);
        }
    }
    *pbstrOut = SysAllocStringLen(out, len);
    return *pbstrOut ? S_OK : E_OUTOFMEMORY;
}
