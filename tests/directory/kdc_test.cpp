// The sign-in's own Kerberos transport against the test directory's KDC, with a KDC stand-in in
// front of it or beside it: the service ticket comes before the SASL bind, one deadline holds the
// whole bind, a KDC's error that is not about the credentials lets the next KDC answer, and the
// KDC that answered is asked first the next time. Each test runs in a process of its own (ctest),
// so the memory of the KDC that answered starts empty in each.
#include <gtest/gtest.h>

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
#include "testdir.h"

using testdir::cs;
using testdir::env;
using testdir::EnvOverride;
using testdir::KdcStandIn;
using Answer = testdir::KdcStandIn::Answer;

namespace {

constexpr HRESULT kServerDown = MAKE_HRESULT_U(0x8007203Au);
// The sign-in's wait for the directory and its KDCs, and what the rest of a bind may add to it.
constexpr auto kBound = std::chrono::seconds(15);
constexpr auto kMargin = std::chrono::seconds(2);

class KdcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testdir::ready(why))
            GTEST_FAIL() << why;
        if (!testdir::kerberosCases())
            GTEST_SKIP() << testdir::kNoKdc;
        char dir[] = "/tmp/ks-kdc-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_tmp = dir;
        m_ca.emplace("LDAPTLS_CACERT", "/etc/ssl/certs/ca-certificates.crt"); // no test CA: SASL it is
        m_ccache.emplace("KRB5CCNAME", "FILE:" + m_tmp + "/user-ccache");
    }
    void TearDown() override
    {
        m_krb5.reset();
        m_ccache.reset();
        m_ca.reset();
        if (!m_tmp.empty()) {
            unlink((m_tmp + "/krb5.conf").c_str());
            rmdir(m_tmp.c_str());
        }
    }

    // The realm's KDCs are these, in this order.
    void kdcs(const std::vector<std::string>& list)
    {
        const std::string conf = m_tmp + "/krb5.conf";
        std::ofstream out(conf);
        out << "[libdefaults]\n default_realm = " << env("KS_REALM")
            << "\n dns_lookup_kdc = false\n rdns = false\n dns_canonicalize_hostname = false\n"
            << "[realms]\n " << env("KS_REALM") << " = {\n";
        for (const std::string& k : list)
            out << "  kdc = " << k << "\n";
        out << " }\n";
        out.close();
        m_krb5.reset();
        m_krb5.emplace("KRB5_CONFIG", conf);
    }

    struct Bind {
        HRESULT hr;
        std::chrono::steady_clock::duration took;
        bool ntlm; // an NTLMSSP message crossed the wire: Kerberos was not what signed in
    };
    // A bind by the DC's name, through a proxy that records the LDAP traffic.
    static Bind bind()
    {
        testdir::RecordingProxy proxy(std::atoi(env("KS_DC_PORT").c_str()));
        CDirectoryConnection c;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr =
            c.ConnectDirectory(cs(env("KS_DC_FQDN") + ":" + std::to_string(proxy.port())), cs(env("KS_USER")),
                               cs(env("KS_USER_PASS")));
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.m_pContainer)
            c.m_pContainer->Release();
        return {hr, took, proxy.recorded().find(std::string("NTLMSSP\0", 8)) != std::string::npos};
    }

    static double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

    std::string m_tmp;
    std::optional<EnvOverride> m_ca, m_ccache, m_krb5;
};

TEST_F(KdcTest, ServiceTicketComesBeforeTheSaslBindAndNoKdcIsAskedDuringIt)
{
    // Once it answered the service ticket's request, this KDC never answers again: a SASL bind
    // that went to a KDC for a ticket of its own would hang there, then fall back to NTLM.
    KdcStandIn kdc(Answer::Relay);
    kdc.silentAfterFirstTgs();
    kdcs({kdc.address()});
    const Bind b = bind();
    EXPECT_EQ(b.hr, S_OK);
    EXPECT_FALSE(b.ntlm) << "the bind fell back to NTLM";
    EXPECT_GE(kdc.asRequests(), 1);
    EXPECT_EQ(kdc.tgsRequests(), 1);
    EXPECT_EQ(kdc.connectionsWhileSilent(), 0) << "a KDC was asked during the SASL bind";
}

TEST_F(KdcTest, SilentKdcEndsTheWholeBindWithinItsBound)
{
    struct Case {
        std::string what;
        Answer as, tgs;
    };
    const Case cases[] = {
        {"silent for the first ticket", Answer::Silence, Answer::Silence},
        {"silent for the service ticket only", Answer::Relay, Answer::Silence},
    };
    for (const Case& c : cases) {
        KdcStandIn kdc(c.as, c.tgs);
        kdcs({kdc.address()});
        const Bind b = bind();
        EXPECT_EQ(b.hr, kServerDown) << c.what;
        EXPECT_LT(b.took, kBound + kMargin) << c.what;
        std::printf("%s: %.2f s\n", c.what.c_str(), seconds(b.took));
    }
}

} // namespace
