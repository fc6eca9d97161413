// Helpers for the tests against the local directories of scripts/test-directory.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryConnection.h"
#include "cut_relay.h"
#include "support/bytes.h"
#include "support/report_grid.h"

namespace testdir {

// Sets an environment variable until this goes.
class EnvOverride {
public:
    EnvOverride(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvOverride()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// Whether the Kerberos cases can run: a KDC answers on 127.0.0.1:88. Under CI the test directory
// must have its KDC: a fixture that stops starting it fails there instead of showing as skipped.
bool kerberosCases();
constexpr const char* kNoKdc = "no KDC on 127.0.0.1:88: Kerberos cases skipped (scripts/test-directory "
                               "start restarts samba with its KDC once no test run holds it)";

// A value from the script's env file (loaded before the tests run); empty when unknown.
std::string env(const char* name);
// False, with the reason, when the env file could not be read.
bool ready(std::string& why);

inline CString cs(const std::string& utf8) { return kstest::CStr(utf8); }
inline std::u16string u16(const std::string& utf8) { return kstest::U16(utf8); }

// Runs a program without a shell; stdout in out. The exit status, or -1.
int run(const std::vector<std::string>& argv, std::string& out);

// One entry of an LDIF answer: attribute names in lower case, values decoded.
struct LdifEntry {
    std::string dn;
    std::map<std::string, std::vector<std::string>> attrs;
    std::string first(const std::string& attr) const;
    bool has(const std::string& attr) const { return attrs.count(attr) != 0; }
};
std::vector<LdifEntry> parseLdif(const std::string& text);

struct OracleResult {
    int status = -1;
    std::vector<LdifEntry> entries;
};
// ldapsearch over StartTLS with the report's filter and attributes, paged or not.
OracleResult oracle(const std::string& hostPort, const std::string& bindDn, const std::string& password,
                    const std::string& base, bool paged);

// The application state with a report grid set up as the report window does.
using ReportFixture = kstest::ReportApp;

// Whether this process has a mount namespace of its own (made as it starts; needs root), with the
// reason when it has not.
bool privateMounts(std::string& why);

// Binds a file over /etc/resolv.conf in this process's own mount namespace while it lives: the
// resolver (res_ninit, getaddrinfo) then asks the name servers that file names.
class ResolvConf {
public:
    explicit ResolvConf(const std::string& file);
    ~ResolvConf();
    ResolvConf(const ResolvConf&) = delete;
    ResolvConf& operator=(const ResolvConf&) = delete;
    bool bound() const { return m_bound; }
    const std::string& error() const { return m_error; }

private:
    bool m_bound = false;
    std::string m_error;
};

// A port that takes connections and never says a word. It notes how long each client kept its
// connection before giving up, which is the time the client waited here whatever else slowed
// it, and hangs up itself once a client has waited `hangUpAfter`: a client that lost its
// deadline then fails the test instead of hanging it.
class SilentListener {
public:
    explicit SilentListener(std::chrono::milliseconds hangUpAfter);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }
    // How long each connection taken so far was kept open, in the order they came; one still
    // open counts until now, one this side hung up on counts `hangUpAfter`.
    std::vector<std::chrono::milliseconds> held() const;

private:
    void serve();

    struct Connection {
        int fd;
        std::chrono::steady_clock::time_point from, to;
    };
    const std::chrono::milliseconds m_hangUpAfter;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    std::thread m_thread;
};

} // namespace testdir
