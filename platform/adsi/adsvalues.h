// Text and value conversions between LDAP's wire forms and ADSI's types.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "adsi.h"

namespace adsi {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. The result is allocated once, at its length,
// so a password converted here leaves no copy behind but the one its owner wipes.
std::string toUtf8(const WCHAR* text);
std::string toUtf8(std::u16string_view text);
// UTF-8 to UTF-16; every malformed sequence becomes U+FFFD, code points above the BMP become
// surrogate pairs.
std::u16string fromUtf8(std::string_view bytes);
// The same, appended to out.
void appendFromUtf8(std::string_view bytes, std::u16string& out);

// LDAP INTEGER text ("-12", "0", "133500000000000000"). False for anything else or on overflow.
bool parseInt64(std::string_view text, LONGLONG& value);
// A 32-bit INTEGER as ADSI keeps it: negative values in two's complement.
bool parseInt32(std::string_view text, DWORD& value);
bool parseBoolean(std::string_view text, DWORD& value);
// GeneralizedTime "YYYYMMDDHHMMSS[.f]Z" (UTC, as directories store it) or UTCTime "YYMMDDHHMMSSZ".
bool parseTime(std::string_view text, bool utcTime, SYSTEMTIME& value);

// ADSTYPE for an attribute syntax OID (RFC 4517 and Active Directory's own).
ADSTYPE adsTypeFromSyntax(std::string_view oid);

struct LdapPath {
    std::string host; // bare host name or address; IPv6 without brackets
    bool ipv6 = false;
    int port = 389;
    std::string dn; // empty: the server's default naming context
};
// "LDAP://host[:port][/DN]". A host that is no valid DNS name or address fails.
HRESULT parseLdapPath(const WCHAR* path, LdapPath& out);

// "DC=sentaro,DC=test" -> "sentaro.test"; empty when the DN has no DC parts.
std::string dnsDomainFromDn(std::string_view dn);
// The name the simple bind uses: as typed when it holds "@", "\" or "=", else user@domain.
std::string bindName(const std::string& user, std::string_view defaultNamingContext);

} // namespace adsi
