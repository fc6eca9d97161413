// DNS answers for the realm's KDCs: any bytes, with any sequence of random picks, must give
// targets that are names with a port, never read outside the message, and keep every record once.
#include <arpa/nameser.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "adsi/kdclookup.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // First byte: how many picks follow (up to 16); the rest is the DNS message.
    if (size == 0)
        return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % 17, size - 1);
    const std::vector<std::uint8_t> picks(data + 1, data + 1 + count);
    // The message sits in a buffer of its own size, so ASan sees any read past its end.
    const std::vector<unsigned char> message(data + 1 + count, data + size);
    std::size_t next = 0;
    const auto pick = [&](std::uint32_t bound) -> std::uint32_t {
        if (picks.empty())
            return 0;
        const std::uint32_t p = picks[next++ % picks.size()];
        // Now and then out of range, which must count as the highest.
        return p == 0xff ? 0xffffffffu : static_cast<std::uint32_t>((std::uint64_t(p) * bound) / 254);
    };
    const std::vector<adsi::KdcName> targets = adsi::srvTargets(message.data(), message.size(), pick);

    ns_msg msg;
    if (!targets.empty()) {
        KS_CHECK(ns_initparse(message.data(), static_cast<int>(message.size()), &msg) == 0,
                 "targets from a bad message");
        KS_CHECK(targets.size() <= static_cast<std::size_t>(ns_msg_count(msg, ns_s_an)), "more targets than answers");
    }
    for (const adsi::KdcName& k : targets) {
        KS_CHECK(!k.host.empty() && k.host != ".", "no-service target kept");
        const long port = std::strtol(k.port.c_str(), nullptr, 10);
        KS_CHECK(port > 0 && port < 65536 && std::to_string(port) == k.port, k.port);
    }
    // The picks change the order only: the same records come out whatever is drawn.
    auto sorted = [](std::vector<adsi::KdcName> v) {
        std::vector<std::string> s;
        for (const adsi::KdcName& k : v)
            s.push_back(k.host + ":" + k.port);
        std::sort(s.begin(), s.end());
        return s;
    };
    const auto lowest = adsi::srvTargets(message.data(), message.size(), [](std::uint32_t) { return 0u; });
    KS_CHECK(sorted(lowest) == sorted(targets), "picks changed which records came out");
    return 0;
}
