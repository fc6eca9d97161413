// The bind against the local Samba domain controller and the slapd instances.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>

#include "DirectoryConnection.h"
#include "adsi/adsi.h"
#include "testdir.h"

using testdir::cs;
using testdir::env;

namespace {

// These are the exact codes expected. Here kServerDown is what every unreachable or unusable
// server gives: no listener, no TLS, an unverified certificate and a silent host.
constexpr HRESULT kLogonFailure = MAKE_HRESULT_U(0x8007052Eu);
constexpr HRESULT kServerDown = MAKE_HRESULT_U(0x8007203Au);

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // Each test fails, rather than being skipped, when the directory is not ready, with
        // testdir's reason as the message.
        if (!testdir::ready(why))
            GTEST_FAIL() << why;
    }

    // One bind; whatever it gave is released again.
    static HRESULT bind(const CString& domain, const CString& user, const CString& password)
    {
        // Every bind checks the connection's invariants. m_hResult holds the returned code, and a
        // container exists exactly when the code is S_OK, so a failed bind leaves nothing to
        // release.
        CDirectoryConnection c;
        const HRESULT hr = c.ConnectDirectory(domain, user, password);
        EXPECT_EQ(c.m_hResult, hr);
        if (hr == S_OK) {
            EXPECT_NE(c.m_pContainer, nullptr);
        } else {
            EXPECT_EQ(c.m_pContainer, nullptr);
        }
        if (c.m_pContainer)
            c.m_pContainer->Release();
        return hr;
    }
    static HRESULT bind(const std::string& domain, const std::string& user, const std::string& password)
    {
        return bind(cs(domain), cs(user), cs(password));
    }

    static std::string dc() { return env("KS_DC_HOST"); }
    static std::string user() { return env("KS_USER"); }
    static std::string pass() { return env("KS_USER_PASS"); }
};

// The result must be S_OK exactly; any other success code fails the case.
TEST_F(ConnectTest, GoodCredentialsInEveryFormGiveExactlyZero)
{
    struct Case {
        std::string domain, user, password;
    };
    const Case cases[] = {
        {dc(), user() + "@" + env("KS_REALM"), pass()},
        {dc(), user() + "@" + env("KS_DNS_DOMAIN"), pass()},
        {dc(), env("KS_DOMAIN") + "\\" + user(), pass()},
        {dc(), user(), pass()}, // bare name: the DNS domain comes from the directory
        {dc(), "CN=" + user() + ",CN=Users," + env("KS_BASE_DN"), pass()},
        {dc(), env("KS_ADMIN_USER"), env("KS_ADMIN_PASS")},
        {dc() + ":" + env("KS_DC_LDAPS_PORT"), user(), pass()},                     // LDAPS
        {dc() + "/CN=Users," + env("KS_BASE_DN"), user(), pass()},                  // a DN in the path
        {dc() + ":" + env("KS_SLAPD_PORT"), env("KS_SLAPD_BIND_DN"), env("KS_SLAPD_BIND_PASS")}, // OpenLDAP
    };
    // The failure message names the domain and user, never the password.
    for (const Case& c : cases)
        EXPECT_EQ(bind(c.domain, c.user, c.password), S_OK) << c.domain << " as " << c.user;
}

TEST_F(ConnectTest, BadBindsGiveNonZero)
{
    struct Case {
        std::string what, domain, user, password;
        HRESULT expected; // 0: any non-zero
    };
    // Blanks around the host are not trimmed, so a padded host must fail, with any code.
    const Case cases[] = {
        {"wrong password", dc(), user(), pass() + "x", kLogonFailure},
        {"wrong password, DOMAIN\\user", dc(), env("KS_DOMAIN") + "\\" + user(), "Wrong!Pass1", kLogonFailure},
        {"unknown user", dc(), "nobody.here", pass(), kLogonFailure},
        {"empty password is no anonymous bind", dc(), user(), "", kLogonFailure},
        {"leading blank", " " + dc(), user(), pass(), 0},
        {"trailing blank", dc() + " ", user(), pass(), 0},
        {"nothing listens", dc() + ":1", user(), pass(), kServerDown},
        {"directory without TLS", dc() + ":" + env("KS_SLAPD_NOTLS_PORT"), env("KS_SLAPD_BIND_DN"),
         env("KS_SLAPD_BIND_PASS"), kServerDown},
        {"object that does not exist", dc() + "/OU=Nowhere," + env("KS_BASE_DN"), user(), pass(), 0},
        {"bare name where no domain name is known", dc() + ":" + env("KS_SLAPD_PORT"), "reader",
         env("KS_SLAPD_BIND_PASS"), 0},
    };
    for (const Case& c : cases) {
        const HRESULT hr = bind(c.domain, c.user, c.password);
        EXPECT_NE(hr, S_OK) << c.what;
        // Cases whose code depends on where the attempt stops only require a failure.
        if (c.expected != 0) {
            EXPECT_EQ(hr, c.expected) << c.what;
        }
    }
}

TEST_F(ConnectTest, CertificateThatDoesNotVerifyGetsNoPassword)
{
    // The system's trust store does not hold the test CA. Over LDAPS that ends the bind; on
    // port 389 the DC still takes NTLM or Kerberos over plain LDAP (secure_bind_test), slapd
    // takes neither.
    const std::string ca = env("LDAPTLS_CACERT");
    // The system bundle, which lacks the test CA, replaces the CA file for the next three binds.
    setenv("LDAPTLS_CACERT", "/etc/ssl/certs/ca-certificates.crt", 1);
    EXPECT_EQ(bind(dc() + ":" + env("KS_DC_LDAPS_PORT"), user(), pass()), kServerDown);
    EXPECT_NE(bind(dc() + ":" + env("KS_SLAPD_PORT"), env("KS_SLAPD_BIND_DN"), env("KS_SLAPD_BIND_PASS")), S_OK);
    EXPECT_NE(bind(dc() + ":" + env("KS_SLAPD_PORT"), "reader", env("KS_SLAPD_BIND_PASS")), S_OK);
    // EXPECT rather than ASSERT above keeps this restore reachable, so later tests get the test CA
    // back. The final bind must then succeed.
    setenv("LDAPTLS_CACERT", ca.c_str(), 1);
    EXPECT_EQ(bind(dc(), user(), pass()), S_OK) << "each connection builds its own TLS context";
}

TEST_F(ConnectTest, PasswordNeverCrossesTheNetworkInClear)
{
    const std::string password = pass();
    // The password is searched for as its own bytes and as UTF-16LE, so a clear bind in either
    // encoding would be caught.
    const std::u16string wide = testdir::u16(password);
    const std::string utf16le(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    const std::string startTlsOid = "1.3.6.1.4.1.1466.20037";
    {
        testdir::RecordingProxy proxy(std::atoi(env("KS_DC_PORT").c_str()));
        // ASSERT stops the byte checks from running on a bind that never happened.
        ASSERT_EQ(bind("127.0.0.1:" + std::to_string(proxy.port()), user(), password), S_OK);
        const std::string bytes = proxy.recorded();
        // The StartTLS request in the recording shows the traffic went through the proxy and asked
        // for TLS.
        EXPECT_NE(bytes.find(startTlsOid), std::string::npos) << "the bind did not pass the proxy";
        EXPECT_EQ(bytes.find(password), std::string::npos);
        EXPECT_EQ(bytes.find(utf16le), std::string::npos);
    }
    {
        // A server without TLS gets no bind at all: no fall-back to clear text.
        testdir::RecordingProxy proxy(std::atoi(env("KS_SLAPD_NOTLS_PORT").c_str()));
        const std::string slapdPass = env("KS_SLAPD_BIND_PASS");
        EXPECT_NE(bind("127.0.0.1:" + std::to_string(proxy.port()), env("KS_SLAPD_BIND_DN"), slapdPass), S_OK);
        const std::string bytes = proxy.recorded();
        // TLS was asked for, yet the password never followed.
        EXPECT_NE(bytes.find(startTlsOid), std::string::npos);
        EXPECT_EQ(bytes.find(slapdPass), std::string::npos);

        // The recorder does see a clear-text bind when one is made.
        std::string out;
        // A simple bind (-x) over plain LDAP reads only the root entry and asks for no attributes
        // (1.1). Its password must then appear in the recording.
        testdir::run({"ldapsearch", "-x", "-H", "ldap://127.0.0.1:" + std::to_string(proxy.port()), "-D",
                      env("KS_SLAPD_BIND_DN"), "-w", slapdPass, "-s", "base", "-b", "", "1.1"},
                     out);
        EXPECT_NE(proxy.recorded().find(slapdPass), std::string::npos);
    }
}

TEST_F(ConnectTest, SilentHostEndsWithinTheTimeout)
{
    // The layer waits 15 s for an answer, and gets 2 s to wake up and hang up. Timed where the
    // waiting happens, so a loaded machine slowing the rest of the sign-in does not count; a lost
    // timeout shows here (the listener hangs up), not as ctest's time limit.
    const std::chrono::seconds patience(15 + 2);
    // A connection still open after patience is hung up by the listener. Its held time then
    // reaches 17 s and fails EXPECT_LT.
    testdir::SilentListener silent(patience);
    EXPECT_EQ(bind("127.0.0.1:" + std::to_string(silent.port()), user(), pass()), kServerDown);
    const auto held = silent.held();
    // An empty list means the bind gave up before connecting, which would hide a lost timeout.
    EXPECT_FALSE(held.empty()) << "the sign-in never reached the silent host";
    for (const auto& h : held)
        EXPECT_LT(h, patience) << "the sign-in waited " << h.count() << " ms on it";
}

TEST_F(ConnectTest, AnythingTypedEndsInAResultWithoutCrashing)
{
    // A lone high surrogate is invalid UTF-16. It leads the password case that adds an emoji after
    // it.
    const std::u16string loneSurrogate(1, u'\xD800');
    struct Case {
        CString domain, user, password;
    };
    const CString host = cs(dc());
    // These cases cover: empty and blank hosts; empty, out-of-range and doubled ports; malformed
    // paths; non-ASCII text and a tab; a scheme prefix; 5000-unit hosts and users; a 100000-unit
    // password; and filter syntax. Each must end in a failure code.
    const Case cases[] = {
        {u"", cs(user()), cs(pass())},
        {u" ", cs(user()), cs(pass())},
        {host + u":", cs(user()), cs(pass())},
        {host + u":99999", cs(user()), cs(pass())},
        {host + u":389:389", cs(user()), cs(pass())},
        {host + u"//", cs(user()), cs(pass())},
        {host + u"/not a dn", cs(user()), cs(pass())},
        {host + u"/DC=\u00E9\U0001F600", cs(user()), cs(pass())},
        {u"[::1", cs(user()), cs(pass())},
        {u"\U0001F600", cs(user()), cs(pass())},
        {u"a\tb", cs(user()), cs(pass())},
        {u"LDAP://" + host, cs(user()), cs(pass())},
        {CString(u'x', 5000), cs(user()), cs(pass())},
        {host, u"@", cs(pass())},
        {host, u"\\", cs(pass())},
        {host, u"=", cs(pass())},
        {host, u" ", cs(pass())},
        {host, CString(u'u', 5000), cs(pass())},
        {host, cs(user()), CString(loneSurrogate.c_str()) + u"\U0001F600"},
        {host, cs(user()), CString(u'p', 100000)},
        {host, u"(cn=*)", u")(|(x=*"},
    };
    // The index names the case, since the inputs themselves may be unprintable or huge.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(bind(cases[i].domain, cases[i].user, cases[i].password), S_OK) << "case " << i;
}

} // namespace
