/*
 * Fills the current search row from one entry message and turns its values into ADSVALUEs on
 * demand. readRow walks the attributes once with a BER reader that reads the message in place, and
 * records each attribute's values and ADSI type in a slot that is reused from row to row. decode
 * runs on the first GetColumn for an attribute. Strings are converted into the slot's own text,
 * and values decoded as octets point straight into the message bytes, so the entry message must
 * outlive the column.
 */
#include "ldaprow.h"

#include "adsvalues.h"

namespace adsi {

void readRow(const Session& session, Row& row)
{
    LDAP* ld = session.ld;
    BerElement* rawBer = nullptr;
    berval dn{};
    // On failure the row keeps count 0 and its entry, so every GetColumn then reports the column
    // as not set.
    const int rc = ldap_get_dn_ber(ld, row.entry.get(), &rawBer, &dn);
    const std::unique_ptr<BerElement, BerReaderDeleter> ber(rawBer);
    if (rc != LDAP_SUCCESS)
        return;
    for (;;) {
        berval name{};
        BerVarray vals = nullptr;
        const int arc = ldap_get_attribute_ber(ld, row.entry.get(), ber.get(), &name, &vals);
        // Owns only the array of bervals; their bytes stay in the entry message.
        std::unique_ptr<berval, BerMemDeleter> values(vals);
        if (arc != LDAP_SUCCESS || !name.bv_val)
            return;
        // An attribute without values is not set, as libldap's own lookup has it.
        if (!values || !values.get()[0].bv_val)
            continue;
        // Slots beyond count are kept from earlier rows and reused, so the vector grows only when
        // an entry has more attributes than any row before it.
        if (row.count == row.attributes.size())
            row.attributes.emplace_back();
        RowAttribute& a = row.attributes[row.count++];
        a.name = name;
        a.raw = std::move(values);
        a.decoded = false;
        // The same attributes tend to come in the same order entry after entry.
        const std::string_view n(name.bv_val, name.bv_len);
        // Each slot caches the name its type was looked up for, which skips the schema map lookup
        // when the same attribute lands in the same slot again.
        if (a.typeOf != n) {
            a.typeOf.assign(n);
            a.type = session.typeOf(a.typeOf);
        }
    }
}

void decode(RowAttribute& a)
{
    a.values.clear();
    a.text.clear();
    const berval* raw = a.raw.get();
    std::size_t units = 0;
    // One unit per byte plus a NUL per value is enough. UTF-8 never needs more UTF-16 units than
    // bytes: values "ab" and "c" reserve 3 + 2 = 5.
    for (const berval* v = raw; v->bv_val; ++v)
        units += v->bv_len + 1;
    // Reserved for the longest text there can be, so the pointers taken below stay valid.
    a.text.reserve(units);
    for (const berval* v = raw; v->bv_val; ++v) {
        const std::string_view bytes(v->bv_val, v->bv_len);
        ADSVALUE value{};
        value.dwType = a.type;
        switch (a.type) {
        case ADSTYPE_DN_STRING:
        case ADSTYPE_CASE_EXACT_STRING:
        case ADSTYPE_CASE_IGNORE_STRING:
        case ADSTYPE_PRINTABLE_STRING:
        case ADSTYPE_NUMERIC_STRING: {
            const std::size_t start = a.text.size();
            appendFromUtf8(bytes, a.text);
            a.text.push_back(u'\0');
            value.DNString = a.text.data() + start;
            break;
        }
        // A value that does not parse is dropped, so dwNumValues can be smaller than the number of
        // values sent.
        case ADSTYPE_BOOLEAN:
            if (!parseBoolean(bytes, value.Boolean))
                continue;
            break;
        case ADSTYPE_INTEGER:
            if (!parseInt32(bytes, value.Integer))
                continue;
            break;
        case ADSTYPE_LARGE_INTEGER:
            if (!parseInt64(bytes, value.LargeInteger.QuadPart))
                continue;
            break;
        case ADSTYPE_UTC_TIME:
            // Tried first with false, then with true; the value is dropped only if both fail.
            if (!parseTime(bytes, false, value.UTCTime) && !parseTime(bytes, true, value.UTCTime))
                continue;
            break;
        // This branch covers ADSTYPE_PROV_SPECIFIC, which unknown attributes get, and every type
        // not listed above. The pointer is valid only while the row's entry message lives.
        default:
            value.OctetString.dwLength = static_cast<DWORD>(v->bv_len);
            value.OctetString.lpValue = reinterpret_cast<LPBYTE>(v->bv_val);
            break;
        }
        a.values.push_back(value);
    }
    a.decoded = true;
}

} // namespace adsi
