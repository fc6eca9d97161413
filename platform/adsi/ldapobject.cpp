// ADsOpenObject and the directory object it returns, on libldap.
#include <ldap.h>
#include <ldap_schema.h>
#include <lber.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "adsi.h"
#include "adsvalues.h"
#include "ascii.h"
#include "gssbind.h"
#include "secret.h"

#include <arpa/inet.h>

const IID IID_IADsContainer = {0x001677D0, 0xFD16, 0x11CE, {0xAB, 0xC4, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
const IID IID_IDirectorySearch = {0x109BA8EC, 0x92F0, 0x11D0, {0xA7, 0x90, 0x00, 0xC0, 0x4F, 0xD8, 0xD5, 0xA8}};

namespace {

using adsi::asciiLower;

// Connecting, and waiting for the TLS handshake, to a host that does not answer.
constexpr int kNetworkTimeoutSeconds = 10;
// Waiting for the answer to one request during the bind.
constexpr int kRequestTimeoutSeconds = 15;
// Waiting for the next message of a search; a large page from a busy server takes a while.
constexpr int kSearchIdleSeconds = 120;
constexpr int kPageSize = 1000;

// Win32 codes the LDAP results map to (winerror.h values).
constexpr DWORD kErrGenFailure = 31;
constexpr DWORD kErrNotEnoughMemory = 8;
constexpr DWORD kErrDsBusy = 8206;
constexpr DWORD kErrDsUnavailable = 8207;
constexpr DWORD kErrDsNoAttributeOrValue = 8202;
constexpr DWORD kErrDsOperationsError = 8224;
constexpr DWORD kErrDsProtocolError = 8225;
constexpr DWORD kErrDsTimelimitExceeded = 8226;
constexpr DWORD kErrDsSizelimitExceeded = 8227;
constexpr DWORD kErrDsAdminLimitExceeded = 8228;
constexpr DWORD kErrDsAuthMethodNotSupported = 8231;
constexpr DWORD kErrDsStrongAuthRequired = 8232;
constexpr DWORD kErrDsInappropriateAuth = 8233;
constexpr DWORD kErrDsAuthUnknown = 8234;
constexpr DWORD kErrDsUnavailableCritExtension = 8236;
constexpr DWORD kErrDsConfidentialityRequired = 8237;
constexpr DWORD kErrDsNoSuchObject = 8240;
constexpr DWORD kErrDsInvalidDnSyntax = 8242;
constexpr DWORD kErrDsUnwillingToPerform = 8245;
constexpr DWORD kErrDsServerDown = 8250;
constexpr DWORD kErrDsLocalError = 8251;
constexpr DWORD kErrDsEncodingError = 8252;
constexpr DWORD kErrDsDecodingError = 8253;
constexpr DWORD kErrDsParamError = 8255;
constexpr DWORD kErrDsNotSupported = 8256;
constexpr DWORD kErrDsNoResultsReturned = 8257;
constexpr DWORD kErrDsControlNotFound = 8258;

// The HRESULT ADSI gives for an LDAP result code.
HRESULT hrFromLdap(int rc)
{
    DWORD err = 0;
    switch (rc) {
    case LDAP_SUCCESS: return S_OK;
    case LDAP_OPERATIONS_ERROR: err = kErrDsOperationsError; break;
    case LDAP_PROTOCOL_ERROR: err = kErrDsProtocolError; break;
    case LDAP_TIMELIMIT_EXCEEDED: err = kErrDsTimelimitExceeded; break;
    case LDAP_SIZELIMIT_EXCEEDED: err = kErrDsSizelimitExceeded; break;
    case LDAP_ADMINLIMIT_EXCEEDED: err = kErrDsAdminLimitExceeded; break;
    case LDAP_AUTH_METHOD_NOT_SUPPORTED: err = kErrDsAuthMethodNotSupported; break;
    case LDAP_STRONG_AUTH_REQUIRED: err = kErrDsStrongAuthRequired; break;
    case LDAP_INAPPROPRIATE_AUTH: err = kErrDsInappropriateAuth; break;
    case LDAP_AUTH_UNKNOWN: err = kErrDsAuthUnknown; break;
    case LDAP_UNAVAILABLE_CRITICAL_EXTENSION: err = kErrDsUnavailableCritExtension; break;
    case LDAP_CONFIDENTIALITY_REQUIRED: err = kErrDsConfidentialityRequired; break;
    case LDAP_NO_SUCH_ATTRIBUTE: err = kErrDsNoAttributeOrValue; break;
    case LDAP_NO_SUCH_OBJECT: err = kErrDsNoSuchObject; break;
    case LDAP_INVALID_DN_SYNTAX: err = kErrDsInvalidDnSyntax; break;
    case LDAP_INVALID_CREDENTIALS: err = ERROR_LOGON_FAILURE; break;
    case LDAP_INSUFFICIENT_ACCESS: err = ERROR_ACCESS_DENIED; break;
    case LDAP_BUSY: err = kErrDsBusy; break;
    case LDAP_UNAVAILABLE: err = kErrDsUnavailable; break;
    case LDAP_UNWILLING_TO_PERFORM: err = kErrDsUnwillingToPerform; break;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR: err = kErrDsServerDown; break;
    case LDAP_LOCAL_ERROR: err = kErrDsLocalError; break;
    case LDAP_ENCODING_ERROR: err = kErrDsEncodingError; break;
    case LDAP_DECODING_ERROR: err = kErrDsDecodingError; break;
    case LDAP_TIMEOUT: err = ERROR_TIMEOUT; break;
    case LDAP_FILTER_ERROR: return E_ADS_INVALID_FILTER;
    case LDAP_PARAM_ERROR: err = kErrDsParamError; break;
    case LDAP_NO_MEMORY: err = kErrNotEnoughMemory; break;
    case LDAP_NOT_SUPPORTED: err = kErrDsNotSupported; break;
    case LDAP_CONTROL_NOT_FOUND: err = kErrDsControlNotFound; break;
    case LDAP_NO_RESULTS_RETURNED: err = kErrDsNoResultsReturned; break;
    default: err = kErrGenFailure; break;
    }
    return HRESULT_FROM_WIN32(err);
}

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

std::vector<std::string> values(LDAP* ld, LDAPMessage* entry, const char* attr)
{
    std::vector<std::string> out;
    const ValuesPtr vals(ldap_get_values_len(ld, entry, attr));
    for (int i = 0; vals && vals.get()[i]; ++i)
        out.emplace_back(vals.get()[i]->bv_val, vals.get()[i]->bv_len);
    return out;
}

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
    ~Session()
    {
        if (ld)
            ldap_unbind_ext_s(ld, nullptr, nullptr);
    }

    int searchBase(const std::string& dn, const char* filter, const std::vector<const char*>& attrs,
                   MessagePtr& result) const
    {
        std::vector<char*> list;
        for (const char* a : attrs)
            list.push_back(const_cast<char*>(a));
        list.push_back(nullptr);
        timeval tv{kRequestTimeoutSeconds, 0};
        LDAPMessage* res = nullptr;
        const int rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, filter, list.data(), 0, nullptr,
                                         nullptr, &tv, 0, &res);
        result.reset(res);
        return rc;
    }

    int readRootDse()
    {
        MessagePtr res;
        const int rc = searchBase("", "(objectClass=*)",
                                  {"defaultNamingContext", "namingContexts", "subschemaSubentry",
                                   "supportedSASLMechanisms"},
                                  res);
        if (rc != LDAP_SUCCESS)
            return rc;
        LDAPMessage* entry = ldap_first_entry(ld, res.get());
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
        root = std::move(r);
        return LDAP_SUCCESS;
    }

    // Attribute types from the subschema entry, with syntaxes inherited along SUP.
    HRESULT readSchema()
    {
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
            const AttributeTypePtr at(ldap_str2attributetype(text.c_str(), &code, &err, LDAP_SCHEMA_ALLOW_ALL));
            if (!at)
                continue;
            Def d{at->at_syntax_oid ? at->at_syntax_oid : "", at->at_sup_oid ? asciiLower(at->at_sup_oid) : ""};
            if (at->at_names)
                for (char** n = at->at_names; *n; ++n)
                    defs[asciiLower(*n)] = d;
            if (at->at_oid)
                defs[asciiLower(at->at_oid)] = d;
        }
        for (const auto& [name, def] : defs) {
            const Def* d = &def;
            for (int depth = 0; d->syntax.empty() && !d->sup.empty() && depth < 16; ++depth) {
                auto it = defs.find(d->sup);
                if (it == defs.end())
                    break;
                d = &it->second;
            }
            attributeTypes[name] = adsi::adsTypeFromSyntax(d->syntax);
        }
        schemaRead = true;
        return S_OK;
    }

    ADSTYPE typeOf(const std::string& attr) const
    {
        auto it = attributeTypes.find(asciiLower(attr));
        return it == attributeTypes.end() ? ADSTYPE_PROV_SPECIFIC : it->second;
    }
};

// One attribute of the current row: its values where the entry's message holds them, decoded
// into the column's own storage when GetColumn first asks for them.
struct RowAttribute {
    berval name{};
    std::unique_ptr<berval, BerMemDeleter> raw; // the values, in the message
    std::string typeOf;                         // the name type was looked up for
    ADSTYPE type = ADSTYPE_INVALID;
    bool decoded = false;
    std::u16string columnName;
    std::u16string text; // the string values, each ending in a NUL
    std::vector<ADSVALUE> values;
};

// The entry of the current row, read once. Its storage serves row after row; a row with columns
// still out when the next comes is left to them, and the last FreeColumn deletes it.
struct Row {
    MessagePtr entry;
    std::vector<RowAttribute> attributes;
    std::size_t count = 0; // of attributes in use
    int columnsOut = 0;
    bool detached = false;

    void clear()
    {
        for (std::size_t i = 0; i < count; ++i)
            attributes[i].raw.reset();
        count = 0;
        entry.reset();
    }
};

struct SearchState {
    std::string filter;
    std::vector<std::string> attrs;
    bool allAttrs = false;
    int scope = LDAP_SCOPE_SUBTREE;
    int msgid = -1;
    bool finished = false;
    HRESULT finalResult = S_ADS_NOMORE_ROWS;
    std::string cookie; // sent with the page now coming
    std::unique_ptr<Row> row;

    // Hands the current row to the columns still out of it, or empties it for the next.
    void releaseRow()
    {
        if (!row)
            return;
        if (row->columnsOut > 0) {
            row->detached = true;
            row.release();
        } else {
            row->clear();
        }
    }
    ~SearchState() { releaseRow(); }
};

class LdapDirectoryObject final : public IADsContainer, public IDirectorySearch {
public:
    explicit LdapDirectoryObject(std::unique_ptr<Session> session) : m_session(std::move(session)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IADsContainer) {
            *ppv = static_cast<IADsContainer*>(this);
        } else if (riid == IID_IDirectorySearch) {
            *ppv = static_cast<IDirectorySearch*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return ++m_refs; }

    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetSearchPreference(PADS_SEARCHPREF_INFO prefs, DWORD count) override
    {
        if (count > 0 && !prefs)
            return E_ADS_BAD_PARAMETER;
        bool anyRefused = false;
        for (DWORD i = 0; i < count; ++i) {
            ADS_SEARCHPREF_INFO& p = prefs[i];
            p.dwStatus = ADS_STATUS_S_OK;
            switch (p.dwSearchPref) {
            case ADS_SEARCHPREF_ASYNCHRONOUS:
                // Rows always come as GetNextRow asks for them, over the whole subtree unless a
                // scope is set: nothing to change whatever the value.
                break;
            case ADS_SEARCHPREF_SEARCH_SCOPE:
                if (p.vValue.dwType == ADSTYPE_INTEGER && p.vValue.Integer <= ADS_SCOPE_SUBTREE) {
                    m_scope = p.vValue.Integer == ADS_SCOPE_BASE       ? LDAP_SCOPE_BASE
                              : p.vValue.Integer == ADS_SCOPE_ONELEVEL ? LDAP_SCOPE_ONELEVEL
                                                                       : LDAP_SCOPE_SUBTREE;
                } else {
                    p.dwStatus = ADS_STATUS_INVALID_SEARCHPREFVALUE;
                    anyRefused = true;
                }
                break;
            default:
                p.dwStatus = ADS_STATUS_INVALID_SEARCHPREF;
                anyRefused = true;
                break;
            }
        }
        return anyRefused ? S_ADS_ERRORSOCCURRED : S_OK;
    }

    HRESULT ExecuteSearch(LPWSTR filter, LPWSTR* attrNames, DWORD attrCount, PADS_SEARCH_HANDLE phSearch) override
    {
        if (!phSearch)
            return E_ADS_BAD_PARAMETER;
        *phSearch = nullptr;
        auto search = std::make_unique<SearchState>();
        HRESULT hr = m_session->readSchema();
        if (FAILED(hr))
            return hr;
        search->filter = filter && *filter ? adsi::toUtf8(filter) : std::string("(objectClass=*)");
        search->allAttrs = !attrNames || attrCount == static_cast<DWORD>(-1);
        if (!search->allAttrs) {
            for (DWORD i = 0; i < attrCount; ++i) {
                if (!attrNames[i])
                    return E_ADS_BAD_PARAMETER;
                search->attrs.push_back(adsi::toUtf8(attrNames[i]));
            }
            if (search->attrs.empty())
                search->attrs.push_back(LDAP_NO_ATTRS);
        }
        search->scope = m_scope;
        hr = requestPage(*search, nullptr);
        if (FAILED(hr))
            return hr;
        *phSearch = search.get();
        m_searches.push_back(std::move(search));
        return S_OK;
    }

    HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) override
    {
        SearchState* s = find(handle);
        if (!s)
            return E_ADS_BAD_PARAMETER;
        s->releaseRow();
        if (s->finished)
            return s->finalResult;
        LDAP* ld = m_session->ld;
        for (;;) {
            timeval tv{kSearchIdleSeconds, 0};
            LDAPMessage* raw = nullptr;
            const int type = ldap_result(ld, s->msgid, LDAP_MSG_ONE, &tv, &raw);
            MessagePtr msg(raw);
            if (type == 0)
                return finish(*s, hrFromLdap(LDAP_TIMEOUT));
            if (type < 0) {
                int rc = LDAP_OTHER;
                ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &rc);
                return finish(*s, hrFromLdap(rc == LDAP_SUCCESS ? LDAP_OTHER : rc));
            }
            if (type == LDAP_RES_SEARCH_ENTRY) {
                if (!s->row)
                    s->row = std::make_unique<Row>();
                s->row->entry = std::move(msg);
                readRow(*s->row);
                return S_OK;
            }
            if (type != LDAP_RES_SEARCH_RESULT)
                continue; // references and intermediate responses
            int rc = LDAP_SUCCESS;
            LDAPControl** rawCtrls = nullptr;
            const int prc = ldap_parse_result(ld, msg.get(), &rc, nullptr, nullptr, nullptr, &rawCtrls, 0);
            const ControlsPtr ctrls(rawCtrls);
            if (prc != LDAP_SUCCESS)
                return finish(*s, hrFromLdap(prc));
            std::string cookie;
            if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, ctrls.get(), nullptr)) {
                ber_int_t estimate = 0;
                berval ck{0, nullptr};
                const int pagerc = ldap_parse_pageresponse_control(ld, page, &estimate, &ck);
                const std::unique_ptr<char, BerMemDeleter> ckOwner(ck.bv_val);
                if (pagerc == LDAP_SUCCESS && ck.bv_val)
                    cookie.assign(ck.bv_val, ck.bv_len);
            }
            if (rc != LDAP_SUCCESS)
                return finish(*s, hrFromLdap(rc));
            if (cookie.empty())
                return finish(*s, S_ADS_NOMORE_ROWS);
            const HRESULT hr = requestPage(*s, &cookie);
            if (FAILED(hr))
                return finish(*s, hr);
        }
    }

    HRESULT GetColumn(ADS_SEARCH_HANDLE handle, LPWSTR name, PADS_SEARCH_COLUMN column) override
    {
        SearchState* s = find(handle);
        if (!s || !name || !column)
            return E_ADS_BAD_PARAMETER;
        *column = ADS_SEARCH_COLUMN{};
        if (!s->row || !s->row->entry)
            return E_ADS_BAD_PARAMETER;
        Row& row = *s->row;
        const std::u16string_view wanted(name);
        RowAttribute* a = nullptr;
        for (std::size_t i = 0; i < row.count && !a; ++i)
            if (sameName(wanted, row.attributes[i].name))
                a = &row.attributes[i];
        if (!a)
            return E_ADS_COLUMN_NOT_SET;
        if (!a->decoded)
            decode(*a);
        a->columnName.assign(wanted);
        column->pszAttrName = a->columnName.data();
        column->dwADsType = a->type;
        column->dwNumValues = static_cast<DWORD>(a->values.size());
        column->pADsValues = a->values.empty() ? nullptr : a->values.data();
        column->hReserved = &row;
        ++row.columnsOut;
        return S_OK;
    }

    HRESULT FreeColumn(PADS_SEARCH_COLUMN column) override
    {
        if (!column)
            return E_ADS_BAD_PARAMETER;
        if (auto* row = static_cast<Row*>(column->hReserved); row && --row->columnsOut == 0 && row->detached)
            delete row;
        *column = ADS_SEARCH_COLUMN{};
        return S_OK;
    }

    HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) override
    {
        for (auto it = m_searches.begin(); it != m_searches.end(); ++it) {
            if (it->get() == handle) {
                abandon(**it);
                m_searches.erase(it);
                return S_OK;
            }
        }
        return E_ADS_BAD_PARAMETER;
    }

private:
    ~LdapDirectoryObject() override
    {
        for (auto& s : m_searches)
            abandon(*s);
        m_searches.clear();
    }

    SearchState* find(ADS_SEARCH_HANDLE handle) const
    {
        for (const auto& s : m_searches)
            if (s.get() == handle)
                return s.get();
        return nullptr;
    }

    void abandon(SearchState& s)
    {
        s.releaseRow();
        if (!s.finished && s.msgid >= 0)
            ldap_abandon_ext(m_session->ld, s.msgid, nullptr, nullptr);
        s.finished = true;
    }

    HRESULT finish(SearchState& s, HRESULT hr)
    {
        if (!s.finished && FAILED(hr) && s.msgid >= 0)
            ldap_abandon_ext(m_session->ld, s.msgid, nullptr, nullptr);
        s.finished = true;
        s.finalResult = hr;
        return hr;
    }

    // Walks the entry's attributes once; the values stay in the message until asked for.
    void readRow(Row& row) const
    {
        LDAP* ld = m_session->ld;
        BerElement* rawBer = nullptr;
        berval dn{};
        const int rc = ldap_get_dn_ber(ld, row.entry.get(), &rawBer, &dn);
        const std::unique_ptr<BerElement, BerReaderDeleter> ber(rawBer);
        if (rc != LDAP_SUCCESS)
            return;
        for (;;) {
            berval name{};
            BerVarray vals = nullptr;
            const int arc = ldap_get_attribute_ber(ld, row.entry.get(), ber.get(), &name, &vals);
            std::unique_ptr<berval, BerMemDeleter> values(vals);
            if (arc != LDAP_SUCCESS || !name.bv_val)
                return;
            // An attribute without values is not set, as libldap's own lookup has it.
            if (!values || !values.get()[0].bv_val)
                continue;
            if (row.count == row.attributes.size())
                row.attributes.emplace_back();
            RowAttribute& a = row.attributes[row.count++];
            a.name = name;
            a.raw = std::move(values);
            a.decoded = false;
            // The same attributes tend to come in the same order entry after entry.
            const std::string_view n(name.bv_val, name.bv_len);
            if (a.typeOf != n) {
                a.typeOf.assign(n);
                a.type = m_session->typeOf(a.typeOf);
            }
        }
    }

    // Case-insensitive, as attribute names are: the name asked for against the one sent.
    static bool sameName(std::u16string_view wanted, const berval& sent)
    {
        if (wanted.size() != sent.bv_len)
            return false;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const char16_t w = asciiLower(wanted[i]);
            const char c = asciiLower(sent.bv_val[i]);
            if (w != static_cast<unsigned char>(c))
                return false;
        }
        return true;
    }

    // The values into the column's storage: text converted once, octets left in the message.
    static void decode(RowAttribute& a)
    {
        a.values.clear();
        a.text.clear();
        const berval* raw = a.raw.get();
        std::size_t units = 0;
        for (const berval* v = raw; v->bv_val; ++v)
            units += v->bv_len + 1;
        // Reserved for the longest text there can be, so the pointers taken below stay valid.
        a.text.reserve(units);
        for (const berval* v = raw; v->bv_val; ++v) {
            const std::string_view bytes(v->bv_val, v->bv_len);
            ADSVALUE value{};
            value.dwType = a.type;
            switch (a.type) {
            case ADSTYPE_DN_STRING:
            case ADSTYPE_CASE_EXACT_STRING:
            case ADSTYPE_CASE_IGNORE_STRING:
            case ADSTYPE_PRINTABLE_STRING:
            case ADSTYPE_NUMERIC_STRING: {
                const std::size_t start = a.text.size();
                adsi::appendFromUtf8(bytes, a.text);
                a.text.push_back(u'\0');
                value.DNString = a.text.data() + start;
                break;
            }
            case ADSTYPE_BOOLEAN:
                if (!adsi::parseBoolean(bytes, value.Boolean))
                    continue;
                break;
            case ADSTYPE_INTEGER:
                if (!adsi::parseInt32(bytes, value.Integer))
                    continue;
                break;
            case ADSTYPE_LARGE_INTEGER:
                if (!adsi::parseInt64(bytes, value.LargeInteger.QuadPart))
                    continue;
                break;
            case ADSTYPE_UTC_TIME:
                if (!adsi::parseTime(bytes, false, value.UTCTime) && !adsi::parseTime(bytes, true, value.UTCTime))
                    continue;
                break;
            default:
                value.OctetString.dwLength = static_cast<DWORD>(v->bv_len);
                value.OctetString.lpValue = reinterpret_cast<LPBYTE>(v->bv_val);
                break;
            }
            a.values.push_back(value);
        }
        a.decoded = true;
    }

    // Sends the search for the next page (RFC 2696), so a server's limit on non-paged
    // searches cannot cut the result short.
    HRESULT requestPage(SearchState& s, const std::string* cookie)
    {
        LDAP* ld = m_session->ld;
        s.cookie = cookie ? *cookie : std::string();
        berval ck{s.cookie.size(), s.cookie.data()};
        LDAPControl* rawPage = nullptr;
        int rc = ldap_create_page_control(ld, kPageSize, &ck, 0, &rawPage);
        const ControlPtr page(rawPage);
        if (rc != LDAP_SUCCESS)
            return hrFromLdap(rc);
        LDAPControl* serverCtrls[] = {page.get(), nullptr};
        std::vector<char*> attrs;
        for (std::string& a : s.attrs)
            attrs.push_back(a.data());
        attrs.push_back(nullptr);
        rc = ldap_search_ext(ld, m_session->objectDn.c_str(), s.scope, s.filter.c_str(),
                             s.allAttrs ? nullptr : attrs.data(), 0, serverCtrls, nullptr, nullptr, 0, &s.msgid);
        return hrFromLdap(rc);
    }

    ULONG m_refs = 1;
    std::unique_ptr<Session> m_session;
    int m_scope = LDAP_SCOPE_SUBTREE;
    std::vector<std::unique_ptr<SearchState>> m_searches;
};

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
    std::unique_ptr<Session> session;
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
            return hrFromLdap(rc);
    } else {
        // Over LDAPS the handshake happens with this first request.
        if (rc == LDAP_SUCCESS)
            rc = session->readRootDse();
        if (rc == LDAP_SUCCESS && !ldap_tls_inplace(session->ld))
            rc = LDAP_SERVER_DOWN;
        if (rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT)
            rc = LDAP_SERVER_DOWN;
        if (rc != LDAP_SUCCESS)
            return hrFromLdap(rc);

        const std::string bindDn = adsi::bindName(user, session->root.defaultNamingContext);
        berval cred{password.size(), const_cast<char*>(password.c_str())};
        rc = ldap_sasl_bind_s(session->ld, bindDn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
        if (rc != LDAP_SUCCESS)
            return hrFromLdap(rc);
    }

    // What the server shows after the bind is authoritative.
    rc = session->readRootDse();
    if (rc != LDAP_SUCCESS)
        return hrFromLdap(rc);
    if (!path.dn.empty())
        session->objectDn = path.dn;
    else if (!session->root.defaultNamingContext.empty())
        session->objectDn = session->root.defaultNamingContext;
    else if (!session->root.namingContexts.empty())
        session->objectDn = session->root.namingContexts.front();
    else
        return E_ADS_BAD_PATHNAME;

    // The object must exist and be readable, as ADSI checks when it binds.
    MessagePtr res;
    rc = session->searchBase(session->objectDn, "(objectClass=*)", {LDAP_NO_ATTRS}, res);
    if (rc != LDAP_SUCCESS)
        return hrFromLdap(rc);
    if (!ldap_first_entry(session->ld, res.get()))
        return HRESULT_FROM_WIN32(kErrDsNoSuchObject);

    auto* object = new LdapDirectoryObject(std::move(session));
    hr = object->QueryInterface(riid, ppObject);
    object->Release();
    return hr;
}
