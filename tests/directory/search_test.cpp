// The last-logon search against the local directories, checked against ldapsearch.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "DirectoryConnection.h"
#include "adsi/adsi.h"
#include "testdir.h"
#include "win/filetime.h"
#include "win/variant.h"

using testdir::cs;
using testdir::env;
using testdir::u16;

namespace {

// Each test gets a fresh ReportFixture; report() fills its grid, and the helpers read cells back
// by row and column, where column 0 holds the name, column 1 the DN and column 2 the last logon.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // A directory that is not ready fails the test rather than skipping it.
        if (!testdir::ready(why))
            GTEST_FAIL() << why;
    }

    // Bind and search as the sign-in and the report window do.
    void report(const std::string& domain, const std::string& user, const std::string& password)
    {
        // A report must bind, run its search through to S_ADS_NOMORE_ROWS, and leave both the
        // container and the search pointer null. Rows are appended to the grid, not replaced, as
        // the second-report test relies on.
        ASSERT_EQ(m_app.m_directory.ConnectDirectory(cs(domain), cs(user), cs(password)), S_OK);
        EXPECT_EQ(FillLastLogonGrid(m_app.m_directory), S_ADS_NOMORE_ROWS);
        EXPECT_EQ(m_app.m_directory.m_pContainer, nullptr);
        EXPECT_EQ(m_app.m_directory.m_pSearch, nullptr);
    }

    // Row and column must exist; callers look rows up with rowNamed and assert the result is not
    // -1 before reading.
    const VARIANT& cell(int row, int col) const { return m_app.grid.GetRow(row)->GetItem(col)->GetValue(); }
    std::u16string text(int row, int col) const
    {
        const VARIANT& v = cell(row, col);
        // Any cell that is not a BSTR reads as empty text, so a date cell gives u"" here and must
        // be read through cell() instead.
        return v.vt == VT_BSTR ? std::u16string(v.bstrVal) : std::u16string();
    }
    CString label(int row, int col) const { return m_app.grid.GetRow(row)->GetItem(col)->GetLabel(); }
    int rowNamed(const std::u16string& name) const
    {
        // Linear scan of column 0; the first row with that exact name wins, and -1 means no row
        // has it.
        for (int r = 0; r < m_app.grid.GetRowCount(); ++r)
            if (text(r, 0) == name)
                return r;
        return -1;
    }

    // The local time of a FILETIME, worked out with the C library alone.
    static DATE expectedLocal(long long filetime)
    {
        // A FILETIME counts 100 ns ticks since 1601. Dividing by 10^7 gives seconds, and
        // subtracting 11644473600 moves the epoch to 1970. For example, 133655283301234567 becomes
        // 13365528330 s and then 1721054730; the sub-second part is dropped.
        const std::time_t secs = static_cast<std::time_t>(filetime / 10000000 - 11644473600ll);
        std::tm tm{};
        // localtime_r uses the process time zone, the same one the code under test converts with.
        localtime_r(&secs, &tm);
        // tm_year counts from 1900 and tm_mon from 0, so both are shifted. Day of week and
        // milliseconds stay 0.
        SYSTEMTIME st{static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1), 0,
                      static_cast<WORD>(tm.tm_mday), static_cast<WORD>(tm.tm_hour), static_cast<WORD>(tm.tm_min),
                      static_cast<WORD>(tm.tm_sec), 0};
        DATE d = 0;
        // The return value is ignored; if the conversion fails, the expected date stays 0.
        SystemTimeToVariantTime(&st, &d);
        return d;
    }
    // Builds the DATE straight from local wall-clock fields, for logons whose local time is known
    // in advance.
    static DATE localDate(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s)
    {
        SYSTEMTIME st{y, mo, 0, d, h, mi, s, 0};
        DATE date = 0;
        SystemTimeToVariantTime(&st, &date);
        return date;
    }

    // Same objects in the same order with the same names and DNs; the oracle's lastLogon text
    // gives the expected cell where the directory has the large-integer syntax.
    void expectSameAsOracle(const testdir::OracleResult& oracle, bool largeIntegerLogon)
    {
        // The grid is paired with the oracle by index, so both the count and the order of entries
        // must match.
        ASSERT_EQ(oracle.status, 0);
        ASSERT_EQ(m_app.grid.GetRowCount(), static_cast<int>(oracle.entries.size()));
        for (int r = 0; r < m_app.grid.GetRowCount(); ++r) {
            const testdir::LdifEntry& e = oracle.entries[static_cast<size_t>(r)];
            SCOPED_TRACE(e.dn);
            EXPECT_EQ(text(r, 0), u16(e.first("name")));
            EXPECT_EQ(text(r, 1), u16(e.first("distinguishedname")));
            // Column 1 must equal both the distinguishedName attribute and the entry's own DN
            // line.
            EXPECT_EQ(text(r, 1), u16(e.dn));
            const VARIANT& logon = cell(r, 2);
            // Without the large-integer syntax, or without a lastLogon value, the cell must be
            // VT_EMPTY, not 0 or text.
            if (!largeIntegerLogon || !e.has("lastlogon")) {
                EXPECT_EQ(logon.vt, VT_EMPTY);
                continue;
            }
            // The oracle gives lastLogon as decimal text.
            const long long value = std::stoll(e.first("lastlogon"));
            // The accounts the tests sign in with log on again between the two searches.
            const bool changes = text(r, 0) == u16(env("KS_USER")) || text(r, 0) == u16(env("KS_ADMIN_USER"));
            // A value of 0 shows as the text "Never logon" rather than a date.
            if (value == 0 && !changes) {
                EXPECT_EQ(text(r, 2), u"Never logon");
            } else if (!changes) {
                ASSERT_EQ(logon.vt, VT_DATE);
                EXPECT_DOUBLE_EQ(logon.date, expectedLocal(value));
            }
        }
    }

    testdir::ReportFixture m_app;
};

// The oracle here is the paged ldapsearch, so the grid must hold every object the DC returns.
TEST_F(SearchTest, EveryUserOfTheDomainControllerAsLdapsearchSeesIt)
{
    report(env("KS_DC_HOST"), env("KS_USER"), env("KS_USER_PASS"));
    const auto oracle = testdir::oracle(env("KS_DC_HOST") + ":" + env("KS_DC_PORT"),
                                        env("KS_USER") + "@" + env("KS_DNS_DOMAIN"), env("KS_USER_PASS"),
                                        env("KS_BASE_DN"), true);
    expectSameAsOracle(oracle, true);

    int bulk = 0;
    for (int r = 0; r < m_app.grid.GetRowCount(); ++r)
        bulk += text(r, 1).find(u",OU=Bulk,") != std::u16string::npos;
    // There are two floors: the count the environment declares, and a fixed 1500.
    EXPECT_GE(bulk, std::stoi(env("KS_BULK_COUNT")));
    EXPECT_GE(bulk, 1500);
}

TEST_F(SearchTest, SpecialNamesAndLastLogonTimes)
{
    report(env("KS_DC_HOST"), env("KS_DOMAIN") + "\\" + env("KS_USER"), env("KS_USER_PASS"));
    // Names with a comma, angle brackets, an ampersand, quotes, accented letters, a four-byte
    // UTF-8 character, and backslash, semicolon, plus and hash; each must survive into the grid
    // and sit under CN=Users.
    const char* names[] = {"Doe, John",        "Less <than> Greater", "Smith & Jones",
                           "Quote \"The\" User", "Zoë Ærø Éclair",      "Emoji \xF0\x9F\x98\x80 User",
                           "Back\\slash; Plus+Hash#"};
    for (const char* n : names) {
        const int r = rowNamed(u16(n));
        ASSERT_GE(r, 0) << n;
        EXPECT_EQ(text(r, 2), u"Never logon") << n;
        EXPECT_EQ(label(r, 2), CString(u"Never logon"));
        EXPECT_NE(text(r, 1).find(u",CN=Users," + u16(env("KS_BASE_DN"))), std::u16string::npos) << n;
    }
    // The comma inside the RDN comes back escaped as "\," in the DN.
    EXPECT_EQ(text(rowNamed(u"Doe, John"), 1), u"CN=Doe\\, John,CN=Users," + u16(env("KS_BASE_DN")));

    // Europe/Berlin: CET (+1) in winter, CEST (+2) in summer, each by its own instant.
    struct Case {
        std::u16string name;
        DATE date;
        const char16_t* label;
    };
    // Each case checks both the DATE value and the label, which is formatted as MM/DD/YY HH:MM:SS.
    const Case cases[] = {
        {u"Winter Logon", localDate(2024, 1, 15, 10, 30, 0), u"01/15/24 10:30:00"},
        {u"Summer Logon", localDate(2024, 7, 15, 16, 45, 30), u"07/15/24 16:45:30"},
        {u"Low Word Zero", localDate(2014, 11, 14, 12, 41, 59), u"11/14/14 12:41:59"},
    };
    for (const Case& c : cases) {
        const int r = rowNamed(c.name);
        ASSERT_GE(r, 0);
        // These cells must be real dates, not text.
        ASSERT_EQ(cell(r, 2).vt, VT_DATE);
        EXPECT_DOUBLE_EQ(cell(r, 2).date, c.date);
        EXPECT_EQ(label(r, 2), CString(c.label));
    }
    EXPECT_EQ(text(rowNamed(u"Never Logged On"), 2), u"Never logon");
}

TEST_F(SearchTest, EveryObjectPastTheServersLimitForNonPagedSearches)
{
    const std::string slapd = env("KS_SLAPD_HOST") + ":" + env("KS_SLAPD_PORT");
    const std::string dn = env("KS_SLAPD_BIND_DN"), pass = env("KS_SLAPD_BIND_PASS");
    const std::string base = env("KS_SLAPD_BASE_DN");

    // The limit is real: without paging the server stops at 1,000.
    const auto cut = testdir::oracle(slapd, dn, pass, base, false);
    EXPECT_EQ(cut.status, 4) << "size limit exceeded";
    EXPECT_EQ(cut.entries.size(), 1000u);

    // Because the oracle below is paged, a grid stopped at the server's 1,000 would fail the
    // row-count check.
    report(slapd, dn, pass);
    const auto oracle = testdir::oracle(slapd, dn, pass, base, true);
    // lastLogon has the INTEGER syntax there, a type the report does not take.
    expectSameAsOracle(oracle, false);
    int people = 0, withLogon = 0;
    for (const auto& e : oracle.entries) {
        people += e.dn.find(",ou=people,") != std::string::npos;
        withLogon += e.has("lastlogon");
    }
    // Every entry under ou=people is counted, and each one must carry lastlogon.
    EXPECT_EQ(people, std::stoi(env("KS_SLAPD_USERS")));
    EXPECT_EQ(withLogon, people);
}

TEST_F(SearchTest, SecondReportBindsAgainAndFindsTheSameObjects)
{
    report(env("KS_DC_HOST"), env("KS_USER"), env("KS_USER_PASS"));
    const int first = m_app.grid.GetRowCount();
    // The second report binds again after the first released its objects. Its rows follow the
    // first report's rows, in the same DN order.
    report(env("KS_DC_HOST"), env("KS_USER"), env("KS_USER_PASS"));
    ASSERT_EQ(m_app.grid.GetRowCount(), 2 * first);
    for (int r = 0; r < first; ++r)
        EXPECT_EQ(text(r, 1), text(first + r, 1));
}

// The search interface as the layer offers it, beyond what the report uses.
TEST_F(SearchTest, SearchInterfaceContract)
{
    const std::u16string path = u"LDAP://" + u16(env("KS_DC_HOST"));
    IADsContainer* container = nullptr;
    ASSERT_EQ(ADsOpenObject(path.c_str(), u16(env("KS_USER")).c_str(), u16(env("KS_USER_PASS")).c_str(),
                            ADS_SECURE_AUTHENTICATION, IID_IADsContainer, reinterpret_cast<void**>(&container)),
              S_OK);
    // Seeded with a non-null value so the test can see a failed QueryInterface reset it to
    // nullptr.
    void* other = reinterpret_cast<void*>(1);
    // An arbitrary GUID that the object does not implement.
    EXPECT_EQ(container->QueryInterface(GUID{1, 2, 3, {4}}, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    IDirectorySearch* search = nullptr;
    ASSERT_EQ(container->QueryInterface(IID_IDirectorySearch, reinterpret_cast<void**>(&search)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    // COM identity: IUnknown fetched through either interface must be the same pointer. Each
    // QueryInterface adds a reference, released just below.
    container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    search->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b) << "one object behind both interfaces";
    a->Release();
    b->Release();
    // The connection lives on in the search interface.
    EXPECT_EQ(container->Release(), 1u);

    // Sets the asynchronous preference. Any non-negative HRESULT passes, but the per-preference
    // dwStatus must be ADS_STATUS_S_OK.
    ADS_SEARCHPREF_INFO pref{};
    pref.dwSearchPref = ADS_SEARCHPREF_ASYNCHRONOUS;
    pref.vValue.dwType = ADSTYPE_INTEGER;
    pref.vValue.Integer = 2;
    EXPECT_GE(search->SetSearchPreference(&pref, 1), 0);
    EXPECT_EQ(pref.dwStatus, ADS_STATUS_S_OK);

    // The filter matches one account, so exactly one row is expected.
    WCHAR filter[] = u"(sAMAccountName=ll.summer)";
    WCHAR aName[] = u"name", aDn[] = u"distinguishedName", aLogon[] = u"lastLogon", aOther[] = u"description";
    LPWSTR attrs[] = {aName, aDn, aLogon};
    ADS_SEARCH_HANDLE h = nullptr;
    ASSERT_EQ(search->ExecuteSearch(filter, attrs, 3, &h), S_OK);
    ASSERT_EQ(search->GetNextRow(h), S_OK);
    struct Expect {
        LPWSTR attr;
        ADSTYPE type;
    };
    // Each requested attribute is reported with its own ADSTYPE, both on the column and on its
    // value.
    for (const Expect& x : {Expect{aName, ADSTYPE_CASE_IGNORE_STRING}, Expect{aDn, ADSTYPE_DN_STRING},
                            Expect{aLogon, ADSTYPE_LARGE_INTEGER}}) {
        ADS_SEARCH_COLUMN col;
        ASSERT_EQ(search->GetColumn(h, x.attr, &col), S_OK);
        EXPECT_EQ(col.dwADsType, x.type);
        ASSERT_EQ(col.dwNumValues, 1u);
        EXPECT_EQ(col.pADsValues[0].dwType, x.type);
        if (x.type == ADSTYPE_LARGE_INTEGER) {
            // The 64-bit value must also read correctly through its low and high 32-bit halves.
            EXPECT_EQ(col.pADsValues[0].LargeInteger.QuadPart, 133655283301234567ll);
            EXPECT_EQ(col.pADsValues[0].LargeInteger.LowPart, 133655283301234567ull & 0xFFFFFFFFu);
            EXPECT_EQ(col.pADsValues[0].LargeInteger.HighPart, static_cast<LONG>(133655283301234567ull >> 32));
        }
        search->FreeColumn(&col);
    }
    ADS_SEARCH_COLUMN col;
    // An attribute that was not requested is not set in the row.
    EXPECT_EQ(search->GetColumn(h, aOther, &col), E_ADS_COLUMN_NOT_SET);
    EXPECT_EQ(search->GetNextRow(h), S_ADS_NOMORE_ROWS);
    // Once the end is reached it stays reached; asking again does not fail.
    EXPECT_EQ(search->GetNextRow(h), S_ADS_NOMORE_ROWS);
    EXPECT_EQ(search->CloseSearchHandle(h), S_OK);
    // A handle closed once is no longer valid.
    EXPECT_EQ(search->CloseSearchHandle(h), E_ADS_BAD_PARAMETER);

    // The parentheses are unbalanced, so the filter is rejected.
    WCHAR bad[] = u"(&(cn=*)";
    EXPECT_EQ(search->ExecuteSearch(bad, attrs, 3, &h), E_ADS_INVALID_FILTER);
    // An abandoned search: the object goes with its handle still open.
    WCHAR all[] = u"(objectClass=user)";
    ASSERT_EQ(search->ExecuteSearch(all, attrs, 3, &h), S_OK);
    ASSERT_EQ(search->GetNextRow(h), S_OK);
    // Releasing the last reference with a search handle still open must still bring the count to
    // 0.
    EXPECT_EQ(search->Release(), 0u);
}

// Columns stay the caller's until FreeColumn, whatever comes between: the next row, the end of
// the search, its handle closed.
TEST_F(SearchTest, ColumnsOutliveTheirRowUntilFreed)
{
    const std::u16string path = u"LDAP://" + u16(env("KS_SLAPD_HOST") + ":" + env("KS_SLAPD_PORT"));
    IDirectorySearch* search = nullptr;
    ASSERT_EQ(ADsOpenObject(path.c_str(), u16(env("KS_SLAPD_BIND_DN")).c_str(), u16(env("KS_SLAPD_BIND_PASS")).c_str(),
                            ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, reinterpret_cast<void**>(&search)),
              S_OK);
    WCHAR filter[] = u"(|(cn=Paged User 0001)(cn=Paged User 0002))";
    // Attribute names are looked up in any case. The upper-case spelling must come back unchanged
    // in pszAttrName.
    WCHAR aName[] = u"name", aDnUpper[] = u"DISTINGUISHEDNAME", aCn[] = u"cn";
    LPWSTR attrs[] = {aName, aDnUpper};
    ADS_SEARCH_HANDLE h = nullptr;
    ASSERT_EQ(search->ExecuteSearch(filter, attrs, 2, &h), S_OK);
    ADS_SEARCH_COLUMN kept[2], dn{}, cn{};
    std::set<std::u16string> names;
    // Each kept column comes from a different row and is held across the next GetNextRow.
    for (ADS_SEARCH_COLUMN& col : kept) {
        ASSERT_EQ(search->GetNextRow(h), S_OK);
        ASSERT_EQ(search->GetColumn(h, aName, &col), S_OK);
        ASSERT_EQ(col.dwNumValues, 1u);
        names.insert(col.pADsValues[0].CaseIgnoreString);
    }
    EXPECT_EQ(names, (std::set<std::u16string>{u"Paged User 0001", u"Paged User 0002"}));
    // Names in any case; what the server sent beyond the names asked for (cn, a subtype of name).
    ASSERT_EQ(search->GetColumn(h, aDnUpper, &dn), S_OK);
    EXPECT_EQ(dn.dwADsType, ADSTYPE_DN_STRING);
    EXPECT_EQ(std::u16string(dn.pszAttrName), u"DISTINGUISHEDNAME");
    // cn was not requested but the server sent it. It belongs to the current row, the second one,
    // so it matches kept[1].
    ASSERT_EQ(search->GetColumn(h, aCn, &cn), S_OK);
    ASSERT_EQ(cn.dwNumValues, 1u);
    EXPECT_EQ(std::u16string(cn.pADsValues[0].CaseIgnoreString), std::u16string(kept[1].pADsValues[0].CaseIgnoreString));
    EXPECT_EQ(search->GetNextRow(h), S_ADS_NOMORE_ROWS);
    EXPECT_EQ(search->CloseSearchHandle(h), S_OK);
    std::set<std::u16string> after;
    // After the end of the search and the closed handle, the kept columns are still readable.
    // FreeColumn then clears pADsValues.
    for (ADS_SEARCH_COLUMN& col : kept) {
        after.insert(col.pADsValues[0].CaseIgnoreString);
        EXPECT_EQ(search->FreeColumn(&col), S_OK);
        EXPECT_EQ(col.pADsValues, nullptr);
    }
    EXPECT_EQ(after, names);
    // dn came from the last row, whose DN the server spells in lower case.
    EXPECT_NE(std::u16string(dn.pADsValues[0].DNString).find(u"cn=Paged User 000"), std::u16string::npos);
    search->FreeColumn(&dn);
    search->FreeColumn(&cn);
    EXPECT_EQ(search->Release(), 0u);
}

// A row that lacks an attribute between rows that have it: not set there, nothing left over from
// the row before.
TEST_F(SearchTest, AttributeMissingFromOneRowIsNotSetInThatRow)
{
    const std::u16string path = u"LDAP://" + u16(env("KS_SLAPD_HOST") + ":" + env("KS_SLAPD_PORT"));
    IDirectorySearch* search = nullptr;
    ASSERT_EQ(ADsOpenObject(path.c_str(), u16(env("KS_SLAPD_BIND_DN")).c_str(), u16(env("KS_SLAPD_BIND_PASS")).c_str(),
                            ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, reinterpret_cast<void**>(&search)),
              S_OK);
    // Three entries, expected back in this order; the middle one has no lastLogon.
    WCHAR filter[] = u"(|(cn=Paged User 0001)(cn=Paged Newcomer)(cn=Paged User 0002))";
    WCHAR aName[] = u"name", aDn[] = u"distinguishedName", aLogon[] = u"lastLogon";
    LPWSTR attrs[] = {aName, aDn, aLogon};
    ADS_SEARCH_HANDLE h = nullptr;
    ASSERT_EQ(search->ExecuteSearch(filter, attrs, 3, &h), S_OK);
    struct Expect {
        const char* name;
        HRESULT logon;
    };
    for (const Expect& x : {Expect{"Paged User 0001", S_OK}, Expect{"Paged Newcomer", E_ADS_COLUMN_NOT_SET},
                            Expect{"Paged User 0002", S_OK}}) {
        SCOPED_TRACE(x.name);
        ASSERT_EQ(search->GetNextRow(h), S_OK);
        // Zero-initialised on every pass, so any non-null field after a failed GetColumn would
        // have to come from the previous row.
        ADS_SEARCH_COLUMN name{}, dn{}, logon{};
        ASSERT_EQ(search->GetColumn(h, aName, &name), S_OK);
        ASSERT_EQ(name.dwNumValues, 1u);
        EXPECT_EQ(std::u16string(name.pADsValues[0].CaseIgnoreString), u16(x.name));
        ASSERT_EQ(search->GetColumn(h, aDn, &dn), S_OK);
        ASSERT_EQ(dn.dwNumValues, 1u);
        // rfind at position 0 is a prefix test: the DN must start with the entry's own cn.
        EXPECT_EQ(std::u16string(dn.pADsValues[0].DNString).rfind(u16("cn=" + std::string(x.name) + ","), 0), 0u);
        EXPECT_EQ(search->GetColumn(h, aLogon, &logon), x.logon);
        if (x.logon == S_OK) {
            EXPECT_EQ(logon.dwADsType, ADSTYPE_INTEGER) << "lastLogon has the INTEGER syntax there";
            search->FreeColumn(&logon);
        } else {
            // A column that is not set leaves the caller's struct untouched, with no name or
            // values from the row before.
            EXPECT_EQ(logon.pszAttrName, nullptr);
            EXPECT_EQ(logon.pADsValues, nullptr);
        }
        search->FreeColumn(&name);
        search->FreeColumn(&dn);
    }
    EXPECT_EQ(search->GetNextRow(h), S_ADS_NOMORE_ROWS);
    EXPECT_EQ(search->CloseSearchHandle(h), S_OK);
    EXPECT_EQ(search->Release(), 0u);
}

} // namespace
