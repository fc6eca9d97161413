// The domain text the user types, as ADsOpenObject reads it: "LDAP://" + text is parsed into host,
// port and object DN, and every accepted path must give a URI that libldap reads back the same.
// The input is the text's UTF-16 code units, two bytes each, low byte first.
#include <arpa/inet.h>
#include <ldap.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "adsi/adsi.h"
#include "adsi/adsvalues.h"
#include "fuzz_common.h"

namespace {

const HRESULT kServerDown = HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN);
const HRESULT kLogonFailure = HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE);

struct Expected {
    HRESULT hr = S_OK;
    std::string host;
    bool ipv6 = false;
    int port = 389;
    std::u16string dn;
};

Expected Failed(HRESULT hr)
{
    Expected e;
    e.hr = hr;
    return e;
}

bool Ascii(std::u16string_view s)
{
    for (char16_t c : s)
        if (c >= 0x80)
            return false;
    return true;
}

std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

bool HostName(std::u16string_view h)
{
    if (h.empty() || h.size() > 253 || !Ascii(h))
        return false;
    std::size_t start = 0;
    while (start <= h.size()) {
        std::size_t end = h.find(u'.', start);
        if (end == std::u16string_view::npos)
            end = h.size();
        const std::u16string_view label = h.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (char16_t c : label)
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
                return false;
        start = end + 1;
    }
    return true;
}

// What the path "LDAP://" + text must give, worked out on the UTF-16 text directly.
Expected Reference(std::u16string_view rest)
{
    Expected e;
    std::size_t pos = 0;
    if (!rest.empty() && rest[0] == u'[') {
        const std::size_t close = rest.find(u']');
        if (close == std::u16string_view::npos)
            return Failed(E_ADS_BAD_PATHNAME);
        const std::u16string_view host = rest.substr(1, close - 1);
        in6_addr addr{};
        if (!Ascii(host) || inet_pton(AF_INET6, Narrow(host).c_str(), &addr) != 1)
            return Failed(kServerDown);
        e.host = Narrow(host);
        e.ipv6 = true;
        pos = close + 1;
    } else {
        pos = std::min(rest.find(u':'), rest.find(u'/'));
        if (pos == std::u16string_view::npos)
            pos = rest.size();
        const std::u16string_view host = rest.substr(0, pos);
        if (host.empty())
            return Failed(E_ADS_BAD_PATHNAME);
        if (!HostName(host))
            return Failed(kServerDown);
        e.host = Narrow(host);
    }
    if (pos < rest.size() && rest[pos] == u':') {
        std::size_t end = rest.find(u'/', pos);
        if (end == std::u16string_view::npos)
            end = rest.size();
        const std::u16string_view port = rest.substr(pos + 1, end - pos - 1);
        if (port.empty() || port.size() > 5)
            return Failed(E_ADS_BAD_PATHNAME);
        long value = 0;
        for (char16_t c : port) {
            if (c < u'0' || c > u'9')
                return Failed(E_ADS_BAD_PATHNAME);
            value = value * 10 + (c - u'0');
        }
        if (value < 1 || value > 65535)
            return Failed(E_ADS_BAD_PATHNAME);
        e.port = static_cast<int>(value);
        pos = end;
    }
    if (pos < rest.size()) {
        if (rest[pos] != u'/')
            return Failed(E_ADS_BAD_PATHNAME);
        for (std::size_t i = pos + 1; i < rest.size(); ++i) {
            if (rest[i] == u'\\' && i + 1 < rest.size() && rest[i + 1] == u'/')
                continue;
            e.dn += rest[i];
        }
    }
    return e;
}

bool HasLoneSurrogate(std::u16string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            ++i;
        else if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    // ConnectDirectory hands the path on as a zero-terminated text.
    text = ksfuzz::UpToZero(text);
    const std::u16string path = u"LDAP://" + text;

    // The text converters the path and the credentials go through.
    const std::string utf8 = adsi::toUtf8(text);
    if (!HasLoneSurrogate(text))
        KS_CHECK(adsi::fromUtf8(utf8) == text, ksfuzz::Show(text));

    adsi::LdapPath got;
    const HRESULT hr = adsi::parseLdapPath(path.c_str(), got);
    const Expected want = Reference(text);
    KS_CHECK(hr == want.hr, ksfuzz::Show(text) + " gave " + std::to_string(hr));
    if (hr == S_OK) {
        KS_CHECK(got.host == want.host && got.ipv6 == want.ipv6 && got.port == want.port, ksfuzz::Show(text));
        KS_CHECK(got.dn == adsi::toUtf8(want.dn), ksfuzz::Show(text));
        // The URI the bind opens must name that same host and port.
        const std::string uri = "ldap://" + (got.ipv6 ? "[" + got.host + "]" : got.host) + ":" + std::to_string(got.port);
        LDAPURLDesc* url = nullptr;
        KS_CHECK(ldap_url_parse(uri.c_str(), &url) == LDAP_URL_SUCCESS, uri);
        KS_CHECK(url->lud_host && got.host == url->lud_host && url->lud_port == got.port, uri);
        ldap_free_urldesc(url);
    }

    // ADsOpenObject parses the same way; without a user name it ends before any network use.
    void* object = reinterpret_cast<void*>(1);
    const HRESULT open = ADsOpenObject(path.c_str(), u"", u"secret", ADS_SECURE_AUTHENTICATION, IID_IADsContainer, &object);
    KS_CHECK(object == nullptr, ksfuzz::Show(text));
    KS_CHECK(open == (hr == S_OK ? kLogonFailure : hr), ksfuzz::Show(text));
    return 0;
}
