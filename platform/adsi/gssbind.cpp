#include "gssbind.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>
#include <sasl/sasl.h>

#include <chrono>
#include <memory>
#include <string>

#include "ascii.h"
#include "kdc.h"
#include "kdclookup.h"

namespace adsi {

namespace {

gss_OID_desc kNtlmsspOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
gss_OID_desc kSpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

struct Name {
    gss_name_t name = GSS_C_NO_NAME;
    Name() = default;
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    ~Name()
    {
        OM_uint32 minor = 0;
        if (name != GSS_C_NO_NAME)
            gss_release_name(&minor, &name);
    }
    bool import(const std::string& text, gss_OID type)
    {
        OM_uint32 minor = 0;
        gss_buffer_desc buf{text.size(), const_cast<char*>(text.data())};
        return gss_import_name(&minor, &buf, type, &name) == GSS_S_COMPLETE;
    }
};

struct Cred {
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    Cred() = default;
    Cred(const Cred&) = delete;
    Cred& operator=(const Cred&) = delete;
    ~Cred()
    {
        OM_uint32 minor = 0;
        if (cred != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &cred);
    }
};

struct Interaction {
    gss_cred_id_t cred;
    bool credsSet = false;
};

// libldap creates the SASL context inside the bind, so the credentials can only be handed
// over here; the one prompt (an authorization name) stays empty.
int interact(LDAP* ld, unsigned /*flags*/, void* defaults, void* prompts)
{
    auto* ia = static_cast<Interaction*>(defaults);
    if (ldap_set_option(ld, LDAP_OPT_X_SASL_GSS_CREDS, ia->cred) != LDAP_OPT_SUCCESS)
        return LDAP_LOCAL_ERROR;
    ia->credsSet = true;
    for (auto* p = static_cast<sasl_interact_t*>(prompts); p && p->id != SASL_CB_LIST_END; ++p) {
        if (p->id != SASL_CB_USER)
            return LDAP_LOCAL_ERROR; // a password prompt: never answered from here
        p->result = "";
        p->len = 0;
    }
    return LDAP_SUCCESS;
}

SaslBindResult saslBind(LDAP* ld, const char* mech, gss_cred_id_t cred)
{
    SaslBindResult r;
    // The service is named after the host as typed: a reverse lookup may name another host.
    if (ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON) != LDAP_OPT_SUCCESS)
        return r;
    const std::string secprops = "minssf=" + std::to_string(kMinSaslSsf) + ",noplain,noanonymous";
    if (ldap_set_option(ld, LDAP_OPT_X_SASL_SECPROPS, secprops.c_str()) != LDAP_OPT_SUCCESS)
        return r;
    Interaction ia{cred};
    r.rc = ldap_sasl_interactive_bind_s(ld, nullptr, mech, nullptr, nullptr, LDAP_SASL_QUIET, interact, &ia);
    if (r.rc == LDAP_SUCCESS) {
        sasl_ssf_t ssf = 0;
        // Never a session on somebody else's tickets, nor one without a sealing layer.
        if (!ia.credsSet || ldap_get_option(ld, LDAP_OPT_X_SASL_SSF, &ssf) != LDAP_OPT_SUCCESS ||
            ssf < kMinSaslSsf)
            r.rc = LDAP_LOCAL_ERROR;
    }
    return r;
}

struct ContextFree {
    void operator()(krb5_context c) const { krb5_free_context(c); }
};
using Context = std::unique_ptr<_krb5_context, ContextFree>;

// The owners below free through the context, which they must not outlive.
struct PrincipalFree {
    krb5_context context;
    void operator()(krb5_principal p) const { krb5_free_principal(context, p); }
};
struct InitCredsFree {
    krb5_context context;
    void operator()(krb5_init_creds_context c) const { krb5_init_creds_free(context, c); }
};
struct TktCredsFree {
    krb5_context context;
    void operator()(krb5_tkt_creds_context c) const { krb5_tkt_creds_free(context, c); }
};
struct CredsFree {
    krb5_context context;
    void operator()(krb5_creds* c) const { krb5_free_cred_contents(context, c); }
};
// The tickets' cache lives in this process only and goes with the bind.
struct CacheDestroy {
    krb5_context context;
    void operator()(_krb5_ccache* c) const { krb5_cc_destroy(context, c); }
};

struct UrlFree {
    void operator()(LDAPURLDesc* u) const { ldap_free_urldesc(u); }
};

// The server's host as typed: what libldap hands the SASL plugin when it must not canonicalise.
std::string serverHost(LDAP* ld)
{
    char* uri = nullptr;
    if (ldap_get_option(ld, LDAP_OPT_URI, &uri) != LDAP_OPT_SUCCESS || !uri)
        return {};
    LDAPURLDesc* raw = nullptr;
    const int rc = ldap_url_parse(uri, &raw);
    ldap_memfree(uri);
    if (rc != LDAP_URL_SUCCESS)
        return {};
    const std::unique_ptr<LDAPURLDesc, UrlFree> url(raw);
    return url->lud_host ? url->lud_host : "";
}

SaslBindResult fromKerberosFailure(krb5_error_code code)
{
    SaslBindResult r;
    if (code == KRB5_REALM_UNKNOWN || code == KRB5_REALM_CANT_RESOLVE || code == KRB5_CONFIG_NODEFREALM) {
        r.noKerberos = true;
        r.rc = LDAP_SERVER_DOWN;
    } else if (code == KRB5_KDC_UNREACH) {
        r.rc = LDAP_SERVER_DOWN;
    } else if (code >= KRB5KDC_ERR_NONE && code <= KRB5KRB_ERR_GENERIC) {
        r.rc = LDAP_INVALID_CREDENTIALS; // what the KDC refused: name, password, account
    } else {
        r.rc = LDAP_LOCAL_ERROR;
    }
    return r;
}

} // namespace

std::string kerberosPrincipal(const std::string& user, const std::string& realm)
{
    if (user.find('=') != std::string::npos)
        return {};
    std::string name = user, where = realm;
    if (const auto bs = user.find('\\'); bs != std::string::npos) {
        name = user.substr(bs + 1);
    } else if (const auto at = user.rfind('@'); at != std::string::npos) {
        name = user.substr(0, at);
        where = user.substr(at + 1);
    }
    // Characters with a meaning of their own in principal names.
    if (name.empty() || where.empty() || name.find_first_of("@/\\") != std::string::npos ||
        where.find_first_of("@/\\") != std::string::npos)
        return {};
    return name + "@" + asciiUpper(where);
}

SaslBindResult bindKerberos(LDAP* ld, const std::string& principal, const std::string& password,
                            int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    const std::string host = serverHost(ld);
    if (host.empty())
        return {};
    // A context of our own reads the configuration as it is now (KRB5_CONFIG), as the GSSAPI
    // mechanism's context will during the bind.
    krb5_context rawContext = nullptr;
    if (const krb5_error_code code = krb5_init_context(&rawContext))
        return fromKerberosFailure(code);
    const Context context(rawContext);
    krb5_context c = context.get();

    krb5_principal rawClient = nullptr;
    if (const krb5_error_code code = krb5_parse_name(c, principal.c_str(), &rawClient))
        return fromKerberosFailure(code);
    const std::unique_ptr<krb5_principal_data, PrincipalFree> client(rawClient, PrincipalFree{c});

    krb5_init_creds_context rawInit = nullptr;
    if (const krb5_error_code code = krb5_init_creds_init(c, client.get(), nullptr, nullptr, 0, nullptr, &rawInit))
        return fromKerberosFailure(code);
    const std::unique_ptr<_krb5_init_creds_context, InitCredsFree> init(rawInit, InitCredsFree{c});
    KdcLists kdcs; // both tickets' requests go to the KDCs looked up once
    // krb5 keeps a copy of its own, wiped when init goes.
    if (const krb5_error_code code = krb5_init_creds_set_password(c, init.get(), password.c_str()))
        return fromKerberosFailure(code);
    if (const krb5_error_code code = exchangeWithKdc(c, init.get(), deadline, kdcs))
        return fromKerberosFailure(code);

    krb5_creds tickets{};
    if (krb5_init_creds_get_creds(c, init.get(), &tickets) != 0)
        return {};
    const std::unique_ptr<krb5_creds, CredsFree> ticketsOwner(&tickets, CredsFree{c});
    krb5_ccache rawCache = nullptr;
    if (krb5_cc_new_unique(c, "MEMORY", nullptr, &rawCache) != 0)
        return {};
    const std::unique_ptr<_krb5_ccache, CacheDestroy> cache(rawCache, CacheDestroy{c});
    if (krb5_cc_initialize(c, cache.get(), client.get()) != 0 || krb5_cc_store_cred(c, cache.get(), &tickets) != 0)
        return {};

    // The service ticket too comes over our own connections into the bind's cache, where the
    // GSSAPI mechanism finds it and asks no KDC of its own. The SASL plugin asks for the
    // host-based service "ldap@<host as typed>" (LDAP_OPT_X_SASL_NOCANON), which the mechanism
    // turns into a principal just as this does under the same configuration.
    krb5_principal rawServer = nullptr;
    {
        const ResolverBound bounded(deadline); // should the configuration canonicalise the host
        if (krb5_sname_to_principal(c, host.c_str(), "ldap", KRB5_NT_SRV_HST, &rawServer) != 0) {
            SaslBindResult r;
            r.noKerberos = true;
            return r;
        }
    }
    const std::unique_ptr<krb5_principal_data, PrincipalFree> server(rawServer, PrincipalFree{c});
    krb5_creds wanted{};
    wanted.client = client.get();
    wanted.server = server.get();
    krb5_tkt_creds_context rawTkt = nullptr;
    if (krb5_tkt_creds_init(c, cache.get(), &wanted, 0, &rawTkt) != 0)
        return {};
    const std::unique_ptr<_krb5_tkt_creds_context, TktCredsFree> tkt(rawTkt, TktCredsFree{c});
    if (const krb5_error_code code = exchangeWithKdc(c, tkt.get(), deadline, kdcs)) {
        SaslBindResult r;
        r.rc = LDAP_SERVER_DOWN;
        // The KDC took the password; it has no ticket for this host (no such service name).
        r.noKerberos = code != KRB5_KDC_UNREACH;
        return r;
    }

    Cred cred; // released before the cache it reads goes
    OM_uint32 minor = 0;
    if (GSS_ERROR(gss_krb5_import_cred(&minor, cache.get(), nullptr, nullptr, &cred.cred)))
        return {};
    SaslBindResult r = saslBind(ld, "GSSAPI", cred.cred);
    // The server did not take the ticket this side got for it.
    r.noKerberos = r.rc == LDAP_LOCAL_ERROR;
    return r;
}

SaslBindResult bindNtlm(LDAP* ld, const std::string& name, const std::string& password)
{
    Name n;
    if (!n.import(name, GSS_C_NT_USER_NAME))
        return {};
    // SPNEGO asks every mechanism for a credential: Kerberos gets an empty cache of its own, so
    // it neither uses the user's tickets nor sends the password to a KDC; NTLMSSP takes the
    // password.
    // The caller's text, not a copy: no copy of ours is left to wipe.
    gss_key_value_element_desc elements[] = {
        {"ccache", "MEMORY:korvan-sentaro-none"},
        {"client_keytab", "MEMORY:korvan-sentaro-none"},
        {"ntlmssp_password", password.c_str()},
    };
    gss_key_value_set_desc store{3, elements};
    gss_OID_set_desc mechs{1, &kSpnegoOid};
    Cred cred;
    OM_uint32 minor = 0;
    const OM_uint32 major =
        gss_acquire_cred_from(&minor, n.name, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE, &store, &cred.cred,
                              nullptr, nullptr);
    SaslBindResult r;
    if (GSS_ERROR(major)) {
        r.rc = LDAP_AUTH_METHOD_NOT_SUPPORTED; // no NTLMSSP mechanism here
        return r;
    }
    gss_OID_set_desc ntlmOnly{1, &kNtlmsspOid};
    if (GSS_ERROR(gss_set_neg_mechs(&minor, cred.cred, &ntlmOnly)))
        return r;
    return saslBind(ld, "GSS-SPNEGO", cred.cred);
}

} // namespace adsi
