// Files as bytes and texts as UTF-16: what the tests compare report files and secrets with.
#pragma once

#include <string>
#include <string_view>

#include "mfc/cstring.h"

namespace kstest {

// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Each code unit as two bytes, low byte first (the report files' encoding, without a mark).
std::string Utf16LeBytes(std::u16string_view text);
// The reverse; an odd last byte is dropped.
std::u16string FromUtf16LeBytes(std::string_view bytes);

std::u16string U16(std::string_view utf8);
CString CStr(std::string_view utf8);
std::u16string Std(const CString& s);

// A new empty folder "<prefix>-XXXXXX" under the run's temporary folder (TMPDIR, else /tmp);
// empty when it cannot be made.
std::string MakeTempDir(const char* prefix);

} // namespace kstest
