#include "kdc.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <profile.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace adsi {

namespace {

using Clock = std::chrono::steady_clock;

// A reply larger than this is no AS reply.
constexpr std::size_t kMaxReply = 1 << 20;

struct Kdc {
    std::string host;
    std::string port = "88";
};

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct ProfileRelease {
    void operator()(_profile_t* p) const { profile_release(p); }
};
struct ProfileListFree {
    void operator()(char** list) const { profile_free_list(list); }
};
struct AddrInfoFree {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
struct DataFree {
    krb5_context context;
    void operator()(krb5_data* d) const { krb5_free_data_contents(context, d); }
};

unsigned be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }

// "host", "host:port", "[v6]:port" or a bare IPv6 address; a KDC proxy by URL is not for us.
bool parseKdc(std::string text, Kdc& out)
{
    if (text.empty() || text.rfind("http", 0) == 0)
        return false;
    out = Kdc{};
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return false;
        out.host = text.substr(1, close - 1);
        if (close + 1 < text.size() && text[close + 1] == ':')
            out.port = text.substr(close + 2);
    } else if (const auto colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        out.host = text.substr(0, colon);
        out.port = text.substr(colon + 1);
    } else {
        out.host = text;
    }
    return !out.host.empty() && !out.port.empty();
}

// _kerberos._tcp.REALM, by priority; waits a few seconds at most for each name server.
void lookUpSrv(const std::string& realm, std::vector<Kdc>& out)
{
    struct __res_state res {};
    if (res_ninit(&res) != 0)
        return;
    res.retrans = 2;
    res.retry = 1;
    unsigned char answer[4096];
    const int len = res_nquery(&res, ("_kerberos._tcp." + realm).c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
    res_nclose(&res);
    if (len < 12)
        return;
    const unsigned char* end = answer + len;
    const unsigned char* p = answer + 12;
    const unsigned questions = be16(answer + 4), answers = be16(answer + 6);
    for (unsigned i = 0; i < questions; ++i) {
        const int n = dn_skipname(p, end);
        if (n < 0 || end - p < n + 4)
            return;
        p += n + 4;
    }
    struct Record {
        unsigned priority;
        Kdc kdc;
    };
    std::vector<Record> records;
    for (unsigned i = 0; i < answers; ++i) {
        const int n = dn_skipname(p, end);
        if (n < 0 || end - p < n + 10)
            return;
        p += n;
        const unsigned type = be16(p), length = be16(p + 8);
        p += 10;
        if (end - p < static_cast<long>(length))
            return;
        char target[NS_MAXDNAME];
        if (type == ns_t_srv && length >= 7 && dn_expand(answer, end, p + 6, target, sizeof target) >= 0 &&
            target[0] != '\0' && std::strcmp(target, ".") != 0)
            records.push_back({be16(p), Kdc{target, std::to_string(be16(p + 4))}});
        p += length;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.priority < b.priority; });
    for (Record& r : records)
        out.push_back(std::move(r.kdc));
}

std::vector<Kdc> kdcsOf(krb5_context context, const std::string& realm)
{
    std::vector<Kdc> out;
    profile_t raw = nullptr;
    if (krb5_get_profile(context, &raw) != 0)
        return out;
    const std::unique_ptr<_profile_t, ProfileRelease> profile(raw);
    const char* names[] = {"realms", realm.c_str(), "kdc", nullptr};
    char** values = nullptr;
    if (profile_get_values(profile.get(), names, &values) == 0) {
        const std::unique_ptr<char*, ProfileListFree> list(values);
        for (char** v = values; v && *v; ++v) {
            Kdc k;
            if (parseKdc(*v, k))
                out.push_back(std::move(k));
        }
    }
    int dns = 1;
    if (out.empty() && profile_get_boolean(profile.get(), "libdefaults", "dns_lookup_kdc", nullptr, 1, &dns) == 0 && dns)
        lookUpSrv(realm, out);
    return out;
}

// Waits for events on fd until the deadline; false on timeout or error.
bool await(int fd, short events, Clock::time_point until)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && (p.revents & events) && !(p.revents & POLLNVAL);
    }
}

// One request to one address, length-prefixed as RFC 4120 has it for TCP; false when this
// address gave no whole answer before the deadline.
bool exchange(const addrinfo& ai, const krb5_data& request, Clock::time_point until, std::string& reply)
{
    const Socket s(socket(ai.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (s.fd() < 0)
        return false;
    if (connect(s.fd(), ai.ai_addr, ai.ai_addrlen) != 0 && errno != EINPROGRESS)
        return false;
    const uint32_t length = htonl(request.length);
    std::string out(reinterpret_cast<const char*>(&length), 4);
    out.append(request.data, request.length);
    for (std::size_t sent = 0; sent < out.size();) {
        if (!await(s.fd(), POLLOUT, until))
            return false;
        const ssize_t n = send(s.fd(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::string in;
    std::size_t want = 4;
    char buf[8192];
    while (in.size() < want) {
        if (!await(s.fd(), POLLIN, until))
            return false;
        const ssize_t n = recv(s.fd(), buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            in.append(buf, static_cast<std::size_t>(n));
        if (want == 4 && in.size() >= 4) {
            const std::size_t size = (std::size_t(uint8_t(in[0])) << 24) | (std::size_t(uint8_t(in[1])) << 16) |
                                     (std::size_t(uint8_t(in[2])) << 8) | uint8_t(in[3]);
            if (size == 0 || size > kMaxReply)
                return false;
            want = 4 + size;
        }
    }
    reply.assign(in, 4, want - 4);
    return true;
}

std::string addressBytes(const addrinfo& a)
{
    return std::string(reinterpret_cast<const char*>(a.ai_addr), a.ai_addrlen);
}

// Tries the realm's KDCs in turn, the one that answered last first; each address gets an equal
// share of the time that is left, so one that never answers cannot keep the others from being
// asked.
krb5_error_code sendToRealm(krb5_context context, const std::string& realm, const krb5_data& request,
                            Clock::time_point until, std::string& reply, std::string& answered)
{
    const std::vector<Kdc> kdcs = kdcsOf(context, realm);
    if (kdcs.empty())
        return KRB5_REALM_CANT_RESOLVE;
    std::vector<std::unique_ptr<addrinfo, AddrInfoFree>> resolved;
    std::vector<const addrinfo*> addresses;
    for (const Kdc& k : kdcs) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(k.host.c_str(), k.port.c_str(), &hints, &list) != 0)
            continue;
        resolved.emplace_back(list);
        for (const addrinfo* a = list; a; a = a->ai_next)
            addresses.push_back(a);
    }
    std::stable_partition(addresses.begin(), addresses.end(),
                          [&](const addrinfo* a) { return addressBytes(*a) == answered; });
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto now = Clock::now();
        if (now >= until)
            break;
        const auto share = now + (until - now) / static_cast<long>(addresses.size() - i);
        if (exchange(*addresses[i], request, share, reply)) {
            answered = addressBytes(*addresses[i]);
            return 0;
        }
    }
    return KRB5_KDC_UNREACH;
}

} // namespace

krb5_error_code exchangeWithKdc(krb5_context context, krb5_init_creds_context ctx, Clock::time_point deadline)
{
    std::string reply, answered;
    for (;;) {
        krb5_data in{};
        in.length = static_cast<unsigned>(reply.size());
        in.data = reply.data();
        krb5_data out{}, realm{};
        unsigned flags = 0;
        const krb5_error_code code = krb5_init_creds_step(context, ctx, &in, &out, &realm, &flags);
        const std::unique_ptr<krb5_data, DataFree> outOwner(&out, DataFree{context});
        const std::unique_ptr<krb5_data, DataFree> realmOwner(&realm, DataFree{context});
        if (code != 0)
            return code;
        if (!(flags & KRB5_INIT_CREDS_STEP_FLAG_CONTINUE))
            return 0;
        const krb5_error_code sent = sendToRealm(context, std::string(realm.data, realm.length), out, deadline, reply, answered);
        if (sent != 0)
            return sent;
    }
}

} // namespace adsi
