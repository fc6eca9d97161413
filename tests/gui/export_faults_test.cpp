// Export faults beyond the ordinary file errors: a folder in the place of the report file, and the
// file system refusing further bytes in the middle of the export. Each shows its file-error box,
// keeps the report window as it was and leaves every other file in the folder as it was.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "GeneratingReport.h"
#include "ReportFiles.h"
#include "SentaroSearchDlg.h"
#include "bcg/grid_impl.h"
#include "gui_helpers.h"
#include "support/bytes.h"
#include "winui/shell.h"

using namespace ksgui;

namespace {

namespace fs = std::filesystem;

// Every file and folder under dir with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        stat(e.path().c_str(), &st);
        std::string what = e.is_directory() ? "<dir>" : kstest::ReadFileBytes(e.path());
        what += "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        out[fs::relative(e.path(), dir).string()] = what;
    }
    return out;
}

void AddRow(CBCGPGridCtrl& grid, const std::u16string& a, const std::u16string& b, const std::u16string& c)
{
    CBCGPGridRow* row = grid.CreateRow(grid.GetColumnCount());
    int i = 0;
    for (const std::u16string* text : {&a, &b, &c}) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text->c_str());
        row->GetItem(i++)->SetValue(v, FALSE);
        VariantClear(&v);
    }
    grid.AddRow(row, FALSE);
}

class ExportFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = kstest::MakeTempDir("ks-export-faults");
        ASSERT_FALSE(dir_.empty());
        // Files that have nothing to do with this export, and an earlier report.
        std::ofstream(dir_ + "/notes.txt") << "keep me";
        std::ofstream(dir_ + "/Jan-01-2020_10-00.csv", std::ios::binary) << "earlier report";
        fs::create_directories(dir_ + "/sub");
        std::ofstream(dir_ + "/sub/inner.html") << "<p>inner</p>";
        KsSetFolderChooserHandler([this]() -> std::optional<std::u16string> {
            return QString::fromStdString(dir_).toStdU16String();
        });
    }
    void TearDown() override
    {
        KsSetFolderChooserHandler(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The report paths a press now can make: this minute's stamp or the next one's.
    std::vector<std::string> PossiblePaths(const char* ext) const
    {
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        std::vector<std::string> out;
        for (std::int64_t t : {now, now + 60})
            out.push_back(dir_ + "/" + FormatTimeStamp(t).qt().toStdString() + ext);
        return out;
    }

    struct Outcome {
        std::vector<MessageBoxes::Box> boxes;
        bool savedShown = false;
        bool windowUp = false;
        int rows = -1;
        QString filter;
        QString path;
    };

    // Runs the report window with `rows` rows filtered on "a", presses the button once, and tells
    // what followed. `during` runs around the press.
    Outcome Export(int nRows, int button, const std::function<void(const std::function<void()>&)>& during)
    {
        Outcome o;
        CSentaroSearchDlg dlg;
        WhenDialog(IDD_SEARCH_DIALOG, [&](CDialog&) {
            for (int i = 0; i < nRows; ++i) {
                const std::u16string n = QString::number(i).toStdU16String();
                AddRow(dlg.m_wndGrid, u"Anna " + n, u"CN=Anna " + n + u",OU=Staff,DC=example,DC=com", u"Never logon");
            }
            dlg.m_wndGrid.AdjustLayout();
            dlg.m_wndGrid.impl()->filterEdit(0)->setText("a");
            MessageBoxes boxes;
            When([&] { return DialogUp(IDD_GENERATING_REPORT); },
                 [&] {
                     o.savedShown = true;
                     ActiveDialog()->EndDialog(IDOK);
                 });
            during([&] { QTest::mouseClick(Control(dlg, button), Qt::LeftButton); });
            QApplication::processEvents();
            o.boxes = boxes.shown;
            o.windowUp = DialogUp(IDD_SEARCH_DIALOG);
            o.rows = dlg.m_wndGrid.GetRowCount();
            o.filter = dlg.m_wndGrid.impl()->filterEdit(0)->text();
            o.path = dlg.m_dlgGeneratingReport.m_strFilePath.qt();
            QTest::mouseClick(Control(dlg, IDC_CLOSE_REPORT), Qt::LeftButton);
        });
        dlg.DoModal();
        return o;
    }

    std::string dir_;
};

} // namespace

TEST_F(ExportFaultsTest, AFolderNamedLikeTheReportIsAccessDeniedAndStaysAsItWas)
{
    for (const auto& [button, ext] : {std::pair{IDC_SAVE_CSV, ".csv"}, std::pair{IDC_SAVE_HTML, ".html"}}) {
        SCOPED_TRACE(ext);
        for (const std::string& p : PossiblePaths(ext)) {
            fs::create_directories(p);
            std::ofstream(p + "/inside.txt") << "inside";
        }
        const auto before = Snapshot(dir_);
        const Outcome o = Export(50, button, [](const std::function<void()>& press) { press(); });
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(o.boxes[0].text, "Access to " + o.path + " was denied.");
        EXPECT_EQ(o.boxes[0].type, MB_ICONSTOP | MB_OK);
        EXPECT_FALSE(o.savedShown);
        EXPECT_TRUE(o.windowUp);
        EXPECT_EQ(o.rows, 50);
        EXPECT_EQ(o.filter, "a");
        EXPECT_EQ(Snapshot(dir_), before);
    }
}

// A file system that stops taking bytes part-way through the report. Turning it read-only then is
// not possible on Linux: a remount read-only is refused (EBUSY) while a file on it is open for
// writing, so the program can only ever meet that as a failing write. A file-size limit makes the
// kernel fail the writes at a chosen point (EFBIG), in the middle of a large report.
TEST_F(ExportFaultsTest, WritesRefusedMidExportShowTheErrorAndKeepWhatWasWritten)
{
    for (const auto& [button, ext] : {std::pair{IDC_SAVE_CSV, ".csv"}, std::pair{IDC_SAVE_HTML, ".html"}}) {
        SCOPED_TRACE(ext);
        const auto before = Snapshot(dir_);
        constexpr rlim_t kLimit = 600 * 1024;
        const Outcome o = Export(30000, button, [&](const std::function<void()>& press) {
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = kLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            press();
            setrlimit(RLIMIT_FSIZE, &old);
        });
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(o.boxes[0].text, "Disk full while accessing " + o.path + ".");
        EXPECT_EQ(o.boxes[0].type, MB_ICONSTOP | MB_OK);
        EXPECT_FALSE(o.savedShown);
        EXPECT_TRUE(o.windowUp);
        EXPECT_EQ(o.rows, 30000);
        EXPECT_EQ(o.filter, "a");
        // What was written stays: the file is as long as the limit let it be.
        EXPECT_EQ(fs::file_size(o.path.toStdString()), kLimit);
        auto after = Snapshot(dir_);
        after.erase(fs::relative(o.path.toStdString(), dir_).string());
        EXPECT_EQ(after, before);
        fs::remove(o.path.toStdString());
    }
}
