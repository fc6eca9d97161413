#include "ReportFiles.h"

#include <clocale>
#include <ctime>
#include <cwchar>
#include <locale.h>
#include <string>

namespace {

// 3000-12-31 23:59:59 UTC, the last time the stamp accepts.
constexpr std::int64_t kLastStampTime = 32535215999LL;

// The month names must be English whatever the user's locale, and the program's own locale is
// left alone: the formatting gets a "C" locale of its own.
locale_t ClassicLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Appends the cell's display text without the characters that would break a CSV line: the
// separator and line ends.
void AppendCsvCell(std::u16string& out, const CString& text)
{
    const int n = text.GetLength();
    if (n == 0)
        return;
    const WCHAR* s = text.GetString();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const WCHAR ch = s[i];
        if (ch == u',' || ch == u'\r' || ch == u'\n') {
            out.append(s + start, static_cast<std::size_t>(i - start));
            start = i + 1;
        }
    }
    out.append(s + start, static_cast<std::size_t>(n - start));
}

const WCHAR* HtmlEntity(WCHAR ch)
{
    switch (ch) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    default:
        return nullptr;
    }
}

// Writes the cell's display text so that no text from the directory can become markup.
// The scratch buffer is reused from cell to cell.
void WriteHtmlCell(CStdioFile& file, const CString& text, std::u16string& scratch)
{
    const int n = text.GetLength();
    if (n == 0)
        return;
    const WCHAR* s = text.GetString();
    int i = 0;
    while (i < n && !HtmlEntity(s[i]))
        ++i;
    if (i == n) {
        file.WriteString(s);
        return;
    }
    scratch.assign(s, static_cast<std::size_t>(i));
    for (; i < n; ++i) {
        if (const WCHAR* entity = HtmlEntity(s[i]))
            scratch += entity;
        else
            scratch += s[i];
    }
    file.WriteString(scratch.c_str());
}

constexpr WCHAR kHtmlHeader[] =
    u"<HTML><HEAD><meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">"
    u"<body><Table border=1><tr><th>First Name</th><th>Common Name</th><th>Last Logon</th></tr>";
constexpr WCHAR kHtmlTrailer[] = u"</Table></body></Head></HTML>";
static_assert(sizeof kHtmlHeader / sizeof(WCHAR) == 167 + 1);
static_assert(sizeof kHtmlTrailer / sizeof(WCHAR) == 29 + 1);

} // namespace

CString FormatTimeStamp(std::int64_t time)
{
    if (time < 0 || time > kLastStampTime)
        return CString();
    // Follow the machine's current time zone rules.
    tzset();
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return CString();
    const locale_t loc = ClassicLocale();
    if (loc == static_cast<locale_t>(nullptr))
        return CString();
    wchar_t buf[128];
    const std::size_t n = wcsftime_l(buf, sizeof buf / sizeof buf[0], L"%b-%d-%Y_%H-%M", &local, loc);
    if (n == 0)
        return CString();
    std::u16string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = static_cast<char32_t>(buf[i]);
        if (c > 0xFFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return CString(out.c_str(), static_cast<int>(out.size()));
}

void WriteCsvReport(CStdioFile& file, CBCGPGridCtrl& grid)
{
    const int nRows = grid.GetRowCount();

    std::u16string header;
    for (int c = 0; c < grid.GetColumnCount(); ++c) {
        const CString caption = grid.GetColumnName(c);
        header.append(caption.GetString(), static_cast<std::size_t>(caption.GetLength()));
        header += u',';
    }
    if (!header.empty())
        header.pop_back();
    header += u'\n';
    file.WriteString(header.c_str());

    // The row lines go out in large pieces through one reused buffer, so memory stays flat
    // however many rows there are; the file's bytes are the same as for one write.
    constexpr std::size_t kChunk = 32 * 1024;
    std::u16string lines;
    lines.reserve(kChunk + 1024);
    for (int p = 0; p < nRows; ++p) {
        const CBCGPGridRow* row = grid.GetRow(p);
        if (!row || grid.IsRowHiddenByFilter(row))
            continue;
        bool anyCell = false;
        for (int c = 0; c < grid.GetColumnCount(); ++c) {
            if (const CBCGPGridItem* item = row->GetItem(c))
                AppendCsvCell(lines, item->GetLabel());
            lines += u',';
            anyCell = true;
        }
        if (anyCell)
            lines.pop_back();
        lines += u'\n';
        if (lines.size() >= kChunk) {
            file.WriteString(lines.c_str());
            lines.clear();
        }
    }
    if (!lines.empty())
        file.WriteString(lines.c_str());
}

void WriteHtmlReport(CStdioFile& file, CBCGPGridCtrl& grid)
{
    static const unsigned char kBom[] = {0xFF, 0xFE};
    file.Write(kBom, sizeof kBom);
    file.WriteString(kHtmlHeader);

    // Streamed piece by piece: only one cell's text is held at a time.
    std::u16string scratch;
    const int nRows = grid.GetRowCount();
    for (int p = 0; p < nRows; ++p) {
        const CBCGPGridRow* row = grid.GetRow(p);
        if (!row || grid.IsRowHiddenByFilter(row))
            continue;
        file.WriteString(u"<tr>");
        for (int c = 0; c < grid.GetColumnCount(); ++c) {
            file.WriteString(u"<td>");
            if (const CBCGPGridItem* item = row->GetItem(c))
                WriteHtmlCell(file, item->GetLabel(), scratch);
            file.WriteString(u"</td>");
        }
        file.WriteString(u"</tr>");
    }
    file.WriteString(kHtmlTrailer);
}
