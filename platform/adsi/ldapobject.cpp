// ADsOpenObject: the connection, its TLS, and the bind policy.
#include <ldap.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "adsi.h"
#include "adsvalues.h"
#include "gssbind.h"
#include "ldaperrors.h"
#include "ldapowners.h"
#include "ldapsearch.h"
#include "ldapsession.h"
#include "secret.h"

#include <arpa/inet.h>

namespace {

using adsi::kRequestTimeoutSeconds;
using adsi::RootDse;
using adsi::Session;

// Connecting, and waiting for the TLS handshake, to a host that does not answer.
constexpr int kNetworkTimeoutSeconds = 10;

// libldap and GnuTLS write to the socket with write(): a peer that reset the connection would
// end the process with SIGPIPE, in any call down to the unbind that closes it. Ignored once for
// the whole process, before the first connection, unless the program chose a disposition of its
// own; such a write then fails with EPIPE, which libldap reports as the server gone. A per-call
// signal mask cannot do this: it is per thread, and the unbind runs wherever the last Release is.
void ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    });
}

// Options for one connection: LDAPv3, no referral chasing, bounded waits.
int configure(LDAP* ld)
{
    const int version = LDAP_VERSION3;
    int rc = ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    if (rc == LDAP_OPT_SUCCESS)
        rc = ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    const timeval net{kNetworkTimeoutSeconds, 0};
    if (rc == LDAP_OPT_SUCCESS)
        rc = ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &net);
    const timeval api{kRequestTimeoutSeconds, 0};
    if (rc == LDAP_OPT_SUCCESS)
        rc = ldap_set_option(ld, LDAP_OPT_TIMEOUT, &api);
    return rc == LDAP_OPT_SUCCESS ? LDAP_SUCCESS : LDAP_LOCAL_ERROR;
}

// TLS that demands a certificate the trust store (ldap.conf, LDAPTLS_CACERT) verifies. False
// when no such context can be made (no trust store at all, a CA file that cannot be read):
// nothing could verify the server then.
bool configureTls(LDAP* ld)
{
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    if (ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) != LDAP_OPT_SUCCESS)
        return false;
    // libldap reads the environment once per process; take a CA file set later as well.
    const char* caFile = std::getenv("LDAPTLS_CACERT");
    if (caFile && *caFile && ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, caFile) != LDAP_OPT_SUCCESS)
        return false;
    const int isServer = 0;
    return ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &isServer) == LDAP_OPT_SUCCESS;
}

// A new connection to uri with our options; LDAP_PARAM_ERROR when libldap refuses the URI.
int openSession(const std::string& uri, std::unique_ptr<Session>& session)
{
    session = std::make_unique<Session>();
    if (ldap_initialize(&session->ld, uri.c_str()) != LDAP_SUCCESS || !session->ld)
        return LDAP_PARAM_ERROR;
    return configure(session->ld);
}

bool isAddress(const adsi::LdapPath& path)
{
    in_addr v4{};
    return path.ipv6 || inet_pton(AF_INET, path.host.c_str(), &v4) == 1;
}

// Authenticates over the plain connection, where the server reads nothing in clear: Kerberos
// when the host is named and the realm's KDC can be found, NTLM otherwise.
int gssBind(std::unique_ptr<Session>& session, const std::string& uri, const adsi::LdapPath& path,
            const std::string& user, const std::string& password)
{
    const std::string domain = adsi::dnsDomainFromDn(session->root.defaultNamingContext);
    if (!isAddress(path) && session->root.offers("GSSAPI")) {
        const std::string principal = adsi::kerberosPrincipal(user, domain);
        if (!principal.empty()) {
            const adsi::SaslBindResult r =
                adsi::bindKerberos(session->ld, principal, password, kRequestTimeoutSeconds);
            if (!r.noKerberos)
                return r.rc;
            // A failed SASL exchange leaves its state on the connection: start afresh.
            RootDse root = session->root;
            const int rc = openSession(uri, session);
            if (rc != LDAP_SUCCESS)
                return rc;
            session->root = std::move(root);
        }
    }
    // Nothing it offers would keep the password safe (a DN names no account to NTLM): for this
    // sign-in the server is as good as down, as one without TLS always was.
    if (!session->root.offers("GSS-SPNEGO") || user.find('=') != std::string::npos)
        return LDAP_SERVER_DOWN;
    return adsi::bindNtlm(session->ld, adsi::bindName(user, session->root.defaultNamingContext), password).rc;
}

} // namespace

HRESULT ADsOpenObject(LPCWSTR lpszPathName, LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD /*dwReserved*/,
                      REFIID riid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    if (!(riid == IID_IUnknown || riid == IID_IADsContainer || riid == IID_IDirectorySearch))
        return E_NOINTERFACE;
    adsi::LdapPath path;
    HRESULT hr = adsi::parseLdapPath(lpszPathName, path);
    if (FAILED(hr))
        return hr;

    const std::string user = adsi::toUtf8(lpszUserName);
    const adsi::Secret password(adsi::toUtf8(lpszPassword));
    // An empty password would make a simple bind anonymous: never a successful sign-in.
    if (user.empty() || password.empty())
        return HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE);

    ignoreSigpipe();
    const std::string host = path.ipv6 ? "[" + path.host + "]" : path.host;
    const bool ldaps = path.port == 636;
    const std::string uri = (ldaps ? "ldaps://" : "ldap://") + host + ":" + std::to_string(path.port);
    std::unique_ptr<adsi::Session> session;
    int rc = openSession(uri, session);
    if (rc == LDAP_PARAM_ERROR)
        return E_ADS_BAD_PATHNAME;
    bool sasl = false;
    if (rc == LDAP_SUCCESS && !configureTls(session->ld)) {
        // Nothing here can verify a certificate: as if the server's did not verify.
        if (ldaps)
            rc = LDAP_SERVER_DOWN;
        else
            sasl = true;
    } else if (rc == LDAP_SUCCESS && !ldaps) {
        const int tls = ldap_start_tls_s(session->ld, nullptr, nullptr);
        // The server answered, but offers no TLS or a certificate that does not verify: it gets
        // no password. That connection is spoilt; Kerberos or NTLM may go over a fresh one.
        if (tls == LDAP_CONNECT_ERROR || tls > 0)
            sasl = true;
        else if (tls != LDAP_SUCCESS)
            rc = LDAP_SERVER_DOWN;
    }
    if (sasl) {
        rc = openSession(uri, session);
        if (rc == LDAP_SUCCESS)
            rc = session->readRootDse();
        if (rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT)
            rc = LDAP_SERVER_DOWN;
        if (rc == LDAP_SUCCESS)
            rc = gssBind(session, uri, path, user, password.str());
        if (rc != LDAP_SUCCESS)
            return adsi::hrFromLdap(rc);
    } else {
        // Over LDAPS the handshake happens with this first request.
        if (rc == LDAP_SUCCESS)
            rc = session->readRootDse();
        if (rc == LDAP_SUCCESS && !ldap_tls_inplace(session->ld))
            rc = LDAP_SERVER_DOWN;
        if (rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT)
            rc = LDAP_SERVER_DOWN;
        if (rc != LDAP_SUCCESS)
            return adsi::hrFromLdap(rc);

        const std::string bindDn = adsi::bindName(user, session->root.defaultNamingContext);
        berval cred{password.size(), const_cast<char*>(password.c_str())};
        rc = ldap_sasl_bind_s(session->ld, bindDn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
        if (rc != LDAP_SUCCESS)
            return adsi::hrFromLdap(rc);
    }

    // What the server shows after the bind is authoritative.
    rc = session->readRootDse();
    if (rc != LDAP_SUCCESS)
        return adsi::hrFromLdap(rc);
    if (!path.dn.empty())
        session->objectDn = path.dn;
    else if (!session->root.defaultNamingContext.empty())
        session->objectDn = session->root.defaultNamingContext;
    else if (!session->root.namingContexts.empty())
        session->objectDn = session->root.namingContexts.front();
    else
        return E_ADS_BAD_PATHNAME;

    // The object must exist and be readable, as ADSI checks when it binds.
    adsi::MessagePtr res;
    rc = session->searchBase(session->objectDn, "(objectClass=*)", {LDAP_NO_ATTRS}, res);
    if (rc != LDAP_SUCCESS)
        return adsi::hrFromLdap(rc);
    if (!ldap_first_entry(session->ld, res.get()))
        return HRESULT_FROM_WIN32(adsi::kErrDsNoSuchObject);

    return adsi::newDirectoryObject(std::move(session), riid, ppObject);
}
