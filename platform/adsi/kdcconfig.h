// Which KDCs serve a realm, as the platform's Kerberos configuration has it.
#pragma once

#include <krb5/krb5.h>

#include <chrono>
#include <string>
#include <vector>

#include "kdclookup.h"

namespace adsi {

// "host", "host:port", "[v6]:port" or a bare IPv6 address; false for a KDC proxy URL.
bool parseKdc(const std::string& text, KdcName& out);

// The realm's [realms] kdc entries in context's configuration, in their order; only when there
// are none and dns_lookup_kdc allows, the DNS SRV records (looked up within until).
std::vector<KdcName> kdcsOf(krb5_context context, const std::string& realm,
                            std::chrono::steady_clock::time_point until);

} // namespace adsi
