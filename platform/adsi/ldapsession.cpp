/*
 * Holds the libldap handle together with what the server says about itself: the root DSE and the
 * ADSI types of its attributes. searchBase does a synchronous base-scope search bounded by
 * kRequestTimeoutSeconds. readRootDse and readSchema are built on it. readSchema needs
 * subschemaSubentry from an earlier readRootDse, and fills the map that typeOf reads.
 */
#include "ldapsession.h"

#include <ldap_schema.h>

#include "adsvalues.h"
#include "ldaperrors.h"

namespace adsi {

namespace {

// All values of attr as byte strings; empty when the entry does not have it.
std::vector<std::string> values(LDAP* ld, LDAPMessage* entry, const char* attr)
{
    std::vector<std::string> out;
    const ValuesPtr vals(ldap_get_values_len(ld, entry, attr));
    for (int i = 0; vals && vals.get()[i]; ++i)
        out.emplace_back(vals.get()[i]->bv_val, vals.get()[i]->bv_len);
    return out;
}

} // namespace

Session::~Session()
{
    // Unbinding closes the connection and frees the handle.
    if (ld)
        ldap_unbind_ext_s(ld, nullptr, nullptr);
}

int Session::searchBase(const std::string& dn, const char* filter, const std::vector<const char*>& attrs,
                        MessagePtr& result) const
{
    std::vector<char*> list;
    for (const char* a : attrs)
        list.push_back(const_cast<char*>(a));
    list.push_back(nullptr);
    // Sent as the request's time limit as well as the wait for the reply.
    timeval tv{kRequestTimeoutSeconds, 0};
    LDAPMessage* res = nullptr;
    const int rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, filter, list.data(), 0, nullptr,
                                     nullptr, &tv, 0, &res);
    // Taken even on failure, because libldap can return a result message along with an error code.
    result.reset(res);
    return rc;
}

int Session::readRootDse()
{
    MessagePtr res;
    // The empty DN names the root DSE.
    const int rc = searchBase("", "(objectClass=*)",
                              {"defaultNamingContext", "namingContexts", "subschemaSubentry",
                               "supportedSASLMechanisms"},
                              res);
    if (rc != LDAP_SUCCESS)
        return rc;
    LDAPMessage* entry = ldap_first_entry(ld, res.get());
    // Maps through hrFromLdap to the no-results code.
    if (!entry)
        return LDAP_NO_RESULTS_RETURNED;
    RootDse r;
    auto dnc = values(ld, entry, "defaultNamingContext");
    if (!dnc.empty())
        r.defaultNamingContext = dnc.front();
    r.namingContexts = values(ld, entry, "namingContexts");
    auto sub = values(ld, entry, "subschemaSubentry");
    if (!sub.empty())
        r.subschemaSubentry = sub.front();
    r.saslMechanisms = values(ld, entry, "supportedSASLMechanisms");
    // Replaced whole and only on success; a failed read keeps the previous values.
    root = std::move(r);
    return LDAP_SUCCESS;
}

HRESULT Session::readSchema()
{
    // schemaRead is set only after a full read, so a failed read is tried again on the next
    // search.
    if (schemaRead)
        return S_OK;
    if (root.subschemaSubentry.empty())
        return HRESULT_FROM_WIN32(kErrDsNoSuchObject);
    MessagePtr res;
    const int rc = searchBase(root.subschemaSubentry, "(objectClass=*)", {"attributeTypes"}, res);
    if (rc != LDAP_SUCCESS)
        return hrFromLdap(rc);
    LDAPMessage* entry = ldap_first_entry(ld, res.get());
    if (!entry)
        return HRESULT_FROM_WIN32(kErrDsNoSuchObject);
    struct Def {
        std::string syntax;
        std::string sup;
    };
    std::map<std::string, Def> defs;
    const ValuesPtr vals(ldap_get_values_len(ld, entry, "attributeTypes"));
    for (int i = 0; vals && vals.get()[i]; ++i) {
        const std::string text(vals.get()[i]->bv_val, vals.get()[i]->bv_len);
        int code = 0;
        const char* err = nullptr;
        // A definition that does not parse, even with the relaxed flags, is skipped.
        const AttributeTypePtr at(ldap_str2attributetype(text.c_str(), &code, &err, LDAP_SCHEMA_ALLOW_ALL));
        if (!at)
            continue;
        Def d{at->at_syntax_oid ? at->at_syntax_oid : "", at->at_sup_oid ? asciiLower(at->at_sup_oid) : ""};
        // Registered under each lowercased name and under the OID; a later definition with the
        // same key overwrites an earlier one.
        if (at->at_names)
            for (char** n = at->at_names; *n; ++n)
                defs[asciiLower(*n)] = d;
        if (at->at_oid)
            defs[asciiLower(at->at_oid)] = d;
    }
    for (const auto& [name, def] : defs) {
        const Def* d = &def;
        // Follows SUP until a syntax is found, at most 16 steps so that a cycle ends. Example: a
        // type with SUP name and no syntax gets the syntax of name.
        for (int depth = 0; d->syntax.empty() && !d->sup.empty() && depth < 16; ++depth) {
            auto it = defs.find(d->sup);
            if (it == defs.end())
                break;
            d = &it->second;
        }
        attributeTypes[name] = adsTypeFromSyntax(d->syntax);
    }
    schemaRead = true;
    return S_OK;
}

ADSTYPE Session::typeOf(const std::string& attr) const
{
    auto it = attributeTypes.find(asciiLower(attr));
    // Lookups are by lowercased name. An unknown attribute gets ADSTYPE_PROV_SPECIFIC, which
    // decode hands out as octets.
    return it == attributeTypes.end() ? ADSTYPE_PROV_SPECIFIC : it->second;
}

} // namespace adsi
