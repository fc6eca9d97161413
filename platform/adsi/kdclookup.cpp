#include "kdclookup.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace adsi {

namespace {

using Clock = std::chrono::steady_clock;

// DNS messages are at most this long (a 16-bit length over TCP).
constexpr std::size_t kMaxMessage = 65535;

struct ResClose {
    void operator()(res_state r) const { res_nclose(r); }
};

// glibc waits retrans seconds for the first name server and less for the others, together at
// most nscount * retrans for one try; one try in all keeps the whole within the time left. A
// name server gets no longer than resolv.conf's own timeout, so a silent one costs the sign-in
// that wait, not all of its time.
void bound(res_state res, Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(until - Clock::now()).count();
    const long servers = std::max(1, res->nscount);
    const long configured = res->retrans > 0 ? res->retrans : RES_TIMEOUT;
    res->retry = 1;
    res->retrans = static_cast<int>(std::max<long>(1, std::min(configured, left / servers)));
}

std::uint32_t randomPick(std::uint32_t bound)
{
    std::random_device source;
    return std::uniform_int_distribution<std::uint32_t>(0, bound)(source);
}

struct Record {
    unsigned priority;
    unsigned weight;
    KdcName target;
};

// RFC 2782: zero weights first, then each pick takes the first record whose running sum of
// weights reaches the random number.
void appendWeighted(std::vector<Record> group, const PickUpTo& pick, std::vector<KdcName>& out)
{
    std::stable_partition(group.begin(), group.end(), [](const Record& r) { return r.weight == 0; });
    while (!group.empty()) {
        std::uint32_t total = 0;
        for (const Record& r : group)
            total += r.weight;
        const std::uint32_t chosen = std::min(pick(total), total);
        std::size_t i = 0;
        for (std::uint32_t running = group[0].weight; running < chosen; running += group[++i].weight) {
        }
        out.push_back(std::move(group[i].target));
        group.erase(group.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace

std::vector<KdcName> srvTargets(const unsigned char* message, std::size_t length, const PickUpTo& pick)
{
    ns_msg msg;
    if (length > kMaxMessage || ns_initparse(message, static_cast<int>(length), &msg) != 0)
        return {};
    std::vector<Record> records;
    for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0)
            return {};
        if (ns_rr_type(rr) != ns_t_srv || ns_rr_class(rr) != ns_c_in || ns_rr_rdlen(rr) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(rr);
        char target[NS_MAXDNAME];
        const int n = dn_expand(ns_msg_base(msg), ns_msg_end(msg), data + 6, target, sizeof target);
        // The target must fill the record's data exactly; "." (expanded to "") means no service.
        if (n != ns_rr_rdlen(rr) - 6 || target[0] == '\0' || std::strcmp(target, ".") == 0)
            continue;
        const unsigned port = ns_get16(data + 4);
        if (port == 0)
            continue;
        records.push_back({ns_get16(data), ns_get16(data + 2), KdcName{target, std::to_string(port)}});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.priority < b.priority; });
    std::vector<KdcName> out;
    for (auto first = records.begin(); first != records.end();) {
        const auto last = std::find_if(first, records.end(),
                                       [&](const Record& r) { return r.priority != first->priority; });
        appendWeighted(std::vector<Record>(first, last), pick, out);
        first = last;
    }
    return out;
}

std::vector<KdcName> lookUpKdcSrv(const std::string& realm, Clock::time_point until)
{
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return {};
    const std::unique_ptr<struct __res_state, ResClose> closer(&state);
    const std::string name = "_kerberos._tcp." + realm;
    std::vector<unsigned char> answer(4096);
    // glibc returns the whole answer's length when the buffer was too small for it: ask again
    // with room for all of it.
    for (int tries = 0; tries < 3 && Clock::now() < until; ++tries) {
        bound(&state, until);
        const int length =
            res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer.data(), static_cast<int>(answer.size()));
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) <= answer.size())
            return srvTargets(answer.data(), static_cast<std::size_t>(length), randomPick);
        answer.resize(std::min<std::size_t>(static_cast<std::size_t>(length), kMaxMessage));
    }
    return {};
}

ResolverBound::ResolverBound(Clock::time_point until)
{
    // getaddrinfo takes the thread's state as it is once initialised (it reloads it only when
    // resolv.conf changes); uninitialised, it would read its waits from resolv.conf.
    if (!(_res.options & RES_INIT) && res_init() != 0)
        return;
    m_retrans = _res.retrans;
    m_retry = _res.retry;
    m_set = true;
    bound(&_res, until);
}

ResolverBound::~ResolverBound()
{
    if (m_set) {
        _res.retrans = m_retrans;
        _res.retry = m_retry;
    }
}

AddrInfoList resolveKdc(const KdcName& kdc, Clock::time_point until)
{
    if (Clock::now() >= until)
        return nullptr;
    const ResolverBound bounded(until);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(kdc.host.c_str(), kdc.port.c_str(), &hints, &list) != 0)
        return nullptr;
    return AddrInfoList(list);
}

} // namespace adsi
