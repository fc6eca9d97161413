// The Kerberos exchanges of a sign-in over TCP connections of our own, so that its deadline holds:
// the Kerberos library's own transport waits 17 s and more for each KDC that does not answer, and
// cannot be stopped from outside.
#pragma once

#include <krb5/krb5.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "kdclookup.h"

namespace adsi {

// The KDCs found for each realm during one sign-in: a realm's are looked up once, whichever of
// its requests comes first.
using KdcLists = std::map<std::string, std::vector<KdcName>>;

// Runs the exchange of ctx (krb5_init_creds_step: the first ticket) with the realm's KDCs. The
// KDCs come from the platform's Kerberos configuration ([realms] kdc, else DNS SRV records when
// dns_lookup_kdc allows), found once per realm in found; each KDC's name is looked up just before its turn. Everything here ends
// by the deadline: the SRV query and the name look-ups (the resolver's waits are set from the
// time left; a name server that turns to TCP and then stalls is the one wait glibc leaves
// unbounded), each connection, request and reply. An address gets a fair share of the time left,
// never less than a few seconds unless the deadline is nearer. 0 once the tickets are in ctx;
// KRB5_REALM_CANT_RESOLVE when no KDC is known for a realm; KRB5_KDC_UNREACH when none answered
// before the deadline; else what the KDC or library said.
krb5_error_code exchangeWithKdc(krb5_context context, krb5_init_creds_context ctx,
                                std::chrono::steady_clock::time_point deadline, KdcLists& found);

// The same for a service ticket (krb5_tkt_creds_step), which ctx stores in its cache.
krb5_error_code exchangeWithKdc(krb5_context context, krb5_tkt_creds_context ctx,
                                std::chrono::steady_clock::time_point deadline, KdcLists& found);

} // namespace adsi
