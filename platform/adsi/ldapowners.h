// One owner for each libldap and liblber resource the layer holds.
#pragma once

#include <ldap.h>
#include <ldap_schema.h>
#include <lber.h>

#include <memory>

namespace adsi {

struct MessageDeleter {
    void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using MessagePtr = std::unique_ptr<LDAPMessage, MessageDeleter>;

struct ValuesDeleter {
    void operator()(berval** v) const { ldap_value_free_len(v); }
};
using ValuesPtr = std::unique_ptr<berval*, ValuesDeleter>;

struct ControlDeleter {
    void operator()(LDAPControl* c) const { ldap_control_free(c); }
};
using ControlPtr = std::unique_ptr<LDAPControl, ControlDeleter>;

struct ControlsDeleter {
    void operator()(LDAPControl** c) const { ldap_controls_free(c); }
};
using ControlsPtr = std::unique_ptr<LDAPControl*, ControlsDeleter>;

struct AttributeTypeDeleter {
    void operator()(LDAPAttributeType* at) const { ldap_attributetype_free(at); }
};
using AttributeTypePtr = std::unique_ptr<LDAPAttributeType, AttributeTypeDeleter>;

struct BerMemDeleter {
    void operator()(void* p) const { ber_memfree(p); }
};

// A BerElement that reads an entry in place: its buffer is the message's.
struct BerReaderDeleter {
    void operator()(BerElement* ber) const { ber_free(ber, 0); }
};

} // namespace adsi
