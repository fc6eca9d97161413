#include "ReportFiles.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <cwchar>
#include <locale.h>
#include <string>
#include <vector>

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

// Row text is collected in pieces of at least this many code units: large enough that each piece
// reaches the file without another copy, small enough that memory stays flat however many rows
// there are. The file's bytes are the same as for one write of the whole text.
constexpr std::size_t kPiece = 128 * 1024;

// The text of the rows on its way to the file.
class RowText {
public:
    explicit RowText(CStdioFile& file) : m_file(file), m_buf(kPiece + 16 * 1024) {}

    // Room for n more code units.
    WCHAR* Reserve(std::size_t n)
    {
        if (m_used + n > m_buf.size()) {
            Flush();
            if (n > m_buf.size())
                m_buf.resize(n);
        }
        return m_buf.data() + m_used;
    }
    // Takes the text up to end; a full piece goes to the file.
    void Commit(const WCHAR* end)
    {
        m_used = static_cast<std::size_t>(end - m_buf.data());
        if (m_used >= kPiece)
            Flush();
    }
    void Flush()
    {
        if (m_used > 0)
            m_file.WriteString(m_buf.data(), m_used);
        m_used = 0;
    }

private:
    CStdioFile& m_file;
    std::vector<WCHAR> m_buf;
    std::size_t m_used = 0;
};

// Copies the cell's display text to d without the characters that would break a CSV line (the
// separator and line ends); the text ends at a zero code unit, as a string does. d has room for
// n units. Returns the end. Dropping commas rather than quoting the cell is the file format's
// way, kept on purpose.
WCHAR* CopyCsvCell(WCHAR* d, const WCHAR* s, std::size_t n)
{
    for (std::size_t i = 0; i < n && s[i] != 0; ++i)
        if (s[i] != u',' && s[i] != u'\r' && s[i] != u'\n')
            *d++ = s[i];
    return d;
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

// The longest entity, in code units.
constexpr std::size_t kLongestEntity = 6;

// Copies the cell's display text to d so that no text from the directory can become markup; the
// text ends at a zero code unit, as a string does. d has room for kLongestEntity units per unit.
WCHAR* CopyHtmlCell(WCHAR* d, const WCHAR* s, std::size_t n)
{
    for (std::size_t i = 0; i < n && s[i] != 0; ++i) {
        if (const WCHAR* e = HtmlEntity(s[i])) {
            while (*e)
                *d++ = *e++;
        } else {
            *d++ = s[i];
        }
    }
    return d;
}

// Kept byte for byte as the file format has it, odd as it looks: the meta element names UTF-8
// over a UTF-16LE body (the byte-order mark is what readers go by), the headings are fixed text
// rather than the grid's captions, HEAD is never closed before <body>, and the trailer closes
// Table, body, Head and HTML in that order.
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
    const int nColumns = grid.GetColumnCount();

    std::u16string header;
    for (int c = 0; c < nColumns; ++c) {
        const CString caption = grid.GetColumnName(c);
        header.append(caption.GetString(), static_cast<std::size_t>(caption.GetLength()));
        header += u',';
    }
    if (!header.empty())
        header.pop_back();
    header += u'\n';
    file.WriteString(header.c_str());

    RowText out(file);
    for (int p = 0; p < nRows; ++p) {
        const CBCGPGridRow* row = grid.GetRow(p);
        if (!row || grid.IsRowHiddenByFilter(row))
            continue;
        // At most every cell's text, the separators and the line end.
        std::size_t room = static_cast<std::size_t>(nColumns) + 1;
        for (int c = 0; c < nColumns; ++c)
            if (const CBCGPGridItem* item = row->GetItem(c))
                room += static_cast<std::size_t>(item->GetLabel().GetLength());
        WCHAR* d = out.Reserve(room);
        for (int c = 0; c < nColumns; ++c) {
            if (c > 0)
                *d++ = u',';
            if (const CBCGPGridItem* item = row->GetItem(c)) {
                const CString& text = item->GetLabel();
                d = CopyCsvCell(d, text.GetString(), static_cast<std::size_t>(text.GetLength()));
            }
        }
        *d++ = u'\n';
        out.Commit(d);
    }
    out.Flush();
}

void WriteHtmlReport(CStdioFile& file, CBCGPGridCtrl& grid)
{
    static const unsigned char kBom[] = {0xFF, 0xFE};
    file.Write(kBom, sizeof kBom);
    file.WriteString(kHtmlHeader);

    static constexpr WCHAR kRowStart[] = u"<tr>";
    static constexpr WCHAR kRowEnd[] = u"</tr>";
    static constexpr WCHAR kCellStart[] = u"<td>";
    static constexpr WCHAR kCellEnd[] = u"</td>";
    constexpr std::size_t kRowMarkup = 4 + 5;
    constexpr std::size_t kCellMarkup = 4 + 5;

    const int nRows = grid.GetRowCount();
    const int nColumns = grid.GetColumnCount();
    RowText out(file);
    for (int p = 0; p < nRows; ++p) {
        const CBCGPGridRow* row = grid.GetRow(p);
        if (!row || grid.IsRowHiddenByFilter(row))
            continue;
        std::size_t room = kRowMarkup + static_cast<std::size_t>(nColumns) * kCellMarkup;
        for (int c = 0; c < nColumns; ++c)
            if (const CBCGPGridItem* item = row->GetItem(c))
                room += static_cast<std::size_t>(item->GetLabel().GetLength()) * kLongestEntity;
        WCHAR* d = out.Reserve(room);
        d = std::copy(kRowStart, kRowStart + 4, d);
        for (int c = 0; c < nColumns; ++c) {
            d = std::copy(kCellStart, kCellStart + 4, d);
            if (const CBCGPGridItem* item = row->GetItem(c)) {
                const CString& text = item->GetLabel();
                d = CopyHtmlCell(d, text.GetString(), static_cast<std::size_t>(text.GetLength()));
            }
            d = std::copy(kCellEnd, kCellEnd + 5, d);
        }
        d = std::copy(kRowEnd, kRowEnd + 5, d);
        out.Commit(d);
    }
    out.Flush();
    file.WriteString(kHtmlTrailer);
}
