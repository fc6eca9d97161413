// Both report writers over a grid of fuzzed cell texts and a fuzzed filter, into a real file that is
// read back: every CSV line has exactly as many fields as the grid has columns and each field is the
// cell's text without "," and line ends; every HTML cell, its entities decoded, is the cell's text.
// Only the rows the filter leaves are written, in the order they were added.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "GridCtrlEx1.h"
#include "ReportFiles.h"
#include "bcg/grid_impl.h"
#include "bcg/gridctrl.h"
#include "fuzz_common.h"
#include "mfc/stdiofile.h"
#include "support/bytes.h"
#include "win/variant.h"

namespace {

std::string g_dir;

std::u16string ReadUtf16(const std::string& path, bool& bom)
{
    const std::string bytes = kstest::ReadFileBytes(path);
    bom = bytes.substr(0, 2) == "\xFF\xFE";
    KS_CHECK(bytes.size() % 2 == 0, "odd number of bytes");
    return kstest::FromUtf16LeBytes(bytes);
}

using Writer = void (*)(CStdioFile&, CBCGPGridCtrl&);

std::u16string Write(Writer write, CBCGPGridCtrl& grid, const char* name, bool& bom)
{
    const std::string path = g_dir + "/" + name;
    CStdioFile file;
    CFileException fe;
    const std::u16string wpath = QString::fromStdString(path).toStdU16String();
    KS_CHECK(file.Open(wpath.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &fe), path);
    write(file, grid);
    file.Close();
    return ReadUtf16(path, bom);
}

std::u16string WithoutCsvBreakers(const std::u16string& s)
{
    std::u16string out;
    for (char16_t c : ksfuzz::UpToZero(s))
        if (c != u',' && c != u'\r' && c != u'\n')
            out += c;
    return out;
}

// The text of an HTML cell as a browser reads it: the four entities the writer makes, decoded.
bool DecodeHtml(std::u16string_view s, std::u16string& out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'&') {
            if (s[i] == u'<' || s[i] == u'>' || s[i] == u'"')
                return false; // markup inside a cell
            out += s[i];
            continue;
        }
        struct Entity {
            std::u16string_view name;
            char16_t ch;
        };
        static constexpr Entity kEntities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}};
        bool found = false;
        for (const Entity& e : kEntities) {
            if (s.substr(i, e.name.size()) == e.name) {
                out += e.ch;
                i += e.name.size() - 1;
                found = true;
                break;
            }
        }
        if (!found)
            return false; // a bare "&" would start some other entity
    }
    return true;
}

const char16_t kHtmlHeader[] =
    u"<HTML><HEAD><meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">"
    u"<body><Table border=1><tr><th>First Name</th><th>Common Name</th><th>Last Logon</th></tr>";
const char16_t kHtmlTrailer[] = u"</Table></body></Head></HTML>";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ksfuzz::InitQt(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-report-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        ksfuzz::Fail("mkdtemp", tmpl);
    g_dir = tmpl;
    std::atexit([] {
        for (const char* name : {"report.csv", "report.html"})
            unlink((g_dir + "/" + name).c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The report's grid without a window, which only the filter boxes would need.
    CBCGPGridCtrl grid;
    SetUpReportGrid(grid);
    constexpr int kColumns = 3;

    const int nRows = in.ConsumeIntegralInRange(0, 8);
    std::vector<std::vector<std::u16string>> labels;
    for (int r = 0; r < nRows; ++r) {
        CBCGPGridRow* row = grid.CreateRow(kColumns);
        for (int c = 0; c < kColumns; ++c) {
            VARIANT v;
            VariantInit(&v);
            const int kind = in.ConsumeIntegralInRange(0, 4);
            if (kind == 1) {
                v.vt = VT_DATE;
                v.date = in.ConsumeFloatingPoint<double>();
            } else if (kind > 1) {
                const std::u16string text = ksfuzz::Utf16(in, 32);
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            }
            row->GetItem(c)->SetValue(v, FALSE);
            VariantClear(&v);
        }
        grid.AddRow(row, FALSE);
    }
    if (in.ConsumeBool())
        grid.impl()->onFilterEdited(in.ConsumeIntegralInRange(0, kColumns - 1),
                                    QStringView(ksfuzz::Utf16(in, 4)).toString());

    std::vector<const CBCGPGridRow*> visible;
    for (int r = 0; r < grid.GetRowCount(); ++r)
        if (!grid.IsRowHiddenByFilter(grid.GetRow(r)))
            visible.push_back(grid.GetRow(r));
    const auto label = [](const CBCGPGridRow* row, int c) { return row->GetItem(c)->GetLabel().qt().toStdU16String(); };

    // CSV: no byte-order mark, one line per visible row after the captions, each ended by "\n".
    bool bom = false;
    const std::u16string csv = Write(WriteCsvReport, grid, "report.csv", bom);
    KS_CHECK(!csv.empty() && csv.back() == u'\n', "CSV does not end with a line feed");
    std::vector<std::u16string> lines;
    for (std::size_t start = 0; start < csv.size();) {
        const std::size_t end = csv.find(u'\n', start);
        lines.push_back(csv.substr(start, end - start));
        start = end + 1;
    }
    KS_CHECK(lines.size() == visible.size() + 1, std::to_string(lines.size()) + " lines");
    KS_CHECK(lines[0] == u"First Name,Common Name,Last Logon", ksfuzz::Show(lines[0]));
    for (std::size_t i = 0; i < visible.size(); ++i) {
        std::vector<std::u16string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = lines[i + 1].find(u',', start);
            fields.push_back(lines[i + 1].substr(start, comma - start));
            if (comma == std::u16string::npos)
                break;
            start = comma + 1;
        }
        KS_CHECK(fields.size() == kColumns, ksfuzz::Show(lines[i + 1]));
        for (int c = 0; c < kColumns; ++c)
            KS_CHECK(fields[c] == WithoutCsvBreakers(label(visible[i], c)), ksfuzz::Show(fields[c]));
        KS_CHECK(fields[0].find(u'\r') == std::u16string::npos, "a carriage return in a CSV line");
    }

    // HTML: byte-order mark, the fixed header, <tr> with one <td> per column per visible row, the trailer.
    const std::u16string html = Write(WriteHtmlReport, grid, "report.html", bom);
    KS_CHECK(bom, "HTML without a byte-order mark");
    std::u16string_view rest(html);
    rest.remove_prefix(1);
    const std::u16string_view header(kHtmlHeader), trailer(kHtmlTrailer);
    KS_CHECK(rest.substr(0, header.size()) == header, "HTML header");
    rest.remove_prefix(header.size());
    KS_CHECK(rest.size() >= trailer.size() && rest.substr(rest.size() - trailer.size()) == trailer, "HTML trailer");
    rest.remove_suffix(trailer.size());
    for (const CBCGPGridRow* row : visible) {
        KS_CHECK(rest.substr(0, 4) == u"<tr>", "row start");
        rest.remove_prefix(4);
        for (int c = 0; c < kColumns; ++c) {
            KS_CHECK(rest.substr(0, 4) == u"<td>", "cell start");
            rest.remove_prefix(4);
            const std::size_t end = rest.find(u"</td>");
            KS_CHECK(end != std::u16string_view::npos, "cell end");
            std::u16string text;
            KS_CHECK(DecodeHtml(rest.substr(0, end), text), ksfuzz::Show(std::u16string(rest.substr(0, end))));
            KS_CHECK(text == ksfuzz::UpToZero(label(row, c)), ksfuzz::Show(text));
            rest.remove_prefix(end + 5);
        }
        KS_CHECK(rest.substr(0, 5) == u"</tr>", "row end");
        rest.remove_prefix(5);
    }
    KS_CHECK(rest.empty(), "more rows than visible: " + ksfuzz::Show(std::u16string(rest)));
    return 0;
}
