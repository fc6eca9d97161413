#include "adsvalues.h"

#include <arpa/inet.h>

#include <cctype>
#include <limits>
#include <vector>

#include "ascii.h"
#include "win/datemath.h"

namespace adsi {

namespace {

// The code points of UTF-16 text; a lone surrogate becomes U+FFFD.
template <class F>
void forEachCodePoint(std::u16string_view text, F f)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low half just consumed.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone high or low surrogate, including a high one at the very end.
            c = 0xFFFD;
        }
        f(c);
    }
}

// Must agree branch for branch with putUtf8, or toUtf8's exactly sized buffer is over- or
// under-filled.
std::size_t utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes one code point and returns the position after it; the caller must have room. U+00E9
// becomes 0xC0|3 = C3 and 0x80|0x29 = A9.
char* putUtf8(char* out, char32_t cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly n digits starting at pos, with no sign; false if the text is too short. On false, value
// may hold a partly built number.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& value)
{
    if (pos + n > s.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!isDigit(s[i]))
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Labels of ASCII letters, digits and hyphens, 1 to 63 long, no label starting or ending with a
// hyphen, 253 characters in all. Since an empty label fails, a leading, doubled or trailing dot
// fails too.
bool validHostName(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    std::size_t labelLen = 0;
    char prev = '.';
    for (char c : host) {
        if (c == '.') {
            if (labelLen == 0 || prev == '-')
                return false;
            labelLen = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            if (labelLen == 0 && c == '-')
                return false;
            if (++labelLen > 63)
                return false;
        } else {
            return false;
        }
        prev = c;
    }
    return labelLen > 0 && prev != '-';
}

// Only ASCII spaces are trimmed; tabs stay.
std::string trimSpaces(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

// Splits a DN into RDNs at commas that are not escaped.
std::vector<std::string> splitRdns(std::string_view dn)
{
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 0; i < dn.size(); ++i) {
        // An escaped character is kept with its backslash, so "\," stays inside its RDN; a
        // trailing lone backslash falls through as an ordinary character.
        if (dn[i] == '\\' && i + 1 < dn.size()) {
            cur += dn[i];
            cur += dn[++i];
        } else if (dn[i] == ',' || dn[i] == ';') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += dn[i];
        }
    }
    // The last part is always pushed: an empty DN gives one empty RDN.
    parts.push_back(cur);
    return parts;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

} // namespace

std::string toUtf8(std::u16string_view text)
{
    // Sized before a byte is written: the text may be a password, and a string that grows frees
    // partial copies of it that nobody wipes.
    std::size_t bytes = 0;
    // The first pass only measures; the second writes into the buffer sized from it.
    forEachCodePoint(text, [&](char32_t c) { bytes += utf8Length(c); });
    std::string out(bytes, '\0');
    char* p = out.data();
    forEachCodePoint(text, [&](char32_t c) { p = putUtf8(p, c); });
    return out;
}

std::string toUtf8(const WCHAR* text)
{
    return text ? toUtf8(std::u16string_view(text)) : std::string();
}

void appendFromUtf8(std::string_view bytes, std::u16string& out)
{
    // Never more UTF-16 units than UTF-8 bytes: write in place, then trim to what was written.
    const std::size_t start = out.size();
    // Worst case: 1-, 2- and 3-byte sequences give one unit each, 4-byte ones two, so the buffer
    // never overflows.
    out.resize(start + bytes.size());
    char16_t* dst = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            *dst++ = static_cast<char16_t>(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // C0, C1, F5 to FF and stray continuation bytes leave len at 0 and become one U+FFFD.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        int taken = 1;
        bool ok = len > 0;
        for (; ok && taken < len; ++taken) {
            if (i + taken >= n || (p[i + taken] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + taken] & 0x3F);
        }
        // min rejects overlong forms (E0 80 80 decodes to 0, below 0x800); surrogates and values
        // above U+10FFFF are rejected too.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            if (cp < 0x10000) {
                *dst++ = static_cast<char16_t>(cp);
            } else {
                // U+1F600 leaves 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
                cp -= 0x10000;
                *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            }
            i += len;
        } else {
            // One replacement per maximal bad prefix; resume at the byte that broke it.
            *dst++ = u'\uFFFD';
            // taken is the lead plus the good continuation bytes: E2 82 'A' yields one U+FFFD and
            // resumes at 'A'. A sequence rejected by the range check skips all len bytes.
            i += taken > 1 ? taken : 1;
        }
    }
    // Drops the unused tail of the worst-case allocation.
    out.resize(static_cast<std::size_t>(dst - out.data()));
}

std::u16string fromUtf8(std::string_view bytes)
{
    std::u16string out;
    appendFromUtf8(bytes, out);
    return out;
}

bool parseInt64(std::string_view text, LONGLONG& value)
{
    std::size_t i = 0;
    bool negative = false;
    // Only a leading "-"; "+", spaces, "" and "-" alone fail.
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == text.size())
        return false;
    // Magnitude limit: 2^63 for negatives, 2^63 - 1 otherwise.
    const ULONGLONG limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    ULONGLONG acc = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return false;
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        // Checked before multiplying: with acc 922337203685477580, a last digit 8 exceeds (limit -
        // 8) / 10 when positive but fits the negative limit of 2^63.
        if (acc > (limit - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    // Negated in unsigned arithmetic so that 2^63 becomes INT64_MIN without signed overflow; "-0"
    // gives 0.
    value = negative ? static_cast<LONGLONG>(~acc + 1) : static_cast<LONGLONG>(acc);
    return true;
}

bool parseInt32(std::string_view text, DWORD& value)
{
    LONGLONG v = 0;
    // Accepts -2^31 through 2^32 - 1, so "-1" and "4294967295" both give 0xFFFFFFFF.
    if (!parseInt64(text, v) || v < std::numeric_limits<std::int32_t>::min() || v > 0xFFFFFFFFll)
        return false;
    value = static_cast<DWORD>(v);
    return true;
}

bool parseBoolean(std::string_view text, DWORD& value)
{
    // Only these exact uppercase spellings.
    if (text == "TRUE") {
        value = 1;
        return true;
    }
    if (text == "FALSE") {
        value = 0;
        return true;
    }
    return false;
}

bool parseTime(std::string_view s, bool utcTime, SYSTEMTIME& st)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    std::size_t pos = 0;
    if (utcTime) {
        if (!digits(s, 0, 2, year))
            return false;
        // Two-digit years pivot at 50: 49 is 2049, 50 is 1950.
        year += year < 50 ? 2000 : 1900;
        pos = 2;
    } else {
        if (!digits(s, 0, 4, year))
            return false;
        pos = 4;
    }
    if (!digits(s, pos, 2, month) || !digits(s, pos + 2, 2, day) || !digits(s, pos + 4, 2, hour) ||
        !digits(s, pos + 6, 2, minute) || !digits(s, pos + 8, 2, second))
        return false;
    pos += 10;
    // '.' or ',' starts a fraction: ".5" gives 500 ms, ".1234" gives 123 because scale reaches 0
    // after three digits.
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        int scale = 100;
        const std::size_t start = pos;
        while (pos < s.size() && isDigit(s[pos])) {
            millis += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return false;
    }
    // The text must end right after a 'Z'; offsets such as "+0100" fail. When pos equals the size,
    // the first test fails before s[pos] is read.
    if (pos + 1 != s.size() || s[pos] != 'Z')
        return false;
    // A leap second 60 is rejected; the digits can't be negative.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    datemath::Civil c;
    datemath::civilFromDays(datemath::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)), c);
    // A day past the month's end rolls over to the next month (31 April comes back as 1 May), so
    // the day no longer matches.
    if (c.day != day) // 31 April and the like
        return false;
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wDayOfWeek = static_cast<WORD>(c.dayOfWeek);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(millis);
    return true;
}

ADSTYPE adsTypeFromSyntax(std::string_view oid)
{
    struct Entry {
        std::string_view oid;
        ADSTYPE type;
    };
    static constexpr Entry table[] = {
        {"1.3.6.1.4.1.1466.115.121.1.12", ADSTYPE_DN_STRING},          // DN
        {"1.3.6.1.4.1.1466.115.121.1.15", ADSTYPE_CASE_IGNORE_STRING}, // Directory String
        {"1.3.6.1.4.1.1466.115.121.1.44", ADSTYPE_PRINTABLE_STRING},   // Printable String
        {"1.3.6.1.4.1.1466.115.121.1.26", ADSTYPE_CASE_EXACT_STRING},  // IA5 String
        {"1.3.6.1.4.1.1466.115.121.1.36", ADSTYPE_NUMERIC_STRING},     // Numeric String
        {"1.3.6.1.4.1.1466.115.121.1.38", ADSTYPE_CASE_IGNORE_STRING}, // OID
        {"1.3.6.1.4.1.1466.115.121.1.11", ADSTYPE_CASE_IGNORE_STRING}, // Country String
        {"1.3.6.1.4.1.1466.115.121.1.50", ADSTYPE_CASE_IGNORE_STRING}, // Telephone Number
        {"1.3.6.1.4.1.1466.115.121.1.7", ADSTYPE_BOOLEAN},             // Boolean
        {"1.3.6.1.4.1.1466.115.121.1.27", ADSTYPE_INTEGER},            // INTEGER
        {"1.3.6.1.4.1.1466.115.121.1.40", ADSTYPE_OCTET_STRING},       // Octet String
        {"1.3.6.1.4.1.1466.115.121.1.5", ADSTYPE_OCTET_STRING},        // Binary
        {"1.3.6.1.4.1.1466.115.121.1.24", ADSTYPE_UTC_TIME},           // Generalized Time
        {"1.3.6.1.4.1.1466.115.121.1.53", ADSTYPE_UTC_TIME},           // UTC Time
        {"1.2.840.113556.1.4.906", ADSTYPE_LARGE_INTEGER},             // AD large integer
        {"1.2.840.113556.1.4.905", ADSTYPE_CASE_IGNORE_STRING},        // AD Teletex string
        {"1.2.840.113556.1.4.907", ADSTYPE_NT_SECURITY_DESCRIPTOR},    // AD security descriptor
    };
    // Exact string match; any other OID is ADSTYPE_PROV_SPECIFIC.
    for (const auto& e : table)
        if (e.oid == oid)
            return e.type;
    return ADSTYPE_PROV_SPECIFIC;
}

HRESULT parseLdapPath(const WCHAR* path, LdapPath& out)
{
    // Each call starts from the defaults (port 389, empty DN); after a failure, out may hold
    // fields already parsed.
    out = LdapPath{};
    if (!path)
        return E_ADS_BAD_PATHNAME;
    const std::u16string_view p(path);
    constexpr std::u16string_view prefix = u"LDAP://";
    // The prefix is matched case-sensitively.
    if (p.substr(0, prefix.size()) != prefix)
        return E_ADS_BAD_PATHNAME;
    const std::string rest = toUtf8(p.substr(prefix.size()));
    // What no DNS lookup can find: ADSI reports such a server as not operational.
    const HRESULT noServer = HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN);

    std::size_t pos = 0;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            return E_ADS_BAD_PATHNAME;
        out.host = rest.substr(1, close - 1);
        in6_addr addr{};
        // A bracketed text that is no IPv6 address is reported as a missing server, a missing ']'
        // as a bad path.
        if (inet_pton(AF_INET6, out.host.c_str(), &addr) != 1)
            return noServer;
        out.ipv6 = true;
        pos = close + 1;
    } else {
        // "srv:636/DC=a,DC=b" gives host "srv", then port 636 and DN "DC=a,DC=b". Dotted IPv4
        // addresses pass the host-name check as digits and dots.
        pos = rest.find_first_of(":/");
        if (pos == std::string::npos)
            pos = rest.size();
        out.host = rest.substr(0, pos);
        if (out.host.empty())
            return E_ADS_BAD_PATHNAME;
        if (!validHostName(out.host))
            return noServer;
    }
    if (pos < rest.size() && rest[pos] == ':') {
        const std::size_t end = rest.find('/', pos);
        const std::string port = rest.substr(pos + 1, (end == std::string::npos ? rest.size() : end) - pos - 1);
        int value = 0;
        // The five-character cap keeps digits' int within range before the 1 to 65535 check.
        if (port.empty() || port.size() > 5 || !digits(port, 0, port.size(), value) || value < 1 || value > 65535)
            return E_ADS_BAD_PATHNAME;
        out.port = value;
        pos = end == std::string::npos ? rest.size() : end;
    }
    if (pos < rest.size()) {
        // Text after a bracketed host that starts with neither ':' nor '/' ends here.
        if (rest[pos] != '/')
            return E_ADS_BAD_PATHNAME;
        // ADSI escapes a "/" inside the DN as "\/".
        for (std::size_t i = pos + 1; i < rest.size(); ++i) {
            // Only "\/" loses its backslash ("OU=a\/b" becomes "OU=a/b"); other escapes reach the
            // DN unchanged.
            if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '/')
                continue;
            out.dn += rest[i];
        }
    }
    return S_OK;
}

std::string dnsDomainFromDn(std::string_view dn)
{
    std::string domain;
    for (const std::string& rdn : splitRdns(dn)) {
        const std::size_t eq = rdn.find('=');
        // Attribute names match "DC" in any ASCII case, around spaces; every other RDN adds
        // nothing.
        if (eq == std::string::npos || !equalsIgnoreCase(trimSpaces(rdn.substr(0, eq)), "DC"))
            continue;
        std::string value;
        const std::string raw = trimSpaces(std::string_view(rdn).substr(eq + 1));
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash escape yields the character after it.
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
        if (!domain.empty())
            domain += '.';
        domain += value;
    }
    return domain;
}

std::string bindName(const std::string& user, std::string_view defaultNamingContext)
{
    // A name holding "@", "\" or "=" is used as typed; otherwise a DN without DC parts leaves the
    // bare user name.
    if (user.find_first_of("@\\=") != std::string::npos)
        return user;
    const std::string domain = dnsDomainFromDn(defaultNamingContext);
    return domain.empty() ? user : user + "@" + domain;
}

} // namespace adsi
