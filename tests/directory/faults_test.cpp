// Directory faults: the domain controller going away in the middle of a large search, certificates
// that must not be trusted, and domain texts of every strange shape.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DirectoryConnection.h"
#include "adsi/adsi.h"
#include "cut_relay.h"
#include "testdir.h"

using testdir::cs;
using testdir::env;

namespace {

namespace fs = std::filesystem;

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!testdir::ready(why))
            GTEST_FAIL() << why;
    }

    static std::vector<std::u16string> Names(const CBCGPGridCtrl& grid)
    {
        std::vector<std::u16string> names;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            names.push_back(grid.GetRow(r)->GetItem(0)->GetLabel().qt().toStdU16String());
        return names;
    }
};

// The relay stands in for the network between the program and the DC: cutting it half-way through
// the search's answer is exactly what the client sees when the DC goes away then.
TEST_F(FaultsTest, DcGoingAwayMidSearchKeepsTheRowsReadSoFar)
{
    const int dcPort = std::atoi(env("KS_DC_PORT").c_str());
    const CString user = cs(env("KS_USER")), pass = cs(env("KS_USER_PASS"));

    // The whole answer once, to know how many bytes the search takes after the bind.
    std::vector<std::u16string> all;
    std::uint64_t bindBytes = 0, totalBytes = 0;
    {
        testdir::CutRelay relay(dcPort);
        testdir::ReportFixture app;
        const CString domain = cs("127.0.0.1:" + std::to_string(relay.port()));
        ASSERT_EQ(app.m_directory.ConnectDirectory(domain, user, pass), S_OK);
        bindBytes = relay.down();
        EXPECT_EQ(FillLastLogonGrid(app.m_directory), S_ADS_NOMORE_ROWS);
        totalBytes = relay.down();
        all = Names(app.grid);
    }
    ASSERT_GE(all.size(), 1000u) << "start the test directory with bulk users";

    testdir::CutRelay relay(dcPort);
    testdir::ReportFixture app;
    ASSERT_EQ(app.m_directory.ConnectDirectory(cs("127.0.0.1:" + std::to_string(relay.port())), user, pass), S_OK);
    relay.cutAt(relay.down() + (totalBytes - bindBytes) / 2);
    const HRESULT hr = FillLastLogonGrid(app.m_directory);
    EXPECT_TRUE(relay.cut());
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(app.m_directory.m_hResult, hr);
    EXPECT_EQ(app.m_directory.m_pContainer, nullptr);
    EXPECT_EQ(app.m_directory.m_pSearch, nullptr);

    // The rows read before the cut stay, in the order the directory sent them.
    const std::vector<std::u16string> got = Names(app.grid);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << "not the first rows of the full answer";

    // The next report starts from a new bind, as after any search.
    testdir::ReportFixture again;
    ASSERT_EQ(again.m_directory.ConnectDirectory(cs(env("KS_DC_HOST")), user, pass), S_OK);
    EXPECT_EQ(FillLastLogonGrid(again.m_directory), S_ADS_NOMORE_ROWS);
    EXPECT_EQ(again.grid.GetRowCount(), static_cast<int>(all.size()));
}

// The DC going away at any point of the sign-in: during the TLS handshake, the root DSE read, the
// bind or the check of the bound object. Every one is a failed sign-in that holds nothing.
TEST_F(FaultsTest, DcGoingAwayDuringTheSignInFailsIt)
{
    const int dcPort = std::atoi(env("KS_DC_PORT").c_str());
    const CString user = cs(env("KS_USER")), pass = cs(env("KS_USER_PASS"));
    std::uint64_t bindBytes = 0;
    {
        testdir::CutRelay relay(dcPort);
        CDirectoryConnection c;
        ASSERT_EQ(c.ConnectDirectory(cs("127.0.0.1:" + std::to_string(relay.port())), user, pass), S_OK);
        // Counted before the release, whose goodbye the sign-in does not wait for.
        bindBytes = relay.down();
        c.m_pContainer->Release();
    }
    ASSERT_GT(bindBytes, 100u);
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{40}, bindBytes / 4, bindBytes / 2,
                             bindBytes * 3 / 4, bindBytes - 1}) {
        testdir::CutRelay relay(dcPort);
        relay.cutAt(at);
        CDirectoryConnection c;
        const HRESULT hr = c.ConnectDirectory(cs("127.0.0.1:" + std::to_string(relay.port())), user, pass);
        EXPECT_TRUE(FAILED(hr)) << "cut after " << at << " of " << bindBytes << " bytes: " << std::hex << hr;
        EXPECT_EQ(c.m_pContainer, nullptr) << at;
        if (c.m_pContainer)
            c.m_pContainer->Release();
    }
}

// The connection reset (an RST) while a search is open: the release abandons the search and
// unbinds, both writing to the socket the peer reset, and the second write raises SIGPIPE. The
// test runs in a fresh process with SIGPIPE's default action, ending the process, as a program
// starts with it.
TEST_F(FaultsTest, ReleaseAfterAConnectionResetKeepsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto releaseAfterReset = [] {
        signal(SIGPIPE, SIG_DFL);
        testdir::CutRelay relay(std::atoi(env("KS_SLAPD_PORT").c_str()));
        const std::u16string path = u"LDAP://127.0.0.1:" + testdir::u16(std::to_string(relay.port()));
        IDirectorySearch* search = nullptr;
        if (ADsOpenObject(path.c_str(), testdir::u16(env("KS_SLAPD_BIND_DN")).c_str(),
                          testdir::u16(env("KS_SLAPD_BIND_PASS")).c_str(), ADS_SECURE_AUTHENTICATION,
                          IID_IDirectorySearch, reinterpret_cast<void**>(&search)) != S_OK)
            return 2;
        WCHAR filter[] = u"(objectClass=user)";
        ADS_SEARCH_HANDLE h = nullptr;
        int code = search->ExecuteSearch(filter, nullptr, 0, &h) == S_OK && search->GetNextRow(h) == S_OK ? 0 : 3;
        if (code == 0 && !relay.reset())
            code = 4;
        search->Release();
        return code;
    };
    EXPECT_EXIT(std::exit(releaseAfterReset()), ::testing::ExitedWithCode(0), "");
}

// A throwaway slapd on a free loopback port that serves the certificate it is given over StartTLS,
// with its own CA for the client to trust. Its log shows every bind it receives.
class CertServer {
public:
    CertServer(const std::string& dir, const std::string& cert, const std::string& key) : m_dir(dir)
    {
        m_port = FreePort();
        const std::string conf = dir + "/slapd.conf";
        std::ofstream(conf) << "include /etc/ldap/schema/core.schema\n"
                               "pidfile " << dir << "/slapd.pid\n"
                               "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                               "TLSCACertificateFile " << dir << "/ca.pem\n"
                               "TLSCertificateFile " << cert << "\n"
                               "TLSCertificateKeyFile " << key << "\n"
                               "access to dn.base=\"\" by * read\n"
                               "access to * by users read by * none\n"
                               "database mdb\nsuffix \"dc=faults,dc=test\"\n"
                               "rootdn \"" << kRootDn << "\"\nrootpw " << kRootPw << "\n"
                               "directory " << dir << "/db\n";
        std::ofstream(dir + "/data.ldif") << "dn: dc=faults,dc=test\nobjectClass: dcObject\nobjectClass: organization\n"
                                             "o: faults\ndc: faults\n";
        fs::create_directories(dir + "/db");
        std::string out;
        if (testdir::run({"slapadd", "-q", "-f", conf, "-l", dir + "/data.ldif"}, out) != 0)
            return;
        // The free port is free only until someone binds it: a test beside this one may take it
        // before slapd does, so another port is tried then.
        for (int attempt = 0; attempt < 5 && !m_up; ++attempt) {
            if (attempt > 0) {
                Stop();
                m_port = FreePort();
            }
            Start(conf);
        }
    }
    ~CertServer() { Stop(); }
    bool up() const { return m_up; }
    int port() const { return m_port; }
    std::string log() const { return kstest::ReadFileBytes(m_dir + "/slapd.log"); }

    static constexpr const char* kRootDn = "cn=admin,dc=faults,dc=test";
    static constexpr const char* kRootPw = "Faults!Secret77";

private:
    void Start(const std::string& conf)
    {
        // In the foreground with the stats log on stderr: slapd writes its log file only then.
        const std::string start = "slapd -f \"$0\" -h \"$1\" -d 256 >\"$2\" 2>&1 </dev/null & echo $!";
        const std::string url = "ldap://127.0.0.1:" + std::to_string(m_port);
        std::string out;
        if (testdir::run({"/bin/sh", "-c", start, conf, url + "/", m_dir + "/slapd.log"}, out) != 0)
            return;
        m_pid = std::atoi(out.c_str());
        // Up once its root names its own suffix: whatever else holds the port names another
        // one. A slapd that could not bind the port has exited.
        for (int i = 0; i < 100 && !m_up && kill(m_pid, 0) == 0; ++i) {
            m_up = testdir::run({"ldapsearch", "-LLL", "-x", "-H", url, "-s", "base", "-b", "", "namingContexts"}, out)
                       == 0
                   && out.find("namingContexts: dc=faults,dc=test") != std::string::npos;
            if (!m_up)
                usleep(100000);
        }
    }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        // Gone once the pid no longer names a process of ours.
        for (int i = 0; i < 100 && kill(m_pid, 0) == 0; ++i)
            usleep(50000);
        m_pid = -1;
    }

    static int FreePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return ntohs(a.sin_port);
    }
    std::string m_dir;
    int m_port = 0;
    int m_pid = -1;
    bool m_up = false;
};

TEST_F(FaultsTest, CertificatesThatDoNotVerifyGetNoBindAndNoPassword)
{
    const std::string dir = kstest::MakeTempDir("ks-certs");
    ASSERT_FALSE(dir.empty());
    // A CA of our own, a good certificate for 127.0.0.1 and three bad ones.
    const std::string script = R"(
set -e
cd "$0"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=KS Faults CA"
issue() { # name cn san days
  q openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2"
  printf 'subjectAltName=%s\n' "$3" > "$1.ext"
  q openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "$4" -out "$1.pem" -extfile "$1.ext"
}
issue good 127.0.0.1 "IP:127.0.0.1,DNS:localhost" 30
issue expired 127.0.0.1 "IP:127.0.0.1,DNS:localhost" -1
issue otherhost otherhost.example "DNS:otherhost.example" 30
q openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 30 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
)";
    std::string out;
    ASSERT_EQ(testdir::run({"/bin/sh", "-c", script, dir}, out), 0) << out;

    const std::string savedCa = env("LDAPTLS_CACERT");
    setenv("LDAPTLS_CACERT", (dir + "/ca.pem").c_str(), 1);
    const std::string password = CertServer::kRootPw;
    const std::string utf16le = kstest::Utf16LeBytes(testdir::u16(password));
    struct Case {
        const char* name;
        bool verifies;
    };
    for (const Case& c : {Case{"good", true}, Case{"selfsigned", false}, Case{"expired", false}, Case{"otherhost", false}}) {
        SCOPED_TRACE(c.name);
        const std::string inst = dir + "/" + c.name + "-server";
        fs::create_directories(inst);
        fs::copy_file(dir + "/ca.pem", inst + "/ca.pem");
        CertServer server(inst, dir + "/" + c.name + ".pem", dir + "/" + c.name + ".key");
        ASSERT_TRUE(server.up()) << kstest::ReadFileBytes(inst + "/slapd.log");
        testdir::RecordingProxy proxy(server.port());
        CDirectoryConnection conn;
        const HRESULT hr = conn.ConnectDirectory(cs("127.0.0.1:" + std::to_string(proxy.port())),
                                                 cs(CertServer::kRootDn), cs(password));
        if (conn.m_pContainer)
            conn.m_pContainer->Release();
        const std::string bytes = proxy.recorded();
        EXPECT_NE(bytes.find("1.3.6.1.4.1.1466.20037"), std::string::npos) << "no StartTLS through the proxy";
        EXPECT_EQ(bytes.find(password), std::string::npos);
        EXPECT_EQ(bytes.find(utf16le), std::string::npos);
        // The server's log names every bind it got, over TLS or not (the anonymous one is the
        // readiness probe's).
        const std::string log = server.log();
        if (c.verifies) {
            EXPECT_EQ(hr, S_OK) << "the good certificate must work, or the failures below prove nothing";
            EXPECT_NE(log.find("BIND dn=\"cn=admin,dc=faults,dc=test\""), std::string::npos) << log;
        } else {
            // A failed sign-in; a protected SASL bind would need a mechanism this server lacks.
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
            EXPECT_EQ(log.find("BIND dn=\"cn=admin"), std::string::npos) << log;
        }
    }
    setenv("LDAPTLS_CACERT", savedCa.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(FaultsTest, StrangeDomainTextsEndInACleanResult)
{
    const std::string host = env("KS_DC_HOST");
    const CString user = cs(env("KS_USER")), pass = cs(env("KS_USER_PASS"));
    struct Case {
        const char* what;
        CString domain;
        bool mayBind; // a text that names the DC correctly may bind; all others must fail
    };
    const CString dc = cs(host);
    CString controls;
    for (WCHAR c = 1; c < 0x20; ++c)
        controls += c;
    const Case cases[] = {
        {"10,000 characters", CString(u'a', 10000), false},
        {"10,000 characters after the host", dc + u"/" + CString(u'x', 10000), false},
        {"control characters", controls, false},
        {"control character after the host", dc + u"\x01", false},
        {"DEL in the host", CString(u"ks\x7F" u"dc"), false},
        {"a slash alone", CString(u"/"), false},
        {"query mark", dc + u"?base", false},
        {"query mark in the DN", dc + u"/?", false},
        {"user in the host", CString(u"reporter@") + dc, false},
        {"at sign alone", CString(u"@"), false},
        {"spaces inside", CString(u"127.0. 0.1"), false},
        {"a second LDAP://", CString(u"LDAP://LDAP://") + dc, false},
        {"ldaps scheme", CString(u"ldaps://") + dc, false},
        {"empty host with a port", CString(u":389"), false},
        {"empty host with a DN", CString(u"/DC=sentaro,DC=test"), false},
        {"port 0", dc + u":0", false},
        {"port 65536", dc + u":65536", false},
        {"negative port", dc + u":-389", false},
        {"IPv6 loopback in brackets", CString(u"[::1]"), true},
        {"IPv6 in brackets with the port", CString(u"[::1]:389"), true},
        {"IPv6 without brackets", CString(u"::1"), false},
        {"empty brackets", CString(u"[]"), false},
        {"brackets around a name", CString(u"[localhost]"), false},
        {"bracket then junk", CString(u"[::1]x"), false},
        {"the port spelt out in full", dc + u":00389", true},
        {"a trailing dot", dc + u".", false},
    };
    for (const Case& c : cases) {
        CDirectoryConnection conn;
        const HRESULT hr = conn.ConnectDirectory(c.domain, user, pass);
        EXPECT_EQ(conn.m_hResult, hr) << c.what;
        if (hr == S_OK) {
            EXPECT_TRUE(c.mayBind) << c.what;
            EXPECT_NE(conn.m_pContainer, nullptr) << c.what;
        } else {
            EXPECT_LT(hr, 0) << c.what; // a failure, never a positive success code
            EXPECT_EQ(conn.m_pContainer, nullptr) << c.what;
        }
        if (conn.m_pContainer)
            conn.m_pContainer->Release();
    }
}

} // namespace
