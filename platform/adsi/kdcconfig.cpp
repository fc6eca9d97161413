/*
 * Reads which KDCs serve a realm from the Kerberos library's profile. parseKdc splits each
 * [realms] kdc value into host and port, and kdcsOf collects them in order, turning to DNS SRV
 * records only when none parse and dns_lookup_kdc allows.
 */
#include "kdcconfig.h"

#include <profile.h>

#include <memory>

namespace adsi {

namespace {

struct ProfileRelease {
    void operator()(_profile_t* p) const { profile_release(p); }
};
struct ProfileListFree {
    void operator()(char** list) const { profile_free_list(list); }
};

} // namespace

bool parseKdc(const std::string& text, KdcName& out)
{
    // Values starting with "http" are KDC proxy URLs, which this transport cannot use.
    if (text.empty() || text.rfind("http", 0) == 0)
        return false;
    out = KdcName{};
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return false;
        out.host = text.substr(1, close - 1);
        // "[::1]" keeps the default port "88"; "[::1]:750" gives port "750".
        if (close + 1 < text.size() && text[close + 1] == ':')
            out.port = text.substr(close + 2);
    } else if (const auto colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        // Only one colon splits host and port, so "kdc:750" gives port "750", while a bare IPv6
        // address with several colons stays whole as the host.
        out.host = text.substr(0, colon);
        out.port = text.substr(colon + 1);
    } else {
        out.host = text;
    }
    // A trailing colon, as in "kdc:", leaves the port empty and rejects the value.
    return !out.host.empty() && !out.port.empty();
}

std::vector<KdcName> kdcsOf(krb5_context context, const std::string& realm, std::chrono::steady_clock::time_point until)
{
    std::vector<KdcName> out;
    profile_t raw = nullptr;
    if (krb5_get_profile(context, &raw) != 0)
        return out;
    const std::unique_ptr<_profile_t, ProfileRelease> profile(raw);
    const char* names[] = {"realms", realm.c_str(), "kdc", nullptr};
    char** values = nullptr;
    if (profile_get_values(profile.get(), names, &values) == 0) {
        const std::unique_ptr<char*, ProfileListFree> list(values);
        for (char** v = values; v && *v; ++v) {
            KdcName k;
            if (parseKdc(*v, k))
                out.push_back(std::move(k));
        }
    }
    // The default of 1 means DNS is asked when the setting is absent.
    int dns = 1;
    if (out.empty() && profile_get_boolean(profile.get(), "libdefaults", "dns_lookup_kdc", nullptr, 1, &dns) == 0 &&
        dns)
        out = lookUpKdcSrv(realm, until);
    return out;
}

} // namespace adsi
