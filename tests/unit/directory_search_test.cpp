// The last-logon search over a scripted IDirectorySearch/IADsContainer, for what a real directory
// cannot be made to do on demand: fail the interface query, the preference, the search, a
// next-row or a column fetch, or deliver a value of the wrong type or out of range. Also the
// directory layer's value and path conversions.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryConnection.h"
#include "adsi/adsi.h"
#include "adsi/adsvalues.h"
#include "bcg/gridctrl.h"
#include "support/report_grid.h"
#include "support/scripted_directory.h"
#include "win/filetime.h"
#include "win/variant.h"
#include "winui/winuser.h"

namespace {

using FakeColumn = kstest::ScriptedColumn;
using FakeRow = kstest::ScriptedRow;
using Script = kstest::DirectoryScript;

// A column holding one string value tagged with `type`; the type may differ from the one the
// search expects for that attribute.
FakeColumn text(std::u16string s, ADSTYPE type = ADSTYPE_CASE_IGNORE_STRING)
{
    FakeColumn c;
    c.type = type;
    c.strings.push_back(std::move(s));
    return c;
}

// A large-integer column in which each element becomes one value, so several elements make a
// multivalued attribute.
FakeColumn large(std::vector<LONGLONG> v)
{
    FakeColumn c;
    c.type = ADSTYPE_LARGE_INTEGER;
    c.numbers = std::move(v);
    return c;
}

// A column whose fetch fails with `hr` and hands out no values.
FakeColumn failed(HRESULT hr)
{
    FakeColumn c;
    c.hr = hr;
    return c;
}

class DirectorySearchTest : public ::testing::Test {
protected:
    // ReportApp makes widgets when the fixture is constructed, so the QApplication must exist
    // before the first test, and it is made once for the suite.
    static void SetUpTestSuite() { kstest::EnsureApplication(); }

    // Fresh fakes over a fresh script.
    void reset() { m_fakes = std::make_unique<kstest::ScriptedDirectory>(); }

    // Runs the search over the script, as the report window does after a good bind.
    HRESULT run()
    {
        // The search starts from the container alone with no search pointer, so FillLastLogonGrid
        // has to query for IDirectorySearch itself; expectCleanEnd then checks that both pointers
        // were cleared.
        m_app.m_directory.m_pContainer = &m_fakes->container;
        m_app.m_directory.m_pSearch = nullptr;
        return FillLastLogonGrid(m_app.m_directory);
    }

    int count(const std::string& entry) const { return m_fakes->count(entry); }

    // Cells hold VARIANTs. textOf reads BSTR values and marks any other type, so a wrong type
    // shows in the failure message instead of crashing.
    const VARIANT& cell(int row, int col) const { return m_grid.GetRow(row)->GetItem(col)->GetValue(); }
    std::u16string textOf(int row, int col) const
    {
        const VARIANT& v = cell(row, col);
        return v.vt == VT_BSTR ? std::u16string(v.bstrVal) : std::u16string(u"<not text>");
    }

    // Both interfaces released once each, container first; no column or handle left open.
    void expectCleanEnd(bool searchObtained)
    {
        EXPECT_EQ(m_fakes->leftovers(), "");
        EXPECT_EQ(count("release container"), 1);
        EXPECT_EQ(count("release search"), searchObtained ? 1 : 0);
        EXPECT_EQ(m_app.m_directory.m_pContainer, nullptr);
        EXPECT_EQ(m_app.m_directory.m_pSearch, nullptr);
        if (searchObtained) {
            const std::vector<std::string>& log = m_fakes->log;
            // The order is taken from log positions: the first container release must come before
            // the first search release.
            auto c = std::find(log.begin(), log.end(), "release container");
            auto s = std::find(log.begin(), log.end(), "release search");
            EXPECT_LT(c - log.begin(), s - log.begin());
        }
    }

    static DATE localDate(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s)
    {
        // SYSTEMTIME fields are year, month, day of week, day, hour, minute, second and
        // milliseconds; day of week is left at 0 because the conversion does not use it.
        SYSTEMTIME st{y, mo, 0, d, h, mi, s, 0};
        DATE date = 0;
        SystemTimeToVariantTime(&st, &date);
        return date;
    }

    kstest::ReportApp m_app;
    CBCGPGridCtrl& m_grid = m_app.grid;
    // The fakes are made with the fixture, so a test can fill m_fakes->script before run();
    // reset() replaces them with fresh ones.
    std::unique_ptr<kstest::ScriptedDirectory> m_fakes = std::make_unique<kstest::ScriptedDirectory>();
};

// A row with the three attributes the search requests; the DN is tagged ADSTYPE_DN_STRING.
FakeRow userRow(std::u16string name, std::u16string dn, FakeColumn lastLogon)
{
    return FakeRow{{u"name", text(std::move(name))},
                   {u"distinguishedName", text(std::move(dn), ADSTYPE_DN_STRING)},
                   {u"lastLogon", std::move(lastLogon)}};
}

TEST_F(DirectorySearchTest, RowsAndCellsFollowTheColumnsTheirTypesAndValues)
{
    // TZ is pinned to UTC so that converting a logon time to a local date gives fixed values. It
    // is restored before the first assertion, because a failing ASSERT would return early and skip
    // the restore.
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    FakeColumn twoNames = text(u"First");
    twoNames.strings.push_back(u"Second");
    FakeColumn wrongType = text(u"Exact", ADSTYPE_CASE_EXACT_STRING);
    FakeColumn integerLogon;
    integerLogon.type = ADSTYPE_INTEGER;
    integerLogon.integers = {5};
    // 2024-01-15 09:30:00 UTC; then one value no calendar can hold, which is skipped.
    FakeColumn goodThenBad = large({133497846000000000, -1});

    // Row by row: a zero logon shown as text, a logon whose low 32 bits are zero, two names with
    // mistyped DN and logon, no attributes at all, a good logon followed by an impossible one, and
    // all bits set.
    m_fakes->script.rows = {
        userRow(u"Doe, John", u"CN=Doe\\, John,CN=Users,DC=x", large({0})),
        userRow(u"Low", u"CN=Low,DC=x", large({0x01D0000000000000})), // low half zero
        FakeRow{{u"name", twoNames}, {u"distinguishedName", wrongType}, {u"lastLogon", integerLogon}},
        FakeRow{},                                                      // nothing at all
        userRow(u"Kept", u"CN=Kept,DC=x", goodThenBad),
        userRow(u"Nothing", u"CN=Nothing,DC=x", large({static_cast<LONGLONG>(0xFFFFFFFFFFFFFFFFull)})),
    };
    // Running out of rows is the normal end, and S_ADS_NOMORE_ROWS comes back as the result.
    EXPECT_EQ(run(), S_ADS_NOMORE_ROWS);
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    ASSERT_EQ(m_grid.GetRowCount(), 6);
    EXPECT_EQ(textOf(0, 0), u"Doe, John");
    EXPECT_EQ(textOf(0, 1), u"CN=Doe\\, John,CN=Users,DC=x");
    EXPECT_EQ(textOf(0, 2), u"Never logon");
    EXPECT_EQ(m_grid.GetRow(0)->GetItem(2)->GetLabel(), CString(u"Never logon"));
    ASSERT_EQ(cell(1, 2).vt, VT_DATE);
    // Since TZ was UTC during the search, the expected date is built from the same clock values in
    // local time.
    EXPECT_DOUBLE_EQ(cell(1, 2).date, localDate(2014, 11, 14, 11, 41, 59));
    EXPECT_EQ(textOf(2, 0), u"Second") << "every value is set in turn; the last one shows";
    EXPECT_EQ(cell(2, 1).vt, VT_EMPTY) << "a DN delivered as another type sets nothing";
    EXPECT_EQ(cell(2, 2).vt, VT_EMPTY) << "a last logon that is no large integer sets nothing";
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(cell(3, c).vt, VT_EMPTY);
    ASSERT_EQ(cell(4, 2).vt, VT_DATE);
    EXPECT_DOUBLE_EQ(cell(4, 2).date, localDate(2024, 1, 15, 9, 30, 0));
    EXPECT_EQ(cell(5, 2).vt, VT_EMPTY);
    // Row ids follow the order in which rows were read, starting at 0.
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(m_grid.GetRow(r)->GetRowId(), r);

    // What the search asked for.
    EXPECT_EQ(m_fakes->search.prefCount, 1u);
    EXPECT_EQ(m_fakes->search.pref.dwSearchPref, 0u);
    EXPECT_EQ(m_fakes->search.pref.vValue.dwType, ADSTYPE_INTEGER);
    EXPECT_EQ(m_fakes->search.pref.vValue.Integer, 2u);
    EXPECT_EQ(m_fakes->search.filter, u"(&(cn=*)(objectClass=user))");
    EXPECT_EQ(m_fakes->search.attributes, (std::vector<std::u16string>{u"name", u"distinguishedName", u"lastLogon"}));
    EXPECT_EQ(count("close"), 1);
    // Rows 0, 1, 2, 4 and 5 each fetch three columns, so 15 frees are expected.
    EXPECT_EQ(count("free"), 5 * 3) << "every fetched column is freed; the empty row fetched none";
    EXPECT_EQ(m_app.m_directory.m_hResult, S_ADS_NOMORE_ROWS);
    expectCleanEnd(true);
}

TEST_F(DirectorySearchTest, FailureTable)
{
    // The case setups are captureless lambdas turned into function pointers, so they cannot use
    // kFail and spell out the same code instead.
    const HRESULT kFail = MAKE_HRESULT_U(0x8007203Au);
    // Each case gives what it scripts, the expected result and row count, how often the handle is
    // closed, and whether the search interface was obtained and whether ExecuteSearch ran.
    struct Case {
        const char* what;
        void (*setup)(Script&);
        HRESULT result;
        int rows;
        int closes;
        bool searchObtained;
        bool searched;
    };
    // Setting a preference with S_ADS_ERRORSOCCURRED is a success, so the search goes on; S_FALSE
    // from the first next-row gives no rows, so any result other than S_OK stops reading.
    const Case cases[] = {
        {"query fails", [](Script& s) { s.queryResult = E_NOINTERFACE; }, E_NOINTERFACE, 0, 0, false, false},
        {"query fails but leaves a pointer",
         [](Script& s) {
             s.queryResult = E_FAIL;
             s.querySetsPointerOnFailure = true;
         },
         E_FAIL, 0, 0, true, false},
        {"preference fails", [](Script& s) { s.prefResult = E_ADS_BAD_PARAMETER; }, E_ADS_BAD_PARAMETER, 0, 0, true,
         false},
        {"preference not applied still searches", [](Script& s) { s.prefResult = S_ADS_ERRORSOCCURRED; },
         S_ADS_NOMORE_ROWS, 3, 1, true, true},
        {"search fails", [](Script& s) { s.execResult = E_ADS_INVALID_FILTER; }, E_ADS_INVALID_FILTER, 0, 0, true,
         true},
        {"first next-row fails", [](Script& s) { s.nextRowOverride[0] = MAKE_HRESULT_U(0x8007203Au); }, kFail, 0,
         1, true, true},
        {"first next-row positive but not zero", [](Script& s) { s.nextRowOverride[0] = S_FALSE; }, S_FALSE, 0, 1,
         true, true},
        {"third next-row fails", [](Script& s) { s.nextRowOverride[2] = MAKE_HRESULT_U(0x8007203Au); }, kFail, 2, 1,
         true, true},
        {"no objects", [](Script& s) { s.rows.clear(); }, S_ADS_NOMORE_ROWS, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets fresh fakes and its own grid, so logs, counts and rows from one case do
        // not carry over to the next.
        reset();
        // Three rows, so a failure at next-row call 2 leaves two rows behind.
        m_fakes->script.rows = {userRow(u"A", u"CN=A", large({0})), userRow(u"B", u"CN=B", large({0})),
                         userRow(u"C", u"CN=C", large({0}))};
        c.setup(m_fakes->script);
        CBCGPGridCtrl grid;
        ASSERT_TRUE(kstest::CreateReportGrid(grid));
        // The search writes into the current report grid, so that is pointed at this case's grid
        // and set back to the fixture's grid at the end.
        m_app.m_pCurrentReportGrid = &grid;

        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(m_app.m_directory.m_hResult, c.result);
        ASSERT_EQ(grid.GetRowCount(), c.rows);
        // Every row that was kept has its name cell filled as text.
        for (int r = 0; r < c.rows; ++r)
            EXPECT_EQ(grid.GetRow(r)->GetItem(0)->GetValue().vt, VT_BSTR);
        EXPECT_EQ(count("close"), c.closes);
        EXPECT_EQ(count("exec"), c.searched ? 1 : 0);
        expectCleanEnd(c.searchObtained);
        m_app.m_pCurrentReportGrid = &m_grid;
    }
}

TEST_F(DirectorySearchTest, FailedColumnLeavesItsCellEmptyAndTheRowStays)
{
    // The first row's name and last-logon fetches fail with different codes, so only its DN cell
    // is filled.
    m_fakes->script.rows = {
        FakeRow{{u"name", failed(E_ADS_COLUMN_NOT_SET)},
                {u"distinguishedName", text(u"CN=A", ADSTYPE_DN_STRING)},
                {u"lastLogon", failed(E_FAIL)}},
        userRow(u"B", u"CN=B", large({0})),
    };
    EXPECT_EQ(run(), S_ADS_NOMORE_ROWS);
    ASSERT_EQ(m_grid.GetRowCount(), 2);
    EXPECT_EQ(cell(0, 0).vt, VT_EMPTY);
    EXPECT_EQ(textOf(0, 1), u"CN=A");
    EXPECT_EQ(cell(0, 2).vt, VT_EMPTY);
    EXPECT_EQ(textOf(1, 0), u"B");
    // Four fetches succeed: the DN in the first row and all three in the second.
    EXPECT_EQ(count("free"), 1 + 3) << "nothing is freed for a failed fetch";
    EXPECT_EQ(count("close"), 1);
    expectCleanEnd(true);
}

TEST(DirectoryValues, Utf8ToUtf16NeverFailsAndKeepsEveryValidCharacter)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Every ill-formed sequence becomes U+FFFD. An overlong two-byte form gives two replacements,
    // while an encoded surrogate's three bytes give one. Embedded NULs are kept.
    const Case cases[] = {
        {"plain", u"plain"},
        {"Zo\xC3\xAB \xC3\x86r\xC3\xB8", u"Zoë Ærø"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                // surrogate pair
        {"a\xFF" "b", u"a\uFFFDb"},                          // byte that never starts UTF-8
        {"\xC3", u"\uFFFD"},                                 // cut off at the end
        {"\xE2\x82" "x", u"\uFFFDx"},                        // cut off in the middle
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                       // overlong "/"
        {"\xED\xA0\x80!", u"\uFFFD!"},                        // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"},                    // above U+10FFFF
        {std::string("n\0l", 3), std::u16string(u"n\0l", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adsi::fromUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(adsi::toUtf8(u"\U0001F600 \u00E9"), "\xF0\x9F\x98\x80 \xC3\xA9");
    // A lone high surrogate becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(adsi::toUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}

// The password's UTF-8 copy is allocated once at its length: a string that grew on the way would
// have freed partial copies nobody wiped, and would end with a larger capacity.
TEST(DirectoryValues, Utf16ToUtf8IsWrittenIntoOneBufferOfItsLength)
{
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"Reporter!Pass1-ascii", "Reporter!Pass1-ascii"},
        {u"Pässwörd-Sommer-2024", "P\xC3\xA4ssw\xC3\xB6rd-Sommer-2024"},
        {u"€uro-€uro-Kennwort", "\xE2\x82\xACuro-\xE2\x82\xACuro-Kennwort"},
        {u"\U0001F511Schl\u00FCssel\U0001F600x", "\xF0\x9F\x94\x91Schl\xC3\xBCssel\xF0\x9F\x98\x80x"},
        {std::u16string(u"lone-\xDC00-surrogate"), "lone-\xEF\xBF\xBD-surrogate"},
    };
    for (const Case& c : cases) {
        const std::string got = adsi::toUtf8(c.in);
        EXPECT_EQ(got, c.out);
        // The expected capacity comes from a string made at exactly the output length, because the
        // capacity such a string gets depends on the library.
        EXPECT_EQ(got.capacity(), std::string(c.out.size(), 'x').capacity()) << c.out;
    }
}

TEST(DirectoryValues, LargeIntegerTextIsCheckedNotTrusted)
{
    // v starts at 42 so that the rejected inputs below can show they leave it untouched.
    LONGLONG v = 42;
    EXPECT_TRUE(adsi::parseInt64("133655283301234567", v));
    EXPECT_EQ(v, 133655283301234567);
    EXPECT_TRUE(adsi::parseInt64("9223372036854775807", v));
    EXPECT_EQ(v, INT64_MAX);
    EXPECT_TRUE(adsi::parseInt64("-9223372036854775808", v));
    EXPECT_EQ(v, INT64_MIN);
    // Rejected inputs: empty, a bare sign, one past INT64_MAX, trailing letters, a space on either
    // side, a plus sign, hex, and a twenty-digit overflow.
    for (const char* bad : {"", "-", "9223372036854775808", "12a", " 1", "1 ", "+1", "0x10", "99999999999999999999"}) {
        v = 42;
        EXPECT_FALSE(adsi::parseInt64(bad, v)) << bad;
        EXPECT_EQ(v, 42) << bad;
    }
    // Splits 0x01D0000000000000 into its halves: the low 32 bits are zero and the high 32 bits are
    // 0x01D00000. This is the same value the grid test uses for its low-half-zero logon.
    LARGE_INTEGER li;
    li.QuadPart = 0x01D0000000000000;
    EXPECT_EQ(li.LowPart, 0u);
    EXPECT_EQ(li.HighPart, 0x01D00000);
}

TEST(DirectoryValues, PathsAndBindNames)
{
    struct Case {
        std::u16string path;
        HRESULT hr;
        std::string host;
        int port;
        std::string dn;
    };
    // A host that is not a valid host name or address (a space, a leading hyphen, an empty label,
    // a DN, a non-ASCII letter, a bad IPv6 address) is reported as server down. A broken structure
    // (no host, a bad port, an unclosed bracket, a lower-case scheme) is E_ADS_BAD_PATHNAME.
    const HRESULT noServer = HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN);
    // The port defaults to 389, an escaped slash in the DN is unescaped (OU=A\/B becomes OU=A/B),
    // and the brackets around an IPv6 host are dropped.
    const Case cases[] = {
        {u"LDAP://sentaro.test", S_OK, "sentaro.test", 389, ""},
        {u"LDAP://127.0.0.1:636", S_OK, "127.0.0.1", 636, ""},
        {u"LDAP://dc1/OU=A\\/B,DC=x", S_OK, "dc1", 389, "OU=A/B,DC=x"},
        {u"LDAP://[::1]:3389/DC=x", S_OK, "::1", 3389, "DC=x"},
        {u"LDAP:// sentaro.test", noServer, "", 0, ""},
        {u"LDAP://sentaro.test ", noServer, "", 0, ""},
        {u"LDAP://sen taro", noServer, "", 0, ""},
        {u"LDAP://-x.test", noServer, "", 0, ""},
        {u"LDAP://a..b", noServer, "", 0, ""},
        {u"LDAP://DC=x,DC=y", noServer, "", 0, ""},
        {u"LDAP://h\u00E9", noServer, "", 0, ""},
        {u"LDAP://[::zz]", noServer, "", 0, ""},
        {u"LDAP://", E_ADS_BAD_PATHNAME, "", 0, ""},
        {u"LDAP://host:", E_ADS_BAD_PATHNAME, "", 0, ""},
        {u"LDAP://host:0", E_ADS_BAD_PATHNAME, "", 0, ""},
        {u"LDAP://host:65536", E_ADS_BAD_PATHNAME, "", 0, ""},
        {u"LDAP://host:38x", E_ADS_BAD_PATHNAME, "", 0, ""},
        {u"LDAP://[::1", E_ADS_BAD_PATHNAME, "", 0, ""},
        {u"ldap://host", E_ADS_BAD_PATHNAME, "", 0, ""},
    };
    for (const Case& c : cases) {
        adsi::LdapPath p;
        const HRESULT hr = adsi::parseLdapPath(c.path.c_str(), p);
        EXPECT_EQ(hr, c.hr) << adsi::toUtf8(c.path);
        // Host, port and DN are compared only when parsing succeeded.
        if (hr == S_OK) {
            EXPECT_EQ(p.host, c.host);
            EXPECT_EQ(p.port, c.port);
            EXPECT_EQ(p.dn, c.dn);
        }
    }
    adsi::LdapPath none;
    EXPECT_EQ(adsi::parseLdapPath(nullptr, none), E_ADS_BAD_PATHNAME);

    // A plain user name gets '@' and the base's DC parts joined with dots, keeping their case and
    // dropping spaces. A base without DC parts, or a name that already contains '@', a backslash
    // or a DN, is returned unchanged.
    EXPECT_EQ(adsi::bindName("reporter", "DC=sentaro,DC=test"), "reporter@sentaro.test");
    EXPECT_EQ(adsi::bindName("reporter", "dc=Corp, dc=Example,dc=com"), "reporter@Corp.Example.com");
    EXPECT_EQ(adsi::bindName("reporter", "OU=x,O=y"), "reporter");
    EXPECT_EQ(adsi::bindName("r@other.test", "DC=sentaro,DC=test"), "r@other.test");
    EXPECT_EQ(adsi::bindName("SENTARO\\r", "DC=sentaro,DC=test"), "SENTARO\\r");
    EXPECT_EQ(adsi::bindName("cn=r,dc=x", "DC=sentaro,DC=test"), "cn=r,dc=x");
}

} // namespace
