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
// The sign-in's wait for its KDCs, and the margin on top of it and what the rest of a bind costs.
// That cost is measured in the same run, and may double between binds (the sanitizers on a
// loaded machine make it several seconds, and uneven).
constexpr auto kBound = std::chrono::seconds(15);
constexpr auto kMargin = std::chrono::seconds(2);
// A KDC that refuses the connection: the bind fails at once, after everything else a bind does.
const std::string kRefusing = "127.0.0.1:1";

class KdcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testdir::ready(why))
            GTEST_FAIL() << why;
        if (!testdir::kerberosCases())
            GTEST_SKIP() << testdir::kNoKdc;
        m_tmp = kstest::MakeTempDir("ks-kdc");
        ASSERT_FALSE(m_tmp.empty());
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
    // The first KDC listed turns the first ticket's request away, so ours asks the second for
    // both tickets; the Kerberos library's own transport would ask the first for the service
    // ticket. The second, once it answered the service ticket's request, never answers again: a
    // SASL bind that went to a KDC for a ticket of its own would find the first or hang here.
    KdcStandIn first(Answer::Unavailable, Answer::Relay);
    KdcStandIn second(Answer::Relay);
    second.silentAfterFirstTgs();
    kdcs({first.address(), second.address()});
    const Bind b = bind();
    EXPECT_EQ(b.hr, S_OK);
    EXPECT_FALSE(b.ntlm) << "the bind fell back to NTLM";
    EXPECT_EQ(second.tgsRequests(), 1);
    EXPECT_EQ(first.tgsRequests(), 0) << "the service ticket came through the library's transport";
    EXPECT_EQ(second.connectionsWhileSilent(), 0) << "a KDC was asked during the SASL bind";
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
    // What a bind costs here without a KDC to wait for (more under the sanitizers, and more for
    // the process's first bind).
    kdcs({kRefusing});
    bind();
    const Bind plain = bind();
    EXPECT_EQ(plain.hr, kServerDown);
    std::printf("refused at once: %.2f s\n", seconds(plain.took));
    for (const Case& c : cases) {
        KdcStandIn kdc(c.as, c.tgs);
        kdcs({kdc.address()});
        const Bind b = bind();
        EXPECT_EQ(b.hr, kServerDown) << c.what;
        EXPECT_LT(b.took, 2 * plain.took + kBound + kMargin) << c.what;
        std::printf("%s: %.2f s\n", c.what.c_str(), seconds(b.took));
    }
}

TEST_F(KdcTest, KdcErrorNotAboutTheCredentialsGivesTheNextKdcItsTurn)
{
    KdcStandIn unavailable(Answer::Unavailable, Answer::Unavailable);
    kdcs({unavailable.address(), "127.0.0.1"});
    const Bind b = bind();
    EXPECT_EQ(b.hr, S_OK);
    EXPECT_FALSE(b.ntlm) << "the bind fell back to NTLM";
    EXPECT_GE(unavailable.asRequests(), 1);

    // A realm where every KDC says so is as good as down: nothing about the password, and each
    // KDC asked once.
    KdcStandIn alsoUnavailable(Answer::Unavailable, Answer::Unavailable);
    const int before = unavailable.asRequests();
    kdcs({unavailable.address(), alsoUnavailable.address()});
    const Bind none = bind();
    EXPECT_EQ(none.hr, kServerDown);
    EXPECT_EQ(unavailable.asRequests(), before + 1);
    EXPECT_EQ(alsoUnavailable.asRequests(), 1);
}

TEST_F(KdcTest, TheKdcThatAnsweredIsAskedFirstNextTime)
{
    KdcStandIn silent(Answer::Silence, Answer::Silence);
    KdcStandIn real(Answer::Relay);
    kdcs({silent.address(), real.address()});
    const Bind first = bind();
    EXPECT_EQ(first.hr, S_OK);
    // The first ticket waited for the silent KDC once; the service ticket went to the KDC that
    // had answered.
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(real.tgsRequests(), 1);
    const Bind second = bind();
    EXPECT_EQ(second.hr, S_OK);
    EXPECT_EQ(silent.connections(), 1) << "the silent KDC was asked first again";
    EXPECT_EQ(real.tgsRequests(), 2);
    std::printf("first bind %.2f s, second %.2f s\n", seconds(first.took), seconds(second.took));
}

} // namespace
