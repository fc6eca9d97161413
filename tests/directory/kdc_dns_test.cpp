// Signing on by the DC's name on a machine whose Kerberos configuration names no KDC: the realm's
// KDCs come from DNS (_kerberos._tcp SRV records) as on a machine that has only the domain's name
// servers. The test directory's dnsmasq servers publish the domain's records; each case binds a
// resolv.conf naming one of them over /etc/resolv.conf in this process's own mount namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "DirectoryConnection.h"
#include "adsi/adsi.h"
#include "support/bytes.h"
#include "testdir.h"

using testdir::cs;
using testdir::env;

namespace {

using Clock = std::chrono::steady_clock;

// The layer gives the KDC this long before the bind goes on without it.
constexpr auto kSignInBound = std::chrono::seconds(15);
constexpr auto kMargin = std::chrono::seconds(5);

// Kerberos 5's mechanism OID as it opens the GSSAPI token of a bind (RFC 4121).
const std::string kKrb5MechOid("\x06\x09\x2a\x86\x48\x86\xf7\x12\x01\x02\x02", 11);
const std::string kNtlmSignature("NTLMSSP\0", 8);

// The DC's LDAP service as a ticket names it: "ldap" and the host, each a DER GeneralString
// (tag 0x1b), as only a Kerberos ticket or authenticator carries them (RFC 4120 PrincipalName).
std::string ldapServiceInTicket(const std::string& host)
{
    return std::string("\x1b\x04ldap", 6) + '\x1b' + static_cast<char>(host.size()) + host;
}

sockaddr_in address(const std::string& ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

bool tcpAnswers(const std::string& ip, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in a = address(ip, port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Whether the cases can run here; under CI they must, so what is missing fails there.
bool dnsCases(std::string& why)
{
    if (!testdir::privateMounts(why))
        why = "no mount namespace of this process's own to bind resolv.conf in (" + why + ")";
    else if (!tcpAnswers("127.0.0.1", 88))
        why = "no KDC on 127.0.0.1:88";
    else if (!tcpAnswers(env("KS_DNS_DC_ADDR"), 53) || !tcpAnswers(env("KS_DNS_MANY_ADDR"), 53))
        why = "the test name servers do not answer (scripts/test-directory start starts them)";
    else
        return true;
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true")
        ADD_FAILURE() << why;
    return false;
}

// Whether this process's resolver finds the name (files, then the name server resolv.conf names).
bool resolves(const std::string& name, std::string* ip = nullptr)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return false;
    if (ip) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
        *ip = text;
    }
    freeaddrinfo(found);
    return true;
}

// A name server that takes every question and never answers, as one that hangs does. The test
// directory's servers are shared by the tests running beside this one, so none of them can be
// made to hang for this case alone. The kernel queues the datagrams and connections.
class SilentNameServer {
public:
    explicit SilentNameServer(const std::string& ip)
    {
        const sockaddr_in a = address(ip, 53);
        m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_ok = m_udp >= 0 && m_tcp >= 0 && bind(m_udp, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
               bind(m_tcp, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && listen(m_tcp, 16) == 0;
    }
    ~SilentNameServer()
    {
        if (m_udp >= 0)
            close(m_udp);
        if (m_tcp >= 0)
            close(m_tcp);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_udp = -1, m_tcp = -1;
    bool m_ok = false;
};

class KdcDnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testdir::ready(why))
            GTEST_FAIL() << why;
        ASSERT_FALSE(env("KS_KRB5_DNS_CONFIG").empty()) << "the test directory predates its name servers";
        if (!dnsCases(why))
            GTEST_SKIP() << why;
        m_oracle = testdir::oracle(env("KS_DC_HOST") + ":" + env("KS_DC_PORT"), user() + "@" + env("KS_DNS_DOMAIN"),
                                   env("KS_USER_PASS"), env("KS_BASE_DN"), true);
        ASSERT_EQ(m_oracle.status, 0);
        m_tmp = kstest::MakeTempDir("ks-kdcdns");
        ASSERT_FALSE(m_tmp.empty());
        // No certificate verifies, so the bind takes the SASL way; the realm's KDC only from DNS.
        m_ca.emplace("LDAPTLS_CACERT", "/etc/ssl/certs/ca-certificates.crt");
        m_krb5.emplace("KRB5_CONFIG", env("KS_KRB5_DNS_CONFIG"));
        m_ccache.emplace("KRB5CCNAME", "FILE:" + m_tmp + "/user-ccache");
    }
    void TearDown() override
    {
        m_ccache.reset();
        m_krb5.reset();
        m_ca.reset();
        if (!m_tmp.empty()) {
            unlink((m_tmp + "/resolv-silent.conf").c_str());
            rmdir(m_tmp.c_str());
        }
    }

    struct Bind {
        HRESULT hr = E_FAIL;
        Clock::duration took{};
        int rows = -1;
        std::string bytes; // what crossed the wire, both ways
    };
    // Signs on to the host through a recording relay in front of the DC, as the sign-in dialog
    // does, and fills the report as its window does.
    Bind bindThroughProxy(const std::string& host) const
    {
        testdir::RecordingProxy proxy(std::atoi(env("KS_DC_PORT").c_str()));
        testdir::ReportFixture app;
        Bind b;
        const auto start = Clock::now();
        b.hr = app.m_directory.ConnectDirectory(cs(host + ":" + std::to_string(proxy.port())), cs(user()),
                                                cs(env("KS_USER_PASS")));
        b.took = Clock::now() - start;
        if (b.hr == S_OK) {
            EXPECT_EQ(FillLastLogonGrid(app.m_directory), S_ADS_NOMORE_ROWS);
            b.rows = app.grid.GetRowCount();
        }
        b.bytes = proxy.recorded();
        return b;
    }

    static std::string fqdn() { return env("KS_DC_FQDN"); }
    static std::string user() { return env("KS_USER"); }

    testdir::OracleResult m_oracle;
    std::string m_tmp;
    std::optional<testdir::EnvOverride> m_ca, m_krb5, m_ccache;
};

TEST_F(KdcDnsTest, KerberosWithTheKdcFromSrvRecordsNtlmWithoutThem)
{
    const std::string silentIp = "127.0.0.156";
    SilentNameServer silent(silentIp);
    ASSERT_TRUE(silent.ok()) << silentIp << ":53 is taken";
    const std::string silentConf = m_tmp + "/resolv-silent.conf";
    std::ofstream(silentConf) << "nameserver " << silentIp << "\n";

    // One of the KDCs that only the large answer's server knows, and where it points.
    const std::string spare = "spare-kdc-001-of-the-sentaro-test-domain." + env("KS_DNS_DOMAIN");
    enum class Spare { NotAsked, Unknown, Known };
    struct Case {
        std::string what, resolvConf;
        bool kerberos;
        Spare spare;
    };
    const Case cases[] = {
        {"the domain's own answer: the DC alone", env("KS_RESOLV_DC"), true, Spare::Unknown},
        {"the DC after " + env("KS_DNS_EXTRA_KDCS") + " KDCs that do not answer: over 4 KiB, over TCP",
         env("KS_RESOLV_MANY"), true, Spare::Known},
        {"no name server at the address resolv.conf names", env("KS_RESOLV_NONE"), false, Spare::Unknown},
        {"a name server that never answers", silentConf, false, Spare::NotAsked},
    };
    ASSERT_LT(fqdn().size(), 128u); // one length byte in the ticket's DER
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testdir::ResolvConf resolv(c.resolvConf);
        ASSERT_TRUE(resolv.bound()) << resolv.error();
        // This process's resolver reads the bound file, not the one it read before.
        if (c.spare != Spare::NotAsked) {
            std::string ip;
            EXPECT_EQ(resolves(spare, &ip), c.spare == Spare::Known);
            if (c.spare == Spare::Known) {
                EXPECT_EQ(ip, "127.0.2.1");
            }
        }

        // Without a KDC the bind waits for DNS at most the sign-in's bound, then goes the NTLM way:
        // that way's own time, as this machine takes it now (loaded, or under a sanitizer), comes
        // from the same bind by address, which looks for no KDC at all.
        Clock::duration bound = kSignInBound + kMargin;
        if (!c.kerberos) {
            const Bind byAddress = bindThroughProxy(env("KS_DC_HOST"));
            EXPECT_EQ(byAddress.hr, S_OK);
            bound += byAddress.took;
        }
        const Bind b = bindThroughProxy(fqdn());
        EXPECT_EQ(b.hr, S_OK);
        EXPECT_LT(b.took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(b.took).count() << " ms";
        EXPECT_EQ(b.rows, static_cast<int>(m_oracle.entries.size()));

        const std::string& bytes = b.bytes;
        if (c.kerberos) {
            // A Kerberos token carrying the service ticket for the DC's LDAP service, which only a
            // KDC found through the SRV records can have issued; no NTLM message.
            EXPECT_NE(bytes.find(kKrb5MechOid), std::string::npos) << "no Kerberos token in the bind";
            EXPECT_NE(bytes.find(ldapServiceInTicket(fqdn())), std::string::npos) << "no service ticket for " << fqdn();
            EXPECT_EQ(bytes.find(kNtlmSignature), std::string::npos) << "the bind went the NTLM way";
        } else {
            EXPECT_NE(bytes.find(kNtlmSignature), std::string::npos) << "no NTLM bind passed the proxy";
            EXPECT_EQ(bytes.find(ldapServiceInTicket(fqdn())), std::string::npos) << "a service ticket went too";
        }
    }
}

} // namespace
