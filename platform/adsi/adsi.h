// Active Directory Service Interfaces, the part the system uses: binding to an LDAP object and
// searching below it. Implemented on libldap; constants carry their Windows values.
#pragma once

#include "win/filetime.h"
#include "win/wintypes.h"

using LPBYTE = BYTE*;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

// ADsOpenObject flags.
constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;

// ADSI result codes.
constexpr HRESULT S_ADS_ERRORSOCCURRED = 0x00005011;
constexpr HRESULT S_ADS_NOMORE_ROWS = 0x00005012;
constexpr HRESULT S_ADS_NOMORE_COLUMNS = 0x00005013;
constexpr HRESULT E_ADS_BAD_PATHNAME = MAKE_HRESULT_U(0x80005000u);
constexpr HRESULT E_ADS_UNKNOWN_OBJECT = MAKE_HRESULT_U(0x80005004u);
constexpr HRESULT E_ADS_BAD_PARAMETER = MAKE_HRESULT_U(0x80005008u);
constexpr HRESULT E_ADS_CANT_CONVERT_DATATYPE = MAKE_HRESULT_U(0x8000500Cu);
constexpr HRESULT E_ADS_COLUMN_NOT_SET = MAKE_HRESULT_U(0x80005010u);
constexpr HRESULT E_ADS_INVALID_FILTER = MAKE_HRESULT_U(0x80005014u);

enum ADSTYPE : DWORD {
    ADSTYPE_INVALID = 0,
    ADSTYPE_DN_STRING = 1,
    ADSTYPE_CASE_EXACT_STRING = 2,
    ADSTYPE_CASE_IGNORE_STRING = 3,
    ADSTYPE_PRINTABLE_STRING = 4,
    ADSTYPE_NUMERIC_STRING = 5,
    ADSTYPE_BOOLEAN = 6,
    ADSTYPE_INTEGER = 7,
    ADSTYPE_OCTET_STRING = 8,
    ADSTYPE_UTC_TIME = 9,
    ADSTYPE_LARGE_INTEGER = 10,
    ADSTYPE_PROV_SPECIFIC = 11,
    ADSTYPE_NT_SECURITY_DESCRIPTOR = 25,
    ADSTYPE_UNKNOWN = 26,
};

struct ADS_OCTET_STRING {
    DWORD dwLength;
    LPBYTE lpValue;
};

struct ADS_PROV_SPECIFIC {
    DWORD dwLength;
    LPBYTE lpValue;
};

struct ADS_NT_SECURITY_DESCRIPTOR {
    DWORD dwLength;
    LPBYTE lpValue;
};

using ADS_UTC_TIME = SYSTEMTIME;

struct ADSVALUE {
    ADSTYPE dwType;
    union {
        WCHAR* DNString;
        WCHAR* CaseExactString;
        WCHAR* CaseIgnoreString;
        WCHAR* PrintableString;
        WCHAR* NumericString;
        DWORD Boolean;
        DWORD Integer;
        ADS_OCTET_STRING OctetString;
        ADS_UTC_TIME UTCTime;
        LARGE_INTEGER LargeInteger;
        ADS_PROV_SPECIFIC ProviderSpecific;
        ADS_NT_SECURITY_DESCRIPTOR SecurityDescriptor;
    };
};
using PADSVALUE = ADSVALUE*;

enum ADS_SEARCHPREF : DWORD {
    ADS_SEARCHPREF_ASYNCHRONOUS = 0,
    ADS_SEARCHPREF_DEREF_ALIASES = 1,
    ADS_SEARCHPREF_SIZE_LIMIT = 2,
    ADS_SEARCHPREF_TIME_LIMIT = 3,
    ADS_SEARCHPREF_ATTRIBTYPES_ONLY = 4,
    ADS_SEARCHPREF_SEARCH_SCOPE = 5,
    ADS_SEARCHPREF_TIMEOUT = 6,
    ADS_SEARCHPREF_PAGESIZE = 7,
};

enum ADS_SCOPEENUM : DWORD {
    ADS_SCOPE_BASE = 0,
    ADS_SCOPE_ONELEVEL = 1,
    ADS_SCOPE_SUBTREE = 2,
};

enum ADS_STATUS : DWORD {
    ADS_STATUS_S_OK = 0,
    ADS_STATUS_INVALID_SEARCHPREF = 1,
    ADS_STATUS_INVALID_SEARCHPREFVALUE = 2,
};

struct ADS_SEARCHPREF_INFO {
    ADS_SEARCHPREF dwSearchPref;
    ADSVALUE vValue;
    ADS_STATUS dwStatus;
};
using PADS_SEARCHPREF_INFO = ADS_SEARCHPREF_INFO*;

using ADS_SEARCH_HANDLE = void*;
using PADS_SEARCH_HANDLE = ADS_SEARCH_HANDLE*;

struct ADS_SEARCH_COLUMN {
    LPWSTR pszAttrName;
    ADSTYPE dwADsType;
    PADSVALUE pADsValues;
    DWORD dwNumValues;
    void* hReserved;
};
using PADS_SEARCH_COLUMN = ADS_SEARCH_COLUMN*;

extern const IID IID_IADsContainer;
extern const IID IID_IDirectorySearch;

// A directory object that holds others. Only the binding to it is used here.
struct IADsContainer : public IUnknown {
};

struct IDirectorySearch : public IUnknown {
    virtual HRESULT SetSearchPreference(PADS_SEARCHPREF_INFO pSearchPrefs, DWORD dwNumPrefs) = 0;
    // dwNumberAttributes (DWORD)-1 or a null list asks for every attribute.
    virtual HRESULT ExecuteSearch(LPWSTR pszSearchFilter, LPWSTR* pAttributeNames,
                                  DWORD dwNumberAttributes, PADS_SEARCH_HANDLE phSearchResult) = 0;
    virtual HRESULT GetNextRow(ADS_SEARCH_HANDLE hSearchResult) = 0;
    virtual HRESULT GetColumn(ADS_SEARCH_HANDLE hSearchResult, LPWSTR szColumnName,
                              PADS_SEARCH_COLUMN pSearchColumn) = 0;
    virtual HRESULT FreeColumn(PADS_SEARCH_COLUMN pSearchColumn) = 0;
    virtual HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE hSearchResult) = 0;
};

// Binds to "LDAP://host[:port][/DN]" and returns the object's interface riid in *ppObject:
// a simple bind over TLS with a verified certificate, or else (port 389) Kerberos or NTLM with
// a sealed SASL layer over plain LDAP. Every failure is a negative HRESULT.
HRESULT ADsOpenObject(LPCWSTR lpszPathName, LPCWSTR lpszUserName, LPCWSTR lpszPassword,
                      DWORD dwReserved, REFIID riid, void** ppObject);
