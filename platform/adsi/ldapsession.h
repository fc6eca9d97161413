// The libldap session under a directory object: its root DSE and its schema's attribute types.
#pragma once

#include <ldap.h>

#include <map>
#include <string>
#include <vector>

#include "adsi.h"
#include "ascii.h"
#include "ldapowners.h"

namespace adsi {

// Waiting for the answer to one request during the bind.
constexpr int kRequestTimeoutSeconds = 15;

struct RootDse {
    std::string defaultNamingContext;
    std::vector<std::string> namingContexts;
    std::string subschemaSubentry;
    std::vector<std::string> saslMechanisms;

    bool offers(const char* mechanism) const
    {
        for (const std::string& m : saslMechanisms)
            if (asciiLower(m) == asciiLower(mechanism))
                return true;
        return false;
    }
};

// The connection: one libldap session, closed when the last interface on it goes.
struct Session {
    LDAP* ld = nullptr;
    std::string objectDn;
    RootDse root;
    bool schemaRead = false;
    std::map<std::string, ADSTYPE> attributeTypes; // lower-case name -> type

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    int searchBase(const std::string& dn, const char* filter, const std::vector<const char*>& attrs,
                   MessagePtr& result) const;
    int readRootDse();
    // Attribute types from the subschema entry, with syntaxes inherited along SUP.
    HRESULT readSchema();
    ADSTYPE typeOf(const std::string& attr) const;
};

} // namespace adsi
