// Name look-ups for the Kerberos transport: the realm's KDCs from DNS SRV records (RFC 2782), read
// with libresolv's own parser, and host names, both held to the sign-in's deadline.
#pragma once

#include <netdb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace adsi {

struct KdcName {
    std::string host;
    std::string port = "88";
    bool operator==(const KdcName&) const = default;
};

// An even pick in [0, bound]: the only chance in the order of equally preferred records.
using PickUpTo = std::function<std::uint32_t(std::uint32_t bound)>;

// The SRV targets of the answer section of a DNS message, in the order RFC 2782 has a client try
// them: lower priority first, and within a priority a weighted random order drawn with pick.
// Other records, and targets that say "no service here" ("."), are left out; a message that
// does not parse whole gives none. Reads nothing outside message[0, length).
std::vector<KdcName> srvTargets(const unsigned char* message, std::size_t length, const PickUpTo& pick);

// _kerberos._tcp.REALM from the system's name servers, growing the answer's buffer to what the
// answer needs (up to 64 KiB). glibc waits on each UDP try no longer than set here, so the look-up
// ends by until, give or take a second; a name server that switches to TCP and then stalls is
// the one wait glibc does not bound.
std::vector<KdcName> lookUpKdcSrv(const std::string& realm, std::chrono::steady_clock::time_point until);

// Holds the calling thread's resolver (the one getaddrinfo and the Kerberos library's host name
// look-ups use) to waits that end by until, as lookUpKdcSrv does; its settings come back when
// this goes.
class ResolverBound {
public:
    explicit ResolverBound(std::chrono::steady_clock::time_point until);
    ~ResolverBound();
    ResolverBound(const ResolverBound&) = delete;
    ResolverBound& operator=(const ResolverBound&) = delete;

private:
    int m_retrans = 0;
    int m_retry = 0;
    bool m_set = false;
};

struct AddrInfoFree {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// The TCP addresses of kdc, looked up within until; empty when it has none or time ran out.
AddrInfoList resolveKdc(const KdcName& kdc, std::chrono::steady_clock::time_point until);

} // namespace adsi
