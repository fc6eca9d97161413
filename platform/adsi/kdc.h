// The Kerberos AS exchange over connections of our own, so that a sign-in's deadline holds: the
// Kerberos library's own transport waits 17 s and more for each KDC that does not answer, and
// cannot be stopped from outside.
#pragma once

#include <krb5/krb5.h>

#include <chrono>

namespace adsi {

// Runs ctx's exchange (krb5_init_creds_step) with the realm's KDCs as the platform's Kerberos
// configuration names them ([realms] kdc, else DNS SRV records when dns_lookup_kdc allows), over
// TCP. 0 once the tickets are in ctx; KRB5_REALM_CANT_RESOLVE when no KDC is known for a realm;
// KRB5_KDC_UNREACH when none answered before the deadline; else what the KDC or library said.
krb5_error_code exchangeWithKdc(krb5_context context, krb5_init_creds_context ctx,
                                std::chrono::steady_clock::time_point deadline);

} // namespace adsi
