// Basic Win32 / COM types of the platform layer, with their Windows values.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPCTSTR = const WCHAR*;
using TCHAR = WCHAR;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using DATE = double;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using LCID = DWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Turns the unsigned bit pattern of a code into the signed HRESULT, so codes with the top bit set,
// like E_FAIL, come out negative and FAILED treats them as failures.
constexpr HRESULT MAKE_HRESULT_U(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
// A success code other than S_OK; SUCCEEDED is true for it, so callers that must tell it from S_OK
// have to compare exactly.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MAKE_HRESULT_U(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MAKE_HRESULT_U(0x80004002u);
constexpr HRESULT E_POINTER = MAKE_HRESULT_U(0x80004003u);
constexpr HRESULT E_ABORT = MAKE_HRESULT_U(0x80004004u);
constexpr HRESULT E_FAIL = MAKE_HRESULT_U(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MAKE_HRESULT_U(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MAKE_HRESULT_U(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MAKE_HRESULT_U(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MAKE_HRESULT_U(0x80070057u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MAKE_HRESULT_U(0x80020005u);
constexpr HRESULT DISP_E_OVERFLOW = MAKE_HRESULT_U(0x8002000Au);

// Only the sign bit decides: S_OK and S_FALSE succeed, and every constant built from a value with
// the top bit set fails.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t x)
{
    // Keeps the low 16 bits of the Win32 code and adds the failure bit and facility 7;
    // ERROR_SUCCESS maps to S_OK. For example ERROR_ACCESS_DENIED (5) gives 0x80070005, which is
    // E_ACCESSDENIED, and ERROR_INVALID_PARAMETER (87, 0x57) gives E_INVALIDARG.
    return x == 0 ? 0 : static_cast<HRESULT>((x & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

// Win32 error codes used by the layer's HRESULTs.
constexpr DWORD ERROR_SUCCESS = 0;
// Each of these fits in 16 bits, so HRESULT_FROM_WIN32 keeps it whole: ERROR_DS_SERVER_DOWN (8250,
// 0x203A) becomes 0x8007203A.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_LOGON_FAILURE = 1326;
constexpr DWORD ERROR_DS_SERVER_DOWN = 8250;
constexpr DWORD ERROR_DS_SIZELIMIT_EXCEEDED = 8227;
constexpr DWORD ERROR_DS_STRONG_AUTH_REQUIRED = 8232;
constexpr DWORD ERROR_DS_NO_SUCH_OBJECT = 8240;
constexpr DWORD ERROR_DS_INVALID_DN_SYNTAX = 8242;
constexpr DWORD ERROR_DS_DECODING_ERROR = 8253;
constexpr DWORD ERROR_DS_TIMELIMIT_EXCEEDED = 8226;
constexpr DWORD ERROR_DS_OPERATIONS_ERROR = 8224;
constexpr DWORD ERROR_DS_UNAVAILABLE = 8207;
constexpr DWORD ERROR_DS_ENCODING_ERROR = 8252;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
// Compares field by field rather than as raw memory, so any padding bytes play no part.
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// COM base interface.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so an interface pointer cannot be deleted directly; its lifetime goes through
    // Release.
    virtual ~IUnknown() = default;
};
extern const IID IID_IUnknown;

HRESULT CoInitialize(void* reserved);
void CoUninitialize();
