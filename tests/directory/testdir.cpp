/*
 * Loads the test directory's settings into a map and into the environment, and gives this process
 * a private mount namespace so that files bound over /etc stay with it. It also runs programs
 * without a shell, parses their LDIF output and probes for a KDC. A silent TCP listener on its own
 * thread times how long clients wait on it. main must run loadEnv, privateMountNamespace and
 * resolveDcName in that order, before Qt or gtest start threads, because resolveDcName needs both
 * the settings and g_mountError.
 */
#include "testdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "winui/winuser.h"
#include "loopback.h"
#include "support/ci.h"
#include "support/directory_settings.h"

namespace testdir {

namespace {

std::map<std::string, std::string> g_env;
// Stays non-empty until the settings are read; ready() passes only when it is empty.
std::string g_envError = "not loaded";

// The settings go into the environment too, so libldap (LDAPTLS_CACERT) and ldapsearch see them.
void loadEnv()
{
    g_env = kstest::ReadDirectorySettings(&g_envError);
    for (const auto& [name, value] : g_env)
        setenv(name.c_str(), value.c_str(), 1);
}

// Empty means the private namespace exists; both privateMounts and resolveDcName read it.
std::string g_mountError = "not tried";

// A mount namespace of this process's own, so that files bound over /etc below stay with it. Runs
// before any thread starts (unshare refuses a threaded process).
void privateMountNamespace()
{
    // After unshare the root may still share mount events with the parent namespace; making it
    // recursively private keeps later bind mounts out of the host.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        g_mountError = std::strerror(errno);
    else
        g_mountError.clear();
}

// Kerberos names the DC by its host name, which the machine itself need not know. Where it does not
// resolve, this process alone sees the test directory's hosts file over /etc/hosts.
void resolveDcName()
{
    const std::string name = env("KS_DC_FQDN"), hosts = env("KS_HOSTS_FILE");
    if (name.empty() || hosts.empty())
        return;
    addrinfo* found = nullptr;
    // A name that already resolves leaves /etc/hosts alone.
    if (getaddrinfo(name.c_str(), nullptr, nullptr, &found) == 0) {
        freeaddrinfo(found);
        return;
    }
    // Without a namespace the mount is not tried, and the warning gives the namespace error;
    // otherwise it gives errno from the failed mount.
    if (!g_mountError.empty() || mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        std::fprintf(stderr, "warning: %s does not resolve and %s cannot stand in for /etc/hosts (%s)\n", name.c_str(),
                     hosts.c_str(), g_mountError.empty() ? std::strerror(errno) : g_mountError.c_str());
}

} // namespace

std::string env(const char* name)
{
    auto it = g_env.find(name);
    return it == g_env.end() ? std::string() : it->second;
}

bool ready(std::string& why)
{
    why = g_envError;
    return g_envError.empty();
}

int run(const std::vector<std::string>& argv, std::string& out)
{
    out.clear();
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // dup2 does not carry O_CLOEXEC to fd 1, so the child keeps its stdout while the original
        // pipe ends close on exec.
        dup2(pipefd[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // An exec failure shows as exit status 127.
        _exit(127);
    }
    // The parent must drop its write end, or read would never see EOF once the child exits.
    close(pipefd[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LdifEntry::first(const std::string& attr) const
{
    auto it = attrs.find(attr);
    return it == attrs.end() || it->second.empty() ? std::string() : it->second.front();
}

// Each "dn" line opens an entry, and a blank line or the next dn closes it; lines before the first
// dn are dropped. Folded lines are not joined, which is why oracle asks for ldif-wrap=no. For
// example, "name: Alice" adds "Alice" under "name".
std::vector<LdifEntry> parseLdif(const std::string& text)
{
    std::vector<LdifEntry> entries;
    std::istringstream in(text);
    std::string line;
    LdifEntry cur;
    bool open = false;
    auto flush = [&] {
        if (open)
            entries.push_back(std::move(cur));
        cur = LdifEntry{};
        open = false;
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Lower-cased so callers can look up "lastlogon" whatever case the server used.
        std::string name = QString::fromStdString(line.substr(0, colon)).toLower().toStdString();
        std::string value;
        // A double colon marks a base64 value, which is decoded to raw bytes.
        if (colon + 1 < line.size() && line[colon + 1] == ':') {
            const QByteArray b = QByteArray::fromBase64(QByteArray::fromStdString(line.substr(colon + 2)).trimmed());
            value.assign(b.constData(), static_cast<size_t>(b.size()));
        } else {
            value = line.substr(colon + 1);
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
        }
        if (name == "dn") {
            flush();
            cur.dn = value;
            open = true;
        } else if (open) {
            cur.attrs[name].push_back(value);
        }
    }
    flush();
    return entries;
}

OracleResult oracle(const std::string& hostPort, const std::string& bindDn, const std::string& password,
                    const std::string& base, bool paged)
{
    // -ZZ makes ldapsearch fail unless StartTLS succeeds, so a certificate it cannot verify shows
    // as a nonzero status; -x is a simple bind.
    std::vector<std::string> argv = {"ldapsearch", "-LLL", "-o", "ldif-wrap=no", "-H", "ldap://" + hostPort,
                                     "-ZZ", "-x", "-D", bindDn, "-w", password};
    if (paged) {
        argv.push_back("-E");
        // Pages of 1000 entries, fetched without prompting between pages.
        argv.push_back("pr=1000/noprompt");
    }
    for (const std::string& a : {std::string("-b"), base, std::string("(&(cn=*)(objectClass=user))"),
                                 std::string("name"), std::string("distinguishedName"), std::string("lastLogon")})
        argv.push_back(a);
    OracleResult r;
    std::string out;
    r.status = run(argv, out);
    r.entries = parseLdif(out);
    return r;
}

bool kerberosCases()
{
    bool listening = false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in a = loopback(88);
        // A TCP connect succeeds only if something listens on port 88.
        listening = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
    }
    if (listening)
        return true;
    // Outside CI a missing KDC only skips cases; under CI it is a test failure.
    if (kstest::UnderCi())
        ADD_FAILURE() << "no KDC answers on 127.0.0.1:88";
    return false;
}

bool privateMounts(std::string& why)
{
    why = g_mountError;
    return why.empty();
}

ResolvConf::ResolvConf(const std::string& file)
{
    // Without its own namespace the bind would change /etc/resolv.conf for the whole machine, so
    // nothing is mounted.
    if (!privateMounts(m_error))
        m_error = "no mount namespace of this process's own: " + m_error;
    else if (mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        m_error = "cannot bind " + file + " over /etc/resolv.conf: " + std::strerror(errno);
    else
        m_bound = true;
}

ResolvConf::~ResolvConf()
{
    if (m_bound)
        umount2("/etc/resolv.conf", MNT_DETACH);
}

SilentListener::SilentListener(std::chrono::milliseconds hangUpAfter) : m_hangUpAfter(hangUpAfter)
{
    m_listen = listenLoopback(m_port);
    // The serving thread starts only if the listening socket opened.
    if (m_listen >= 0)
        m_thread = std::thread([this] { serve(); });
}

SilentListener::~SilentListener()
{
    // serve checks this flag each round, and its 50 ms poll bounds how long the join waits.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Connections that the client never closed and that had not reached hangUpAfter are closed
    // here.
    for (const Connection& c : m_connections)
        if (c.fd >= 0)
            close(c.fd);
    if (m_listen >= 0)
        close(m_listen);
}

std::vector<std::chrono::milliseconds> SilentListener::held() const
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::chrono::milliseconds> out;
    for (const Connection& c : m_connections)
        out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>((c.fd >= 0 ? now : c.to) - c.from));
    return out;
}

// Takes every connection, drops whatever comes in, and notes when the client closes it.
void SilentListener::serve()
{
    std::vector<pollfd> fds;
    while (!m_stop) {
        // The poll set is rebuilt every round from the listener plus the connections still open.
        fds.assign(1, pollfd{m_listen, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Connection& c : m_connections)
                if (c.fd >= 0)
                    fds.push_back(pollfd{c.fd, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 50);
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Connection& c : m_connections) {
            if (c.fd < 0)
                continue;
            char buf[4096];
            // A non-blocking read drains and drops data; 0 means the client closed the connection,
            // and errors other than EAGAIN or EINTR are treated the same way.
            const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            const bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
            if (closed || now - c.from >= m_hangUpAfter) {
                close(c.fd);
                c.fd = -1;
                // A hang-up is recorded at exactly from + hangUpAfter. With 15 s and a client that
                // would wait 20 s, held() reports 15000 ms even though the close comes up to a
                // poll round later.
                c.to = closed ? now : c.from + m_hangUpAfter;
            }
        }
        if (fds[0].revents & POLLIN) {
            // The new connection's start is this round's time, taken just after poll returned.
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                m_connections.push_back({fd, now, {}});
        }
    }
}

} // namespace testdir

int main(int argc, char** argv)
{
    testdir::loadEnv();
    testdir::privateMountNamespace();
    testdir::resolveDcName();
    // Fixed zone with daylight saving, and the C locale's date format for the labels.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    setenv("LC_ALL", "C", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Created after QT_QPA_PLATFORM is set so that the offscreen platform is used.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
