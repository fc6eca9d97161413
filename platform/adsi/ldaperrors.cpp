/*
 * Turns an LDAP result code into the HRESULT an ADSI caller expects. Success gives S_OK, and a
 * filter error gives the ADSI filter code itself. Every other code goes through HRESULT_FROM_WIN32
 * on a Win32 code, most of them the directory-service codes defined above. A code with no case of
 * its own becomes the general-failure code.
 */
#include "ldaperrors.h"

#include <ldap.h>

namespace adsi {

namespace {

// Win32 codes the LDAP results map to (winerror.h values).
constexpr DWORD kErrGenFailure = 31;
constexpr DWORD kErrNotEnoughMemory = 8;
constexpr DWORD kErrDsBusy = 8206;
constexpr DWORD kErrDsUnavailable = 8207;
constexpr DWORD kErrDsNoAttributeOrValue = 8202;
constexpr DWORD kErrDsOperationsError = 8224;
constexpr DWORD kErrDsProtocolError = 8225;
constexpr DWORD kErrDsTimelimitExceeded = 8226;
constexpr DWORD kErrDsSizelimitExceeded = 8227;
constexpr DWORD kErrDsAdminLimitExceeded = 8228;
constexpr DWORD kErrDsAuthMethodNotSupported = 8231;
constexpr DWORD kErrDsStrongAuthRequired = 8232;
constexpr DWORD kErrDsInappropriateAuth = 8233;
constexpr DWORD kErrDsAuthUnknown = 8234;
constexpr DWORD kErrDsUnavailableCritExtension = 8236;
constexpr DWORD kErrDsConfidentialityRequired = 8237;
constexpr DWORD kErrDsInvalidDnSyntax = 8242;
constexpr DWORD kErrDsUnwillingToPerform = 8245;
constexpr DWORD kErrDsServerDown = 8250;
constexpr DWORD kErrDsLocalError = 8251;
constexpr DWORD kErrDsEncodingError = 8252;
constexpr DWORD kErrDsDecodingError = 8253;
constexpr DWORD kErrDsParamError = 8255;
constexpr DWORD kErrDsNotSupported = 8256;
constexpr DWORD kErrDsNoResultsReturned = 8257;
constexpr DWORD kErrDsControlNotFound = 8258;

} // namespace

// The HRESULT ADSI gives for an LDAP result code.
HRESULT hrFromLdap(int rc)
{
    // Only the cases that break out of the switch set err; the returning cases never reach the
    // wrapping at the end.
    DWORD err = 0;
    switch (rc) {
    case LDAP_SUCCESS: return S_OK;
    case LDAP_OPERATIONS_ERROR: err = kErrDsOperationsError; break;
    case LDAP_PROTOCOL_ERROR: err = kErrDsProtocolError; break;
    case LDAP_TIMELIMIT_EXCEEDED: err = kErrDsTimelimitExceeded; break;
    case LDAP_SIZELIMIT_EXCEEDED: err = kErrDsSizelimitExceeded; break;
    case LDAP_ADMINLIMIT_EXCEEDED: err = kErrDsAdminLimitExceeded; break;
    case LDAP_AUTH_METHOD_NOT_SUPPORTED: err = kErrDsAuthMethodNotSupported; break;
    case LDAP_STRONG_AUTH_REQUIRED: err = kErrDsStrongAuthRequired; break;
    case LDAP_INAPPROPRIATE_AUTH: err = kErrDsInappropriateAuth; break;
    case LDAP_AUTH_UNKNOWN: err = kErrDsAuthUnknown; break;
    case LDAP_UNAVAILABLE_CRITICAL_EXTENSION: err = kErrDsUnavailableCritExtension; break;
    case LDAP_CONFIDENTIALITY_REQUIRED: err = kErrDsConfidentialityRequired; break;
    case LDAP_NO_SUCH_ATTRIBUTE: err = kErrDsNoAttributeOrValue; break;
    case LDAP_NO_SUCH_OBJECT: err = kErrDsNoSuchObject; break;
    case LDAP_INVALID_DN_SYNTAX: err = kErrDsInvalidDnSyntax; break;
    case LDAP_INVALID_CREDENTIALS: err = ERROR_LOGON_FAILURE; break;
    case LDAP_INSUFFICIENT_ACCESS: err = ERROR_ACCESS_DENIED; break;
    case LDAP_BUSY: err = kErrDsBusy; break;
    case LDAP_UNAVAILABLE: err = kErrDsUnavailable; break;
    case LDAP_UNWILLING_TO_PERFORM: err = kErrDsUnwillingToPerform; break;
    // A refused connection and a dropped one give the same server-down code, so callers see one
    // failure for both.
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR: err = kErrDsServerDown; break;
    case LDAP_LOCAL_ERROR: err = kErrDsLocalError; break;
    case LDAP_ENCODING_ERROR: err = kErrDsEncodingError; break;
    case LDAP_DECODING_ERROR: err = kErrDsDecodingError; break;
    case LDAP_TIMEOUT: err = ERROR_TIMEOUT; break;
    // Returned as it is, not wrapped: it is an ADSI HRESULT rather than a Win32 code.
    case LDAP_FILTER_ERROR: return E_ADS_INVALID_FILTER;
    case LDAP_PARAM_ERROR: err = kErrDsParamError; break;
    case LDAP_NO_MEMORY: err = kErrNotEnoughMemory; break;
    case LDAP_NOT_SUPPORTED: err = kErrDsNotSupported; break;
    case LDAP_CONTROL_NOT_FOUND: err = kErrDsControlNotFound; break;
    case LDAP_NO_RESULTS_RETURNED: err = kErrDsNoResultsReturned; break;
    // Includes LDAP_OTHER and any code not named above, so the result is never S_OK for a nonzero
    // rc.
    default: err = kErrGenFailure; break;
    }
    // The Win32 code in the low word, marked as a failure with the Win32 facility.
    return HRESULT_FROM_WIN32(err);
}

} // namespace adsi
