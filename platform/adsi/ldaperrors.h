// LDAP result codes as the HRESULTs ADSI gives for them.
#pragma once

#include "adsi.h"

namespace adsi {

// ERROR_DS_NO_SUCH_OBJECT (winerror.h).
constexpr DWORD kErrDsNoSuchObject = 8240;

// The HRESULT ADSI gives for an LDAP result code.
HRESULT hrFromLdap(int rc);

} // namespace adsi
