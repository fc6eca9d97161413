// The whole way from the sign-in against the local domain controller to the saved report files.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "GeneratingReport.h"
#include "KorvanSentaroApp.h"
#include "KorvanSentaroDlg.h"
#include "ReportFiles.h"
#include "SentaroSearchDlg.h"
#include "gui_helpers.h"
#include "support/bytes.h"
#include "winui/shell.h"

using namespace ksgui;

namespace {

namespace fs = std::filesystem;

// Reads a saved report as UTF-16LE text. With `bom` set, the file must start with the FF FE mark,
// which is then stripped. A file without the mark gives an empty string, so the comparison against
// the expected text fails.
QString ReadUtf16(const QString& path, bool bom)
{
    std::string bytes = kstest::ReadFileBytes(path.toStdString());
    if (bom) {
        if (bytes.substr(0, 2) != "\xFF\xFE")
            return QString();
        bytes.erase(0, 2);
    }
    return QString::fromStdU16String(kstest::FromUtf16LeBytes(bytes));
}

} // namespace

TEST(ExportFromTheDirectory, EveryUserOfTheReportReachesBothFilesInTheGridsAddedOrder)
{
    // Settings for the test directory, read from the environment; without a host the test stops
    // here.
    auto env = DirectoryEnv();
    ASSERT_FALSE(env["KS_DC_HOST"].isEmpty()) << "the test directory is not running (scripts/test-directory start)";
    // LDAPTLS_CACERT names the CA file the LDAP client trusts, so the TLS connection to the test
    // directory can be verified.
    qputenv("LDAPTLS_CACERT", env["LDAPTLS_CACERT"].toUtf8());

    const std::string dir = kstest::MakeTempDir("ks-export-dc");
    ASSERT_FALSE(dir.empty());
    const QString folder = QString::fromStdString(dir);
    // The folder chooser answers with the temp folder without showing anything; it goes back to
    // the real chooser after DoModal.
    KsSetFolderChooserHandler([folder] { return std::optional<std::u16string>(folder.toStdU16String()); });
    MessageBoxes boxes;

    QStringList csvLines, htmlRows, savedPaths;
    int rows = -1;
    CKorvanSentaroDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    WhenDialog(IDD_KORVANSENTARO_DIALOG, [&](CDialog&) {
        TypeInto(dlg, IDC_DOMAIN, env["KS_DC_HOST"]);
        TypeInto(dlg, IDC_USERNAME, env["KS_USER"]);
        TypeInto(dlg, IDC_PASSWORD, env["KS_USER_PASS"]);
        WhenDialog(IDD_SEARCH_DIALOG, [&](CDialog& d) {
            auto& report = static_cast<CSentaroSearchDlg&>(d);
            CBCGPGridCtrl& grid = report.m_wndGrid;
            rows = grid.GetRowCount();
            // What both files must hold: every row, cell by cell, in the order the search added them.
            for (int p = 0; p < rows; ++p) {
                QStringList cells, tds;
                for (int c = 0; c < grid.GetColumnCount(); ++c) {
                    QString text = grid.GetRow(p)->GetItem(c)->GetLabel().qt();
                    // The HTML cell is built before the removals below, because remove changes
                    // `text` in place. The HTML keeps commas and line breaks, escaped, while the
                    // CSV line drops them.
                    tds << "<td>" + text.toHtmlEscaped() + "</td>";
                    cells << text.remove(',').remove('\r').remove('\n');
                }
                csvLines << cells.join(',');
                htmlRows << "<tr>" + tds.join("") + "</tr>";
            }
            // Saves both kinds from the open report window; the paths come back CSV first, then
            // HTML, as the checks below expect.
            savedPaths = SaveBothReports(d);
            QTest::mouseClick(Control(d, IDC_CLOSE_REPORT), Qt::LeftButton);
        });
        QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
        QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton);
    });
    dlg.DoModal();
    KsSetFolderChooserHandler(nullptr);

    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_GT(rows, 0);
    ASSERT_EQ(savedPaths.size(), 2);
    EXPECT_TRUE(savedPaths[0].endsWith(".csv"));
    EXPECT_TRUE(savedPaths[1].endsWith(".html"));

    const QString csv = ReadUtf16(savedPaths[0], false);
    // The header line, then one line per grid row, each ending in LF.
    EXPECT_EQ(csv, "First Name,Common Name,Last Logon\n" + csvLines.join('\n') + "\n");
    const QString html = ReadUtf16(savedPaths[1], true);
    EXPECT_TRUE(html.startsWith("<HTML><HEAD>"));
    EXPECT_TRUE(html.endsWith(htmlRows.join("") + "</Table></body></Head></HTML>")) << html.right(200).toStdString();

    std::error_code ec;
    // Passing the error code keeps a failing removal from throwing.
    fs::remove_all(dir, ec);
}
