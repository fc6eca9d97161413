// The row of a search: the attributes of the entry now read, decoded as GetColumn asks for them.
#pragma once

#include <ldap.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adsi.h"
#include "ascii.h"
#include "ldapowners.h"
#include "ldapsession.h"

namespace adsi {

// One attribute of the current row: its values where the entry's message holds them, decoded
// into the column's own storage when GetColumn first asks for them.
struct RowAttribute {
    berval name{};
    std::unique_ptr<berval, BerMemDeleter> raw; // the values, in the message
    std::string typeOf;                         // the name type was looked up for
    ADSTYPE type = ADSTYPE_INVALID;
    bool decoded = false;
    std::u16string columnName;
    std::u16string text; // the string values, each ending in a NUL
    std::vector<ADSVALUE> values;
};

// The entry of the current row, read once. Its storage serves row after row; a row with columns
// still out when the next comes is left to them, and the last FreeColumn deletes it.
struct Row {
    MessagePtr entry;
    std::vector<RowAttribute> attributes;
    std::size_t count = 0; // of attributes in use
    int columnsOut = 0;
    bool detached = false;

    void clear()
    {
        for (std::size_t i = 0; i < count; ++i)
            attributes[i].raw.reset();
        count = 0;
        entry.reset();
    }
};

// Walks the entry's attributes once; the values stay in the message until asked for.
void readRow(const Session& session, Row& row);

// The values into the column's storage: text converted once, octets left in the message.
void decode(RowAttribute& a);

// Case-insensitive, as attribute names are: the name asked for against the one sent.
inline bool sameName(std::u16string_view wanted, const berval& sent)
{
    if (wanted.size() != sent.bv_len)
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const char16_t w = asciiLower(wanted[i]);
        const char c = asciiLower(sent.bv_val[i]);
        if (w != static_cast<unsigned char>(c))
            return false;
    }
    return true;
}

} // namespace adsi
