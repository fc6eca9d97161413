// The report files written from a real grid into real files and read back byte for byte, and
// the time stamp that names them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ReportFiles.h"
#include "bcg/grid_impl.h"
#include "support/bytes.h"
#include "support/locale.h"
#include "support/report_grid.h"

namespace {

namespace fs = std::filesystem;

// Creating with these flags replaces a file that already exists, so each export below overwrites
// the previous file of the same name.
constexpr UINT kReportFlags = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;

using kstest::Std;
using kstest::Utf16LeBytes;

// 34 code units, written as UTF-16LE without a byte-order mark, which is why an empty CSV is
// exactly 68 bytes.
const std::u16string kCsvHeader = u"First Name,Common Name,Last Logon\n";

// Together with the trailer this is 196 code units; the HTML writer puts the FF FE byte-order mark
// before it, giving the 394 bytes of an empty report.
const std::u16string kHtmlHeader =
    u"<HTML><HEAD><meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\"><body><Table "
    u"border=1><tr><th>First Name</th><th>Common Name</th><th>Last Logon</th></tr>";
const std::u16string kHtmlTrailer = u"</Table></body></Head></HTML>";

class ReportFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The grid is built on Qt widgets (its impl exposes a QTableView and QLineEdits), so an
        // application object must exist before one is created.
        kstest::EnsureApplication();
        dir_ = kstest::MakeTempDir("ks-report");
        ASSERT_FALSE(dir_.empty());
        grid_ = std::make_unique<CBCGPGridCtrl>();
        ASSERT_TRUE(kstest::CreateReportGrid(*grid_));
    }
    void TearDown() override
    {
        grid_.reset();
        std::error_code ec;
        // The error_code overload keeps a cleanup failure from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    // A null pointer leaves that cell without a value, while i still advances, so the later texts
    // keep their columns.
    void AddRow(std::initializer_list<const char16_t*> cells)
    {
        CBCGPGridRow* row = grid_->CreateRow(grid_->GetColumnCount());
        int i = 0;
        for (const char16_t* text : cells) {
            if (text) {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(text);
                row->GetItem(i)->SetValue(v, FALSE);
                VariantClear(&v);
            }
            ++i;
        }
        grid_->AddRow(row, FALSE);
    }

    void SetFilter(int column, const QString& text)
    {
        // Typing into the column's own filter box filters the way a user would, instead of hiding
        // rows directly.
        QLineEdit* edit = grid_->impl()->filterEdit(column);
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }

    void SortByColumn(int column, Qt::SortOrder order)
    {
        QTableView* view = grid_->impl()->tableView();
        ASSERT_NE(view, nullptr);
        // Sorts only what the view shows; the exports are checked against the order in which rows
        // were added.
        view->sortByColumn(column, order);
    }

    // What the grid shows first, to prove a sort took effect.
    QString FirstShownCell()
    {
        // Reads through the view's model, so row 0 is the first row after sorting and filtering,
        // not the first row added.
        QAbstractItemModel* m = grid_->impl()->tableView()->model();
        return m->data(m->index(0, 0)).toString();
    }

    template <typename Writer>
    std::string Export(Writer write, const char* name)
    {
        const std::string path = dir_ + "/" + name;
        CStdioFile f;
        CFileException e;
        // A failed Open is recorded but not fatal, so the writer and Close still run and the
        // result then shows up as a byte mismatch.
        EXPECT_TRUE(f.Open(CString(QString::fromStdString(path)), kReportFlags, &e));
        write(f, *grid_);
        f.Close();
        return kstest::ReadFileBytes(path);
    }
    std::string ExportCsv() { return Export(WriteCsvReport, "r.csv"); }
    std::string ExportHtml() { return Export(WriteHtmlReport, "r.html"); }

    std::string dir_;
    std::unique_ptr<CBCGPGridCtrl> grid_;
};

// --- time stamp ------------------------------------------------------------------------------

class TimeStampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A zone with daylight saving time checks both offsets; tzset makes the C library pick up
        // the new TZ value.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        // Restores the environment and the global C locale that the locale test changes, so later
        // tests run under "C" and UTC.
        unsetenv("LC_ALL");
        unsetenv("LANG");
        setlocale(LC_ALL, "C");
        unsetenv("TZ");
        tzset();
    }
    static std::int64_t Utc(int y, int mon, int d, int h, int min)
    {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mon - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = min;
        // timegm reads the fields as UTC, so the only shift in the stamp is the Berlin offset:
        // Utc(2013, 1, 5, 13, 7) plus one hour gives 14:07.
        return static_cast<std::int64_t>(timegm(&tm));
    }
};

TEST_F(TimeStampTest, LocalTimeWithLeadingZerosAndEnglishMonthsUnderAnyLocale)
{
    // The stamp is month-DD-YYYY_HH-MM with an English three-letter month, 3+1+2+1+4+1+2+1+2 = 17
    // code units. The case at 23:00 UTC on 28 February 2014 turns into 1 March in Berlin, so the
    // date carries across the month.
    struct Case {
        std::int64_t utc;
        std::u16string stamp;
    } cases[] = {
        // Berlin is UTC+1 in winter, UTC+2 in summer.
        {Utc(2013, 1, 5, 13, 7), u"Jan-05-2013_14-07"},
        {Utc(2013, 12, 31, 22, 59), u"Dec-31-2013_23-59"},
        {Utc(2013, 7, 1, 7, 5), u"Jul-01-2013_09-05"},
        {Utc(2014, 2, 28, 23, 0), u"Mar-01-2014_00-00"},
        {Utc(2013, 10, 9, 22, 30), u"Oct-10-2013_00-30"},
        {Utc(2013, 5, 3, 10, 0), u"May-03-2013_12-00"},
    };
    KS_REQUIRE_LOCALE("de_DE.UTF-8");
    KS_REQUIRE_LOCALE("fr_FR.UTF-8");
    for (const char* loc : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        ASSERT_TRUE(setlocale(LC_ALL, loc)) << loc;
        // The user's settings reach both the environment and the program's global locale.
        setenv("LANG", loc, 1);
        // Setting LANG and LC_ALL as well as setlocale checks that neither the global locale nor
        // the environment changes the month names, which in German or French would otherwise
        // differ from "Mar".
        setenv("LC_ALL", loc, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(loc) + " " + std::to_string(c.utc));
            const CString stamp = FormatTimeStamp(c.utc);
            EXPECT_EQ(Std(stamp), c.stamp);
            EXPECT_EQ(stamp.GetLength(), 17);
        }
    }
}

TEST_F(TimeStampTest, TimesThatCannotBeConvertedGiveTheEmptyText)
{
    // -1 is still 1970-01-01 00:59:59 in Berlin, yet it is refused, so the check applies to the
    // UTC input and not to the local result.
    EXPECT_TRUE(FormatTimeStamp(-1).IsEmpty());
    EXPECT_TRUE(FormatTimeStamp(-86400LL * 365).IsEmpty());
    // The last second of the year 3000 in UTC is still accepted; the next one is not.
    EXPECT_FALSE(FormatTimeStamp(32535215999LL).IsEmpty());
    EXPECT_TRUE(FormatTimeStamp(32535216000LL).IsEmpty());
    // INT64_MAX must also give empty text rather than overflowing inside the conversion.
    EXPECT_TRUE(FormatTimeStamp(INT64_MAX).IsEmpty());
}

// --- CSV -------------------------------------------------------------------------------------

TEST_F(ReportFilesTest, CsvOfAGridWithoutVisibleRowsIsTheHeaderLineAlone)
{
    const auto empty = ExportCsv();
    // 34 code units at 2 bytes each, with no byte-order mark in front; the next check shows that
    // the file begins directly with "F" in little-endian order.
    ASSERT_EQ(empty.size(), 68u);
    EXPECT_EQ(empty, Utf16LeBytes(kCsvHeader));
    EXPECT_EQ(empty.substr(0, 12), std::string("F\0i\0r\0s\0t\0 \0", 12));

    AddRow({u"Guest", u"CN=Guest,CN=Users,DC=example,DC=com", u"Never logon"});
    // The filter hides the only row, so the export writes the header and nothing else.
    SetFilter(0, "nobody");
    EXPECT_EQ(ExportCsv(), Utf16LeBytes(kCsvHeader));
}

TEST_F(ReportFilesTest, CsvRowsAreDisplayTextsWithoutCommasOrLineEnds)
{
    // The expected text below states the rule: each text loses its commas, CRs and LFs and is
    // otherwise written as is, without quoting. Quotes, tabs, spaces, backslashes and surrogate
    // pairs pass through, and a missing value becomes an empty field.
    AddRow({u"Administrator", u"CN=Administrator,CN=Users,DC=example,DC=com", u"Never logon"});
    AddRow({nullptr, nullptr, nullptr});
    AddRow({u"Smith\\, John", u"CN=Smith\\, John,OU=Staff,DC=example,DC=com", nullptr});
    AddRow({u",,,", u"say \"hi\"\tthere ", u" lead"});
    AddRow({u"Zoë \U0001F600", u"line1\r\nline2\rline3\nend", u"x"});

    // A date cell is written as the grid displays it.
    CBCGPGridRow* dated = grid_->CreateRow(3);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = 41279.5875; // 2013-01-05 14:06
    dated->GetItem(2)->SetValue(v, FALSE);
    grid_->AddRow(dated, FALSE);
    // Taking the expected text from the grid's own label ties the test to what the grid shows, not
    // to a fixed date format.
    const std::u16string dateText = Std(dated->GetItem(2)->GetLabel());
    ASSERT_FALSE(dateText.empty());

    const std::u16string expected = kCsvHeader +
        u"Administrator,CN=AdministratorCN=UsersDC=exampleDC=com,Never logon\n"
        u",,\n"
        u"Smith\\ John,CN=Smith\\ JohnOU=StaffDC=exampleDC=com,\n"
        u",say \"hi\"\tthere , lead\n"
        u"Zoë \U0001F600,line1line2line3end,x\n"
        u",," + dateText + u"\n";
    EXPECT_EQ(ExportCsv(), Utf16LeBytes(expected));
}

TEST_F(ReportFilesTest, AZeroEndsACellsTextAndAHugeCellIsWrittenWhole)
{
    // Cell texts are written as strings: a zero code unit ends one, and only that one.
    CBCGPGridRow* row = grid_->CreateRow(3);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The explicit length stores the zero and ",<cd" after it, so the writers must stop at the
    // zero: the cell becomes "ab" in both files.
    v.bstrVal = SysAllocStringLen(u"ab\0,<cd", 7);
    row->GetItem(0)->SetValue(v, FALSE);
    VariantClear(&v);
    grid_->AddRow(row, FALSE);
    // Longer than the pieces the writers collect, with characters to drop or escape throughout.
    std::u16string huge;
    // 60000 repeats make 240000 code units. CSV drops each comma, leaving "x<&", and HTML escapes
    // < and & but keeps the comma.
    for (int i = 0; i < 60000; ++i)
        huge += u"x,<&";
    AddRow({u"next", huge.c_str(), u"end"});

    std::u16string hugeCsv, hugeHtml;
    for (int i = 0; i < 60000; ++i) {
        hugeCsv += u"x<&";
        hugeHtml += u"x,&lt;&amp;";
    }
    EXPECT_EQ(ExportCsv(), Utf16LeBytes(kCsvHeader + u"ab,,\nnext," + hugeCsv + u",end\n"));
    EXPECT_EQ(ExportHtml(), "\xFF\xFE" + Utf16LeBytes(kHtmlHeader + u"<tr><td>ab</td><td></td><td></td></tr><tr><td>next</td><td>" +
                                                  hugeHtml + u"</td><td>end</td></tr>" + kHtmlTrailer));
}

TEST_F(ReportFilesTest, EveryLengthAndPositionOfACharacterNeedingCareMatchesTheRule)
{
    // Cells of 0 to 26 code units with one or two characters to drop, escape or end at, at every
    // position, including the first and the last.
    const std::u16string specials(u",\r\n&<>\"\0", 8);
    std::u16string csv = kCsvHeader, html = kHtmlHeader;
    auto addCell = [&](const std::u16string& text) {
        CBCGPGridRow* row = grid_->CreateRow(3);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        row->GetItem(1)->SetValue(v, FALSE);
        VariantClear(&v);
        grid_->AddRow(row, FALSE);
        // With no zero present, find returns npos and substr keeps the whole text.
        const std::u16string upToZero = text.substr(0, text.find(u'\0'));
        // The model rule: the text is cut at the first zero, then CSV drops commas and line ends
        // while HTML escapes &, <, > and quotes.
        csv += u",";
        for (char16_t c : upToZero)
            if (c != u',' && c != u'\r' && c != u'\n')
                csv += c;
        csv += u",\n";
        html += u"<tr><td></td><td>";
        for (char16_t c : upToZero)
            html += c == u'&' ? u"&amp;" : c == u'<' ? u"&lt;" : c == u'>' ? u"&gt;" : c == u'"' ? u"&quot;" : std::u16string(1, c);
        html += u"</td><td></td></tr>";
    };
    const std::u16string letters = u"abcdefghijklmnopqrstuvwxyz";
    // For each length L this adds 1 + 16L rows, so lengths 0 to 26 make 27 + 16 × 351 = 5643 rows.
    for (std::size_t len = 0; len <= letters.size(); ++len) {
        addCell(letters.substr(0, len));
        for (std::size_t pos = 0; pos < len; ++pos)
            for (char16_t special : specials) {
                std::u16string text = letters.substr(0, len);
                text[pos] = special;
                addCell(text);
                // The second cell also places the character at the mirrored position, so both ends
                // are covered. A zero is put there as a comma, so the text past the first zero
                // still holds something the writers must not reach.
                text[len - 1 - pos] = special == u'\0' ? u',' : special;
                addCell(text);
            }
    }
    EXPECT_EQ(ExportCsv(), Utf16LeBytes(csv));
    EXPECT_EQ(ExportHtml(), "\xFF\xFE" + Utf16LeBytes(html + kHtmlTrailer));
}

TEST_F(ReportFilesTest, ExportsKeepTheAddedOrderWhateverTheSortAndLeaveOutFilteredRows)
{
    AddRow({u"carol", u"CN=carol", u"Never logon"});
    AddRow({u"Alice", u"CN=Alice", u""});
    AddRow({u"bob", u"CN=bob", u"Never logon"});
    AddRow({u"Dave", u"CN=Dave", u"Never logon"});

    SortByColumn(0, Qt::AscendingOrder);
    // Proves that the ascending sort moved carol from the top of the view before the export is
    // checked.
    EXPECT_NE(FirstShownCell(), QString("carol"));
    // Case is folded for A-Z: "A" keeps carol, Alice and Dave; bob has no a.
    SetFilter(0, "A");
    // Row 2 is bob, the only name without an a.
    ASSERT_TRUE(grid_->IsRowHiddenByFilter(grid_->GetRow(2)));

    EXPECT_EQ(ExportCsv(), Utf16LeBytes(kCsvHeader + u"carol,CN=carol,Never logon\n"
                                                u"Alice,CN=Alice,\n"
                                                u"Dave,CN=Dave,Never logon\n"));
    EXPECT_EQ(ExportHtml(),
              Utf16LeBytes(u"\uFEFF" + kHtmlHeader +
                      u"<tr><td>carol</td><td>CN=carol</td><td>Never logon</td></tr>"
                      u"<tr><td>Alice</td><td>CN=Alice</td><td></td></tr>"
                      u"<tr><td>Dave</td><td>CN=Dave</td><td>Never logon</td></tr>" +
                      kHtmlTrailer));
}

// --- HTML ------------------------------------------------------------------------------------

TEST_F(ReportFilesTest, HtmlOfAGridWithoutVisibleRowsIs394Bytes)
{
    const auto bytes = ExportHtml();
    // 2 bytes of mark plus 196 code units of header and trailer at 2 bytes each.
    ASSERT_EQ(bytes.size(), 394u);
    EXPECT_EQ(bytes, Utf16LeBytes(u"\uFEFF" + kHtmlHeader + kHtmlTrailer));
    EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE<\0H\0", 6));
    // The file ends with the trailer's final ">", so nothing is appended after it.
    EXPECT_EQ(bytes.substr(392), std::string(">\0", 2));
}

TEST_F(ReportFilesTest, HtmlRowsAreTableRowsWithMarkupCharactersAsEntities)
{
    AddRow({u"Administrator", u"CN=Administrator,CN=Users,DC=example,DC=com", u"Never logon"});
    AddRow({u"<b>Tom</b> & \"Jerry\"", u"a>b&amp;", nullptr});
    // The CR in "x\ry" survives in HTML, unlike in CSV.
    AddRow({u"\U0001F600", u"", u"x\ry"});
    const auto bytes = ExportHtml();
    const std::u16string rows =
        u"<tr><td>Administrator</td><td>CN=Administrator,CN=Users,DC=example,DC=com</td>"
        u"<td>Never logon</td></tr>"
        u"<tr><td>&lt;b&gt;Tom&lt;/b&gt; &amp; &quot;Jerry&quot;</td><td>a&gt;b&amp;amp;</td><td></td></tr>"
        u"<tr><td>\U0001F600</td><td></td><td>x\ry</td></tr>";
    EXPECT_EQ(bytes, Utf16LeBytes(u"\uFEFF" + kHtmlHeader + rows + kHtmlTrailer));
    // Each row costs 2 x (36 + the written lengths of its three texts).
    EXPECT_EQ(bytes.size(), 394u + 2 * (36 + 13 + 43 + 11) + 2 * (36 + 46 + 15) + 2 * (36 + 2 + 3));
}

TEST_F(ReportFilesTest, AnHtmlParserReadsBackEveryCellUnchanged)
{
    const std::vector<std::vector<std::u16string>> cells = {
        {u"<script>alert(\"x\")</script>", u"CN=Tom & Jerry,OU=<Staff>,DC=example", u"Never logon"},
        {u"Zoë Ångström", u"&amp; stays literal", u"a \"quoted\" > b"},
        {u"\U0001F600 \U00020000", u"", u"Café"},
    };
    for (const auto& r : cells)
        AddRow({r[0].c_str(), r[1].c_str(), r[2].c_str()});

    const auto bytes = ExportHtml();
    // The mark is checked, then dropped before decoding so that the parser sees only the markup.
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::u16string text = kstest::FromUtf16LeBytes(std::string_view(bytes).substr(2));

    QTextDocument doc;
    doc.setHtml(QString::fromStdU16String(text));
    QTextTable* table = nullptr;
    // The table is the first child frame that is a QTextTable; if none is found, table stays null
    // and the assertion below stops the test.
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(f)))
            break;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 1 + static_cast<int>(cells.size()));
    ASSERT_EQ(table->columns(), 3);
    auto cellText = [&](int r, int c) {
        QTextCursor cur = table->cellAt(r, c).firstCursorPosition();
        // Selecting from the cell's first to its last cursor position reads exactly that cell's
        // text.
        cur.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cur.selectedText().toStdU16String();
    };
    // Row 0 is the header, which is why each data row is read at r + 1.
    EXPECT_EQ(cellText(0, 0), u"First Name");
    EXPECT_EQ(cellText(0, 2), u"Last Logon");
    for (int r = 0; r < static_cast<int>(cells.size()); ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(cellText(r + 1, c), cells[r][c]) << "row " << r << " column " << c;
}

// --- failures --------------------------------------------------------------------------------

TEST_F(ReportFilesTest, WriteFailuresPassThroughTheWritersWithTheirTexts)
{
    // /dev/full fails every write as a full disk does.
    for (int i = 0; i < 20000; ++i)
        AddRow({u"user", u"CN=user,CN=Users,DC=example,DC=com", u"Never logon"});
    CStdioFile csv;
    ASSERT_TRUE(csv.Open(u"/dev/full", kReportFlags, nullptr));
    // 20000 rows make the body large enough to be written out before the writer returns. The
    // file's exception must come out of WriteCsvReport with its disk-full text.
    try {
        WriteCsvReport(csv, *grid_);
        ADD_FAILURE() << "the CSV body fitted";
    } catch (const CFileException& e) {
        EXPECT_EQ(Std(e.GetErrorMessage()), u"Disk full while accessing /dev/full.");
    }

    CStdioFile html;
    ASSERT_TRUE(html.Open(u"/dev/full", kReportFlags, nullptr));
    // The HTML writer fails on its two-byte mark, a raw write, whose failure carries the generic
    // unknown-error text instead of "Disk full".
    try {
        WriteHtmlReport(html, *grid_);
        ADD_FAILURE() << "the HTML mark was written";
    } catch (const CFileException& e) {
        EXPECT_EQ(Std(e.GetErrorMessage()), u"An unknown error occurred while accessing /dev/full.");
    }
}

} // namespace
