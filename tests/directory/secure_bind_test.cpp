// The bind to a domain controller whose certificate this machine cannot verify: Kerberos by
// host name, NTLM by address, both with a sealed SASL layer over plain LDAP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "DirectoryConnection.h"
#include "adsi/adsi.h"
#include "kdc_standin.h"
#include "support/ci.h"
#include "testdir.h"

using testdir::cs;
using testdir::env;
using testdir::EnvOverride;
using testdir::kerberosCases;
using testdir::kNoKdc;

namespace {

constexpr HRESULT kLogonFailure = MAKE_HRESULT_U(0x8007052Eu);
constexpr HRESULT kServerDown = MAKE_HRESULT_U(0x8007203Au);

class SecureBindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testdir::ready(why))
            GTEST_FAIL() << why;
        ASSERT_FALSE(env("KS_KRB5_CONFIG").empty()) << "the test directory predates its KDC";
        // The oracle verifies the certificate; the binds below must not be able to.
        m_oracle = testdir::oracle(dc() + ":" + env("KS_DC_PORT"), user() + "@" + env("KS_DNS_DOMAIN"), pass(),
                                   env("KS_BASE_DN"), true);
        ASSERT_EQ(m_oracle.status, 0);
        m_tmp = kstest::MakeTempDir("ks-securebind");
        ASSERT_FALSE(m_tmp.empty());
        m_userCache = m_tmp + "/user-ccache";
        m_ca.emplace("LDAPTLS_CACERT", "/etc/ssl/certs/ca-certificates.crt"); // no test CA in there
        m_krb5.emplace("KRB5_CONFIG", env("KS_KRB5_CONFIG"));
        m_ccache.emplace("KRB5CCNAME", "FILE:" + m_userCache);
    }
    void TearDown() override
    {
        m_ccache.reset();
        m_krb5.reset();
        m_ca.reset();
        if (!m_tmp.empty()) {
            unlink((m_tmp + "/krb5.conf").c_str());
            rmdir(m_tmp.c_str());
        }
    }

    static HRESULT bind(const std::string& domain, const std::string& user, const std::string& password)
    {
        CDirectoryConnection c;
        const HRESULT hr = c.ConnectDirectory(cs(domain), cs(user), cs(password));
        EXPECT_EQ(c.m_hResult, hr);
        if (hr != S_OK) {
            EXPECT_EQ(c.m_pContainer, nullptr);
        }
        if (c.m_pContainer)
            c.m_pContainer->Release();
        return hr;
    }

    // Bind and search as the sign-in and the report window do; the rows the grid got.
    int report(const std::string& domain, const std::string& user, const std::string& password)
    {
        testdir::ReportFixture app;
        EXPECT_EQ(app.m_directory.ConnectDirectory(cs(domain), cs(user), cs(password)), S_OK) << domain << " as " << user;
        if (app.m_directory.m_hResult != S_OK)
            return -1;
        EXPECT_EQ(FillLastLogonGrid(app.m_directory), S_ADS_NOMORE_ROWS);
        return app.grid.GetRowCount();
    }

    // A Kerberos configuration naming these KDCs for the test realm, in this order.
    std::string krb5Conf(const std::vector<std::string>& kdcs) const
    {
        const std::string conf = m_tmp + "/krb5.conf";
        std::ofstream out(conf);
        out << "[libdefaults]\n default_realm = " << env("KS_REALM")
            << "\n dns_lookup_kdc = false\n rdns = false\n dns_canonicalize_hostname = false\n"
            << " udp_preference_limit = 1\n[realms]\n " << env("KS_REALM") << " = {\n";
        for (const std::string& k : kdcs)
            out << "  kdc = " << k << "\n";
        out << " }\n";
        return conf;
    }

    static std::string dc() { return env("KS_DC_HOST"); }
    static std::string fqdn() { return env("KS_DC_FQDN"); }
    static std::string user() { return env("KS_USER"); }
    static std::string pass() { return env("KS_USER_PASS"); }

    testdir::OracleResult m_oracle;
    std::string m_tmp, m_userCache;
    std::optional<EnvOverride> m_ca, m_krb5, m_ccache;
};

TEST_F(SecureBindTest, KerberosByNameAndNtlmByAddressFillTheWholeReport)
{
    struct Case {
        std::string what, domain, user;
    };
    const Case cases[] = {
        {"NTLM, DOMAIN\\user", dc(), env("KS_DOMAIN") + "\\" + user()},
        {"NTLM, user@domain", dc(), user() + "@" + env("KS_DNS_DOMAIN")},
        {"NTLM, bare name", dc(), user()},
        {"Kerberos, user@REALM", fqdn(), user() + "@" + env("KS_REALM")},
        {"Kerberos, DOMAIN\\user", fqdn(), env("KS_DOMAIN") + "\\" + user()},
        {"Kerberos, bare name", fqdn(), user()},
        {"Kerberos with no service name for the host falls back to NTLM", "localhost", user()},
    };
    const bool kdc = kerberosCases();
    for (const Case& c : cases) {
        if (kdc || c.what.rfind("Kerberos", 0) != 0) {
            EXPECT_EQ(report(c.domain, c.user, pass()), static_cast<int>(m_oracle.entries.size())) << c.what;
        }
    }
    // The tickets lived in the process only.
    struct stat st{};
    EXPECT_NE(stat(m_userCache.c_str(), &st), 0) << "the user's ticket cache was written";
    if (!kdc)
        GTEST_SKIP() << kNoKdc;
}

TEST_F(SecureBindTest, NeitherPasswordNorDataCrossTheNetworkInClear)
{
    const std::string password = pass();
    const std::u16string wide = testdir::u16(password);
    const std::string utf16le(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    const std::string startTlsOid = "1.3.6.1.4.1.1466.20037";
    struct Case {
        std::string what, host, mechanism;
    };
    const Case cases[] = {{"NTLM", "127.0.0.1", "GSS-SPNEGO"}, {"Kerberos", fqdn(), "GSSAPI"}};
    const bool kdc = kerberosCases();
    for (const Case& c : cases) {
        if (!kdc && c.host == fqdn())
            continue;
        testdir::RecordingProxy proxy(std::atoi(env("KS_DC_PORT").c_str()));
        EXPECT_EQ(report(c.host + ":" + std::to_string(proxy.port()), user(), password),
                  static_cast<int>(m_oracle.entries.size()))
            << c.what;
        const std::string bytes = proxy.recorded();
        EXPECT_NE(bytes.find(startTlsOid), std::string::npos) << c.what << ": TLS was not tried first";
        EXPECT_NE(bytes.find(c.mechanism), std::string::npos) << c.what << ": no SASL bind passed the proxy";
        EXPECT_EQ(bytes.find(password), std::string::npos) << c.what;
        EXPECT_EQ(bytes.find(utf16le), std::string::npos) << c.what;
        // The search and its answers are sealed too.
        EXPECT_EQ(bytes.find("lastLogon"), std::string::npos) << c.what;
        EXPECT_EQ(bytes.find("Alice Anders"), std::string::npos) << c.what;
    }
    if (!kdc)
        GTEST_SKIP() << kNoKdc;
}

TEST_F(SecureBindTest, TrustStoreThatCannotBeReadIsACertificateThatDoesNotVerify)
{
    // As on a machine with no trust store at all: TLS cannot even begin to verify.
    const std::string empty = m_tmp + "/empty.pem";
    std::ofstream(empty).close();
    const std::string password = pass();
    const std::string caFiles[] = {m_tmp + "/missing.pem", m_tmp, empty};
    for (const std::string& ca : caFiles) {
        EnvOverride store("LDAPTLS_CACERT", ca);
        testdir::RecordingProxy proxy(std::atoi(env("KS_DC_PORT").c_str()));
        EXPECT_EQ(report("127.0.0.1:" + std::to_string(proxy.port()), user(), password),
                  static_cast<int>(m_oracle.entries.size()))
            << ca;
        const std::string bytes = proxy.recorded();
        EXPECT_NE(bytes.find("GSS-SPNEGO"), std::string::npos) << ca << ": no NTLM bind passed the proxy";
        EXPECT_EQ(bytes.find(password), std::string::npos) << ca;
        EXPECT_EQ(bind(dc() + ":" + env("KS_DC_LDAPS_PORT"), user(), password), kServerDown) << ca;
        EXPECT_NE(bind(dc() + ":" + env("KS_SLAPD_PORT"), env("KS_SLAPD_BIND_DN"), env("KS_SLAPD_BIND_PASS")), S_OK)
            << ca;
    }
    unlink(empty.c_str());
}

TEST_F(SecureBindTest, KdcsAreAskedInTurn)
{
    if (!kerberosCases())
        GTEST_SKIP() << kNoKdc;
    // One that refuses the connection, one that takes it and never answers: the realm's next
    // KDC still gets its turn within the sign-in's time, service ticket included. The next KDC is
    // a relay of its own in each case, since the KDC that answered is asked first the next time.
    // A bind after a refusal costs what a bind costs here (the process's first one more, and
    // all of them more, and unevenly, under the sanitizers); the silent KDC may add no more than
    // the sign-in's 15 s to up to twice that.
    testdir::SilentListener silent(std::chrono::seconds(15));
    const std::string refused = "127.0.0.1:1", quiet = "127.0.0.1:" + std::to_string(silent.port());
    auto bindAfter = [&](const std::string& first) {
        testdir::KdcStandIn next(testdir::KdcStandIn::Answer::Relay);
        EnvOverride krb5("KRB5_CONFIG", krb5Conf({first, next.address()}));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(bind(fqdn(), user(), pass()), S_OK) << first;
        EXPECT_EQ(next.tgsRequests(), 1) << first;
        return std::chrono::steady_clock::now() - start;
    };
    bindAfter(refused);
    const auto plain = bindAfter(refused);
    EXPECT_LT(bindAfter(quiet), 2 * plain + std::chrono::seconds(15 + 2));
    // Timed at the KDC too: our share of the 15 s, never the library's own wait.
    const auto held = silent.held();
    EXPECT_FALSE(held.empty()) << "the sign-in never asked the silent KDC";
    for (const auto& h : held)
        EXPECT_LT(h, std::chrono::seconds(15)) << "the sign-in waited " << h.count() << " ms on it";
}

TEST_F(SecureBindTest, RefusedCredentialsAndAnUnreachableKdcFailCleanly)
{
    struct Case {
        std::string what, domain, user, password;
        HRESULT expected;
    };
    const Case cases[] = {
        {"NTLM, wrong password", dc(), user(), pass() + "x", kLogonFailure},
        {"NTLM, unknown user", dc(), "nobody.here", pass(), kLogonFailure},
        {"Kerberos, wrong password", fqdn(), user(), pass() + "x", kLogonFailure},
        {"Kerberos, unknown user", fqdn(), "nobody.here", pass(), kLogonFailure},
        {"a DN names no account to Kerberos or NTLM", dc(), "CN=" + user() + ",CN=Users," + env("KS_BASE_DN"),
         pass(), kServerDown},
        {"directory that takes neither", dc() + ":" + env("KS_SLAPD_PORT"), "reader", env("KS_SLAPD_BIND_PASS"), 0},
    };
    const bool kdc = kerberosCases();
    for (const Case& c : cases) {
        if (!kdc && c.domain == fqdn())
            continue;
        const HRESULT hr = bind(c.domain, c.user, c.password);
        EXPECT_NE(hr, S_OK) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(hr, c.expected) << c.what;
        }
    }

    // A KDC that takes the connection and never answers: the Kerberos library alone would
    // wait much longer than the sign-in may. Against one that refuses the connection, the same
    // failure costs what the rest of a bind costs here.
    auto failedBind = [&](const std::string& kdc) {
        EnvOverride krb5("KRB5_CONFIG", krb5Conf({kdc}));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(bind(fqdn(), user(), pass()), kServerDown) << kdc;
        return std::chrono::steady_clock::now() - start;
    };
    testdir::SilentListener silent(std::chrono::seconds(15 + 2));
    const auto plain = failedBind("127.0.0.1:1"); // not the process's first bind
    // The layer waits 15 s for the KDCs; a lost deadline shows here, not as ctest's time limit.
    EXPECT_LT(failedBind("127.0.0.1:" + std::to_string(silent.port())), 2 * plain + std::chrono::seconds(15 + 2));
    const auto held = silent.held();
    EXPECT_FALSE(held.empty()) << "the sign-in never asked the silent KDC";
    for (const auto& h : held)
        EXPECT_LT(h, std::chrono::seconds(15 + 2)) << "the sign-in waited " << h.count() << " ms on it";
    if (!kdc)
        GTEST_SKIP() << kNoKdc;
}

} // namespace
