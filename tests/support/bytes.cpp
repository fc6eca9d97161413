/*
 * Turns files and strings into the byte and UTF-16 forms the tests compare: whole-file reads,
 * little-endian UTF-16 encoding and decoding, UTF-8 to UTF-16 and to CString by way of QString,
 * and a new temporary folder. The functions do not depend on each other, and none keeps state
 * between calls.
 */
#include "support/bytes.h"

#include <QString>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kstest {

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator copies every byte as it is, with no skipping of whitespace; a stream
    // that failed to open gives the empty string at once.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Utf16LeBytes(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::u16string FromUtf16LeBytes(std::string_view bytes)
{
    // Sizing by size / 2 drops an odd last byte, so five bytes give two code units.
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::u16string U16(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

CString CStr(std::string_view utf8) { return CString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))); }

std::u16string Std(const CString& s) { return std::u16string(s.GetString(), static_cast<std::size_t>(s.GetLength())); }

std::string MakeTempDir(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the generated name over the XXXXXX in place, so on success `path` holds the
    // folder that was made.
    return mkdtemp(path.data()) ? path : std::string();
}

} // namespace kstest
