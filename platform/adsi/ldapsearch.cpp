/*
 * The directory object handed out by newDirectoryObject owns the bound Session and runs any number
 * of paged searches over it. ExecuteSearch sends the first page and returns the address of its
 * SearchState as the handle. GetNextRow takes one message at a time: an entry becomes the current
 * Row, and a final result either ends the search or asks for the next page with the server's
 * cookie. GetColumn decodes an attribute of that row lazily and counts the columns it lends out. A
 * row that is replaced while columns are still out is detached and deleted by the FreeColumn that
 * returns the last of them.
 */
#include "ldapsearch.h"

#include <ldap.h>

#include <string>
#include <string_view>
#include <vector>

#include "adsvalues.h"
#include "ldaperrors.h"
#include "ldapowners.h"
#include "ldaprow.h"

const IID IID_IADsContainer = {0x001677D0, 0xFD16, 0x11CE, {0xAB, 0xC4, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
const IID IID_IDirectorySearch = {0x109BA8EC, 0x92F0, 0x11D0, {0xA7, 0x90, 0x00, 0xC0, 0x4F, 0xD8, 0xD5, 0xA8}};

namespace adsi {

namespace {

// Waiting for the next message of a search; a large page from a busy server takes a while.
constexpr int kSearchIdleSeconds = 120;
// Entries asked for per page in the paged-results control.
constexpr int kPageSize = 1000;

struct SearchState {
    std::string filter;
    std::vector<std::string> attrs;
    bool allAttrs = false;
    int scope = LDAP_SCOPE_SUBTREE;
    // Stays -1 until the first ldap_search_ext succeeds; abandon and finish only abandon a
    // nonnegative id.
    int msgid = -1;
    bool finished = false;
    // What every GetNextRow returns once the search has finished.
    HRESULT finalResult = S_ADS_NOMORE_ROWS;
    // The page control's berval points into this string.
    std::string cookie; // sent with the page now coming
    std::unique_ptr<Row> row;

    // Hands the current row to the columns still out of it, or empties it for the next.
    void releaseRow()
    {
        if (!row)
            return;
        // The Row now belongs to its columns: FreeColumn deletes it, and the next entry gets a new
        // Row.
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

    // Both IUnknown and IADsContainer yield the IADsContainer base, so there is one IUnknown
    // identity.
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
        // The last Release deletes the object; its destructor abandons open searches and the
        // Session's destructor unbinds.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetSearchPreference(PADS_SEARCHPREF_INFO prefs, DWORD count) override
    {
        // A zero count with a null array is accepted and changes nothing.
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
                // BASE and ONELEVEL map to their LDAP scopes, and any other accepted value to the
                // subtree. The scope is copied at ExecuteSearch, so it applies to later searches
                // only.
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
        // S_ADS_ERRORSOCCURRED is a success code; the preferences that were accepted stay applied.
        return anyRefused ? S_ADS_ERRORSOCCURRED : S_OK;
    }

    HRESULT ExecuteSearch(LPWSTR filter, LPWSTR* attrNames, DWORD attrCount, PADS_SEARCH_HANDLE phSearch) override
    {
        if (!phSearch)
            return E_ADS_BAD_PARAMETER;
        *phSearch = nullptr;
        auto search = std::make_unique<SearchState>();
        // The schema is read once per session, before the first search, so that readRow can type
        // each attribute. If it cannot be read, no search starts.
        HRESULT hr = m_session->readSchema();
        if (FAILED(hr))
            return hr;
        // A null or empty filter searches every object.
        search->filter = filter && *filter ? toUtf8(filter) : std::string("(objectClass=*)");
        // A null list, or a count of -1, sends no attribute list, which asks for all attributes.
        search->allAttrs = !attrNames || attrCount == static_cast<DWORD>(-1);
        if (!search->allAttrs) {
            for (DWORD i = 0; i < attrCount; ++i) {
                // The state is not yet in m_searches, so returning here discards it and sends
                // nothing.
                if (!attrNames[i])
                    return E_ADS_BAD_PARAMETER;
                search->attrs.push_back(toUtf8(attrNames[i]));
            }
            // A zero count with a non-null list asks for entries without attributes.
            if (search->attrs.empty())
                search->attrs.push_back(LDAP_NO_ATTRS);
        }
        search->scope = m_scope;
        // The first page goes with an empty cookie.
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
        // Done before the finished check, so the last row is handed over or cleared even when no
        // rows are left.
        s->releaseRow();
        if (s->finished)
            return s->finalResult;
        LDAP* ld = m_session->ld;
        for (;;) {
            timeval tv{kSearchIdleSeconds, 0};
            LDAPMessage* raw = nullptr;
            // One message per call, waiting at most kSearchIdleSeconds each time.
            const int type = ldap_result(ld, s->msgid, LDAP_MSG_ONE, &tv, &raw);
            MessagePtr msg(raw);
            if (type == 0)
                return finish(*s, hrFromLdap(LDAP_TIMEOUT));
            if (type < 0) {
                int rc = LDAP_OTHER;
                ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &rc);
                // If the handle reports success despite the error, LDAP_OTHER is used so that the
                // result is still a failure.
                return finish(*s, hrFromLdap(rc == LDAP_SUCCESS ? LDAP_OTHER : rc));
            }
            if (type == LDAP_RES_SEARCH_ENTRY) {
                if (!s->row)
                    s->row = std::make_unique<Row>();
                s->row->entry = std::move(msg);
                readRow(*m_session, *s->row);
                return S_OK;
            }
            // Skipped without returning, so GetNextRow returns only on an entry, an end, or an
            // error.
            if (type != LDAP_RES_SEARCH_RESULT)
                continue; // references and intermediate responses
            int rc = LDAP_SUCCESS;
            LDAPControl** rawCtrls = nullptr;
            // Passing 0 leaves msg to be freed by its owner.
            const int prc = ldap_parse_result(ld, msg.get(), &rc, nullptr, nullptr, nullptr, &rawCtrls, 0);
            const ControlsPtr ctrls(rawCtrls);
            if (prc != LDAP_SUCCESS)
                return finish(*s, hrFromLdap(prc));
            std::string cookie;
            // A response without the control, or with an empty cookie, leaves cookie empty and
            // ends the search after this page.
            if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, ctrls.get(), nullptr)) {
                ber_int_t estimate = 0;
                berval ck{0, nullptr};
                const int pagerc = ldap_parse_pageresponse_control(ld, page, &estimate, &ck);
                const std::unique_ptr<char, BerMemDeleter> ckOwner(ck.bv_val);
                if (pagerc == LDAP_SUCCESS && ck.bv_val)
                    cookie.assign(ck.bv_val, ck.bv_len);
            }
            // Checked after the control is parsed; a failed result ends the search even if a
            // cookie came with it.
            if (rc != LDAP_SUCCESS)
                return finish(*s, hrFromLdap(rc));
            // S_ADS_NOMORE_ROWS is not FAILED, so finish abandons nothing: the server has already
            // ended the operation.
            if (cookie.empty())
                return finish(*s, S_ADS_NOMORE_ROWS);
            // A new msgid is stored, and the loop waits for the first message of the next page.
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
        // Linear and case-insensitive over the attributes in use; the first match wins.
        for (std::size_t i = 0; i < row.count && !a; ++i)
            if (sameName(wanted, row.attributes[i].name))
                a = &row.attributes[i];
        if (!a)
            return E_ADS_COLUMN_NOT_SET;
        // Decoded once per row: readRow resets decoded when it fills the slot for a new entry.
        if (!a->decoded)
            decode(*a);
        a->columnName.assign(wanted);
        column->pszAttrName = a->columnName.data();
        column->dwADsType = a->type;
        column->dwNumValues = static_cast<DWORD>(a->values.size());
        column->pADsValues = a->values.empty() ? nullptr : a->values.data();
        // Carries the Row so that FreeColumn can find it even after the search has detached or
        // dropped it.
        column->hReserved = &row;
        ++row.columnsOut;
        return S_OK;
    }

    HRESULT FreeColumn(PADS_SEARCH_COLUMN column) override
    {
        if (!column)
            return E_ADS_BAD_PARAMETER;
        // A row still attached stays with its search; only a detached row whose last column comes
        // back is deleted.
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
    // Private, so only Release can delete the object.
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
        // A search that has already finished, or was never sent, is not abandoned.
        if (!s.finished && s.msgid >= 0)
            ldap_abandon_ext(m_session->ld, s.msgid, nullptr, nullptr);
        s.finished = true;
    }

    HRESULT finish(SearchState& s, HRESULT hr)
    {
        // Only failures, a timeout among them, abandon the operation; a normal end needs no
        // abandon.
        if (!s.finished && FAILED(hr) && s.msgid >= 0)
            ldap_abandon_ext(m_session->ld, s.msgid, nullptr, nullptr);
        s.finished = true;
        s.finalResult = hr;
        return hr;
    }

    // Sends the search for the next page (RFC 2696), so a server's limit on non-paged
    // searches cannot cut the result short.
    HRESULT requestPage(SearchState& s, const std::string* cookie)
    {
        LDAP* ld = m_session->ld;
        // Copied into the state, so the berval below points at storage that the state owns.
        s.cookie = cookie ? *cookie : std::string();
        berval ck{s.cookie.size(), s.cookie.data()};
        LDAPControl* rawPage = nullptr;
        // The fourth argument marks the control as not critical; a server that ignores it sends
        // everything in one response without a cookie.
        int rc = ldap_create_page_control(ld, kPageSize, &ck, 0, &rawPage);
        const ControlPtr page(rawPage);
        if (rc != LDAP_SUCCESS)
            return hrFromLdap(rc);
        LDAPControl* serverCtrls[] = {page.get(), nullptr};
        // Pointers into s.attrs, ending with the null that libldap needs; used only when a list
        // was given.
        std::vector<char*> attrs;
        for (std::string& a : s.attrs)
            attrs.push_back(a.data());
        attrs.push_back(nullptr);
        // Sent without waiting; GetNextRow collects the messages by msgid.
        rc = ldap_search_ext(ld, m_session->objectDn.c_str(), s.scope, s.filter.c_str(),
                             s.allAttrs ? nullptr : attrs.data(), 0, serverCtrls, nullptr, nullptr, 0, &s.msgid);
        return hrFromLdap(rc);
    }

    ULONG m_refs = 1;
    std::unique_ptr<Session> m_session;
    int m_scope = LDAP_SCOPE_SUBTREE;
    std::vector<std::unique_ptr<SearchState>> m_searches;
};

} // namespace

// The object starts with one reference, and QueryInterface adds one on success. Release then drops
// the creation reference: on a refused riid the object is deleted and *ppObject is null.
HRESULT newDirectoryObject(std::unique_ptr<Session> session, REFIID riid, void** ppObject)
{
    auto* object = new LdapDirectoryObject(std::move(session));
    const HRESULT hr = object->QueryInterface(riid, ppObject);
    object->Release();
    return hr;
}

} // namespace adsi
