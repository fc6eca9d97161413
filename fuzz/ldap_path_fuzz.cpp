// The domain text the user types, as ADsOpenObject reads it: "LDAP://" + text is parsed into host,
// port and object DN. Two checks per input, neither a second copy of the parser:
// - a path built from pieces (a host name, an IPv6 address, a port, a DN with escaped slashes, or a
//   piece broken on purpose), whose result is known from how it was built;
// - the input's UTF-16 code units (two bytes each, low byte first) as the text itself: whatever the
//   parser accepts, libldap's own URL parser must split into the same host, port and DN.
#include <arpa/inet.h>
#include <ldap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "adsi/adsi.h"
#include "adsi/adsvalues.h"
#include "fuzz_common.h"

namespace {

const HRESULT kServerDown = HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN);
const HRESULT kLogonFailure = HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE);

struct Built {
    std::u16string text;
    HRESULT hr = S_OK;
    std::string host;
    bool ipv6 = false;
    int port = 389;
    std::u16string dn;
};

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A DNS name of at most 253 characters in one to four labels of up to 63, each of letters, digits
// and hyphens that neither starts nor ends with a hyphen.
std::string HostName(FuzzedDataProvider& in)
{
    static const char kEnds[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char kInner[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
    std::string name;
    const int labels = in.ConsumeIntegralInRange(1, 4);
    for (int l = 0; l < labels; ++l) {
        if (l > 0)
            name += '.';
        const int length = in.ConsumeIntegralInRange(1, std::min(63, 253 - static_cast<int>(name.size())));
        for (int i = 0; i < length; ++i) {
            const bool end = i == 0 || i == length - 1;
            name += end ? kEnds[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kEnds - 2)]
                        : kInner[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kInner - 2)];
        }
    }
    return name;
}

std::string Ipv6(FuzzedDataProvider& in)
{
    in6_addr addr{};
    for (unsigned char& b : addr.s6_addr)
        b = in.ConsumeIntegral<unsigned char>();
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &addr, text, sizeof text);
    return text;
}

// "LDAP://" + text from pieces, with the result the path must give.
Built Build(FuzzedDataProvider& in)
{
    Built b;
    bool bracketed = false;
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
        b.host = HostName(in);
        b.text = Wide(b.host);
        break;
    case 1:
        b.host = Ipv6(in);
        b.ipv6 = bracketed = true;
        b.text = u"[" + Wide(b.host) + u"]";
        break;
    case 2: {
        // A good name spoilt: a character no host name holds in place of one of its own, an empty
        // label at either end, or a hyphen first.
        static const char16_t kBad[] = {u'_', u' ', u'!', u'@', u'%', u'*', u'\\', u'?', u'#', u'\u00E9', u'\u4E2D', 0xD800};
        b.text = Wide(HostName(in));
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            b.text[in.ConsumeIntegralInRange<std::size_t>(0, b.text.size() - 1)] = in.PickValueInArray(kBad);
            break;
        case 1:
            b.text = u"." + b.text;
            break;
        case 2:
            b.text += u".";
            break;
        default:
            b.text[0] = u'-';
            break;
        }
        b.hr = kServerDown;
        break;
    }
    case 3: {
        // Too long: a label of 64 characters, or a name of more than 253.
        std::string name = HostName(in) + "." + std::string(64, 'a');
        if (in.ConsumeBool())
            name = HostName(in) + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." + std::string(63, 'e') + "." +
                   std::string(63, 'f');
        b.text = Wide(name);
        b.hr = kServerDown;
        break;
    }
    case 4: {
        // Brackets round something that is no IPv6 address (a "/" inside included).
        static const char16_t kBad[] = {u'g', u'%', u'/', u' ', u'.', u'x'};
        b.text = u"[" + Wide(Ipv6(in)) + in.PickValueInArray(kBad) + u"]";
        b.hr = kServerDown;
        break;
    }
    case 5:
        b.hr = E_ADS_BAD_PATHNAME; // no host at all
        break;
    default:
        // An opening bracket that is never closed; nothing after it may close it.
        b.text = u"[" + Wide(Ipv6(in));
        b.hr = E_ADS_BAD_PATHNAME;
        return b;
    }
    // The host is judged before anything after it.
    const bool hostFailed = b.hr != S_OK;

    if (bracketed && in.ConsumeIntegralInRange(0, 7) == 0) {
        b.text += u"x"; // neither a port nor a DN after the closing bracket
        b.hr = E_ADS_BAD_PATHNAME;
        return b;
    }
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 1: {
        const int port = in.ConsumeIntegralInRange(1, 65535);
        std::string digits = std::to_string(port);
        digits.insert(0, in.ConsumeIntegralInRange<std::size_t>(0, 5 - digits.size()), '0');
        b.text += u":" + Wide(digits);
        b.port = port;
        break;
    }
    case 2: {
        static const char* const kBad[] = {"", "0", "00000", "65536", "99999", "000001", "123456", "38a", "+389", "-1", " 389", "3 89"};
        b.text += u":" + Wide(in.PickValueInArray(kBad));
        if (!hostFailed)
            b.hr = E_ADS_BAD_PATHNAME;
        break;
    }
    default:
        break;
    }
    if (in.ConsumeBool()) {
        // Any code units but zero; "\/" stands for "/", any other backslash stays.
        b.text += u'/';
        const int pieces = in.ConsumeIntegralInRange(0, 24);
        for (int i = 0; i < pieces; ++i) {
            switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                b.text += u"\\/";
                b.dn += u'/';
                break;
            case 1: {
                char16_t c = in.ConsumeIntegral<char16_t>();
                if (c == 0 || c == u'/' || c == u'\\')
                    c = u'x';
                b.text += {u'\\', c};
                b.dn += {u'\\', c};
                break;
            }
            default: {
                char16_t c = in.ConsumeIntegral<char16_t>();
                if (c == 0 || c == u'\\')
                    c = u'/';
                b.text += c;
                b.dn += c;
                break;
            }
            }
        }
        if (in.ConsumeBool()) {
            b.text += u'\\';
            b.dn += u'\\';
        }
    }
    if (b.hr != S_OK) {
        b.host.clear();
        b.ipv6 = false;
        b.port = 389;
        b.dn.clear();
    }
    return b;
}

void CheckBuilt(const Built& want)
{
    const std::u16string path = u"LDAP://" + want.text;
    adsi::LdapPath got;
    const HRESULT hr = adsi::parseLdapPath(path.c_str(), got);
    const std::string what = ksfuzz::Show(want.text);
    KS_CHECK(hr == want.hr, what + " gave " + std::to_string(hr) + ", built for " + std::to_string(want.hr));
    if (hr == S_OK) {
        KS_CHECK(got.host == want.host && got.ipv6 == want.ipv6 && got.port == want.port, what);
        KS_CHECK(got.dn == adsi::toUtf8(want.dn), what);
    }
}

// Every byte but letters, digits and "-._~" as %XX, so that libldap reads the text itself: its
// "?" and "#" are no URL syntax, its "%" no escape.
std::string UrlEscaped(std::string_view utf8)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && std::strchr("-._~", c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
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

void CheckText(const std::u16string& text)
{
    const std::u16string path = u"LDAP://" + text;
    const std::string what = ksfuzz::Show(text);

    // The text converters the path and the credentials go through.
    const std::string utf8 = adsi::toUtf8(text);
    if (!HasLoneSurrogate(text))
        KS_CHECK(adsi::fromUtf8(utf8) == text, what);

    adsi::LdapPath got;
    const HRESULT hr = adsi::parseLdapPath(path.c_str(), got);
    KS_CHECK(hr == S_OK || hr == E_ADS_BAD_PATHNAME || hr == kServerDown, what + " gave " + std::to_string(hr));
    if (hr == S_OK) {
        // As in any URL, the host and port end at the first "/".
        const std::size_t slash = utf8.find('/');
        const std::string url = "ldap://" + utf8.substr(0, slash) +
                                (slash == std::string::npos ? "" : "/" + UrlEscaped(std::string_view(utf8).substr(slash + 1)));
        LDAPURLDesc* desc = nullptr;
        KS_CHECK(ldap_url_parse(url.c_str(), &desc) == LDAP_URL_SUCCESS, url);
        const std::string host = desc->lud_host ? desc->lud_host : "";
        const int port = desc->lud_port;
        std::string dn = desc->lud_dn ? desc->lud_dn : "";
        ldap_free_urldesc(desc);
        // ADSI's escape for a "/" inside the DN, which an LDAP URL does not have.
        for (std::size_t at = dn.find("\\/"); at != std::string::npos; at = dn.find("\\/", at + 1))
            dn.erase(at, 1);
        KS_CHECK(got.host == host && got.port == port && got.dn == dn,
                 what + ": " + got.host + " " + std::to_string(got.port) + " " + got.dn + " / libldap " + host + " " +
                     std::to_string(port) + " " + dn);
        KS_CHECK(got.ipv6 == (!text.empty() && text[0] == u'['), what);
    }

    // ADsOpenObject parses the same way; without a user name it ends before any network use.
    void* object = reinterpret_cast<void*>(1);
    const HRESULT open = ADsOpenObject(path.c_str(), u"", u"secret", ADS_SECURE_AUTHENTICATION, IID_IADsContainer, &object);
    KS_CHECK(object == nullptr, what);
    KS_CHECK(open == (hr == S_OK ? kLogonFailure : hr), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    // ConnectDirectory hands the path on as a zero-terminated text.
    CheckText(ksfuzz::UpToZero(text));

    FuzzedDataProvider in(data, size);
    CheckBuilt(Build(in));
    return 0;
}
