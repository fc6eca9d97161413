#include "kdc.h"

#include "kdcconfig.h"
#include "kdclookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace adsi {

namespace {

using Clock = std::chrono::steady_clock;

// A reply larger than this is no AS or TGS reply.
constexpr std::size_t kMaxReply = 1 << 20;
// Time an address gets before the next is asked, unless the deadline is nearer: a TCP
// handshake and a KDC's answer over a slow link.
constexpr std::chrono::seconds kMinAttempt{3};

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

struct DataFree {
    krb5_context context;
    void operator()(krb5_data* d) const { krb5_free_data_contents(context, d); }
};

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

// The KDC that last answered for each realm, asked first the next time, by any bind.
struct Answered {
    KdcName kdc;
    std::string address;
};
std::mutex g_answeredMutex;
std::map<std::string, Answered> g_answered;

Answered lastAnswered(const std::string& realm)
{
    const std::lock_guard<std::mutex> lock(g_answeredMutex);
    const auto it = g_answered.find(realm);
    return it == g_answered.end() ? Answered{} : it->second;
}

void remember(const std::string& realm, Answered answered)
{
    const std::lock_guard<std::mutex> lock(g_answeredMutex);
    g_answered[realm] = std::move(answered);
}

// A KRB-ERROR that speaks of this KDC, not of the request: the realm's next KDC may answer, as
// the Kerberos library's own transport lets it.
bool askAnother(krb5_context context, std::string& reply)
{
    // KRB-ERROR is [APPLICATION 30], the test MIT's krb5_is_krb_error makes.
    if (reply.empty() || (static_cast<unsigned char>(reply[0]) & ~0x20u) != (0x40u | 30u))
        return false;
    krb5_data data{};
    data.length = static_cast<unsigned>(reply.size());
    data.data = reply.data();
    krb5_error* error = nullptr;
    if (krb5_rd_error(context, &data, &error) != 0)
        return false;
    const krb5_error_code code = static_cast<krb5_error_code>(error->error) + ERROR_TABLE_BASE_krb5;
    krb5_free_error(context, error);
    return code == KRB5KDC_ERR_SVC_UNAVAILABLE || code == KRB5KRB_ERR_RESPONSE_TOO_BIG;
}

// Tries the realm's KDCs in turn, the one that last answered first. A KDC's name is looked up
// only when its turn comes; each address then gets the time left shared among it and the
// addresses and names still to come, but at least kMinAttempt, so one that never answers
// cannot keep the others from being asked.
krb5_error_code sendToRealm(krb5_context context, const std::string& realm, const krb5_data& request,
                            Clock::time_point until, std::string& reply, KdcLists& found)
{
    auto known = found.find(realm);
    if (known == found.end())
        known = found.emplace(realm, kdcsOf(context, realm, until)).first;
    std::vector<KdcName> kdcs = known->second;
    if (kdcs.empty())
        return KRB5_REALM_CANT_RESOLVE;
    const Answered last = lastAnswered(realm);
    std::stable_partition(kdcs.begin(), kdcs.end(), [&](const KdcName& k) { return k == last.kdc; });
    for (std::size_t k = 0; k < kdcs.size() && Clock::now() < until; ++k) {
        const AddrInfoList list = resolveKdc(kdcs[k], until);
        std::vector<const addrinfo*> addresses;
        for (const addrinfo* a = list.get(); a; a = a->ai_next)
            addresses.push_back(a);
        std::stable_partition(addresses.begin(), addresses.end(),
                              [&](const addrinfo* a) { return addressBytes(*a) == last.address; });
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const auto now = Clock::now();
            if (now >= until)
                break;
            const auto turns = static_cast<long>(addresses.size() - i + kdcs.size() - k - 1);
            const Clock::duration fair = std::max<Clock::duration>(kMinAttempt, (until - now) / turns);
            const auto attempt = std::min<Clock::duration>(until - now, fair);
            if (!exchange(*addresses[i], request, now + attempt, reply) || askAnother(context, reply))
                continue;
            remember(realm, {kdcs[k], addressBytes(*addresses[i])});
            return 0;
        }
    }
    return KRB5_KDC_UNREACH;
}

// Drives a krb5 step function (AS or TGS) until it needs no more replies.
template <typename Step>
krb5_error_code run(krb5_context context, Clock::time_point deadline, KdcLists& found, Step step)
{
    std::string reply;
    for (;;) {
        krb5_data in{};
        in.length = static_cast<unsigned>(reply.size());
        in.data = reply.data();
        krb5_data out{}, realm{};
        unsigned flags = 0;
        const krb5_error_code code = step(&in, &out, &realm, &flags);
        const std::unique_ptr<krb5_data, DataFree> outOwner(&out, DataFree{context});
        const std::unique_ptr<krb5_data, DataFree> realmOwner(&realm, DataFree{context});
        if (code != 0)
            return code;
        // The same bit for both kinds of step.
        static_assert(KRB5_INIT_CREDS_STEP_FLAG_CONTINUE == KRB5_TKT_CREDS_STEP_FLAG_CONTINUE);
        if (!(flags & KRB5_INIT_CREDS_STEP_FLAG_CONTINUE))
            return 0;
        const krb5_error_code sent =
            sendToRealm(context, std::string(realm.data, realm.length), out, deadline, reply, found);
        if (sent != 0)
            return sent;
    }
}

} // namespace

krb5_error_code exchangeWithKdc(krb5_context context, krb5_init_creds_context ctx, Clock::time_point deadline,
                                KdcLists& found)
{
    return run(context, deadline, found, [&](krb5_data* in, krb5_data* out, krb5_data* realm, unsigned* flags) {
        return krb5_init_creds_step(context, ctx, in, out, realm, flags);
    });
}

krb5_error_code exchangeWithKdc(krb5_context context, krb5_tkt_creds_context ctx, Clock::time_point deadline,
                                KdcLists& found)
{
    return run(context, deadline, found, [&](krb5_data* in, krb5_data* out, krb5_data* realm, unsigned* flags) {
        return krb5_tkt_creds_step(context, ctx, in, out, realm, flags);
    });
}

} // namespace adsi
