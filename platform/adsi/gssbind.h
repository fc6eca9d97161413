// SASL binds with Kerberos or NTLM for a server whose certificate we cannot verify. The
// credentials come from the typed name and password inside this process; the user's own
// ticket cache is never read or written, and the server must accept a security layer that
// signs and seals, so neither the password nor the data cross the network in clear.
#pragma once

#include <ldap.h>

#include <string>

namespace adsi {

// Smallest SASL security strength accepted: integrity and confidentiality.
constexpr unsigned kMinSaslSsf = 56;

struct SaslBindResult {
    // LDAP_SUCCESS, or the LDAP code that stands for the failure: LDAP_INVALID_CREDENTIALS for a
    // name or password the KDC or server refused, LDAP_SERVER_DOWN for a KDC that did not
    // answer in time.
    int rc = LDAP_LOCAL_ERROR;
    // No KDC can be located for the realm, or this client could not get a ticket for the
    // server (no such service name): Kerberos is not possible here, though NTLM may be.
    bool noKerberos = false;
};

// "user" / "DOMAIN\user" -> "user@REALM"; "user@suffix" -> "user@SUFFIX". Empty when the name
// cannot be a Kerberos client (a DN) or no realm is known.
std::string kerberosPrincipal(const std::string& user, const std::string& realm);

// SASL GSSAPI with tickets for principal, fetched with password into a cache of this bind's own.
// Both tickets, the first and the one for the server's "ldap" service, come over our own
// connections (kdc.h) before the SASL bind, which then asks no KDC. The KDC look-ups (DNS SRV,
// the KDCs' names), the service's name and both exchanges end within timeoutSeconds; the SASL
// bind that follows waits on the server as any request does. password is not copied here (the
// Kerberos library's copy is wiped when its context goes).
SaslBindResult bindKerberos(LDAP* ld, const std::string& principal, const std::string& password,
                            int timeoutSeconds);

// SASL GSS-SPNEGO limited to NTLMSSP, for name ("DOMAIN\user", "user@domain" or "user"). The
// NTLMSSP mechanism keeps only the password's hashes, zeroed when the credential is released.
SaslBindResult bindNtlm(LDAP* ld, const std::string& name, const std::string& password);

} // namespace adsi
