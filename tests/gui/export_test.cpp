// Saving the report from the real report window: the folder choice, the time-stamped files, the
// saved-location dialog, and every way writing a file can fail. The window runs without a
// directory behind it; its grid is filled directly.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "GeneratingReport.h"
#include "ReportFiles.h"
#include "SentaroSearchDlg.h"
#include "bcg/grid_impl.h"
#include "gui_helpers.h"
#include "support/bytes.h"
#include "win/shell.h"
#include "../support/file_holder.h"
#include "../support/tmpfs.h"

extern char** environ;

using namespace ksgui;

namespace {

namespace fs = std::filesystem;

using kstest::ReadFileBytes;
using kstest::Utf16LeBytes;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.insert(e.path().filename().string());
    return names;
}

void AddRow(CBCGPGridCtrl& grid, const QStringList& cells)
{
    CBCGPGridRow* row = grid.CreateRow(grid.GetColumnCount());
    for (int i = 0; i < cells.size(); ++i) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        const std::u16string text = cells[i].toStdU16String();
        v.bstrVal = SysAllocString(text.c_str());
        row->GetItem(i)->SetValue(v, FALSE);
        VariantClear(&v);
    }
    grid.AddRow(row, FALSE);
}

// What the user sees of the report window; an export must leave all of it as it was.
struct GridState {
    int rows = -1;
    QString filter;
    int sortSection = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    QString firstShown;
    bool windowUp = false;
    bool operator==(const GridState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GridState& s)
{
    return os << "{rows " << s.rows << ", filter \"" << S(s.filter) << "\", sort " << s.sortSection << "/"
              << s.sortOrder << ", first \"" << S(s.firstShown) << "\", up " << s.windowUp << "}";
}

GridState StateOf(CSentaroSearchDlg& dlg)
{
    // Activation comes back to the window through the event queue.
    QApplication::processEvents();
    GridState s;
    auto* impl = dlg.m_wndGrid.impl();
    s.rows = dlg.m_wndGrid.GetRowCount();
    s.filter = impl->filterEdit(0)->text();
    s.sortSection = impl->tableView()->horizontalHeader()->sortIndicatorSection();
    s.sortOrder = impl->tableView()->horizontalHeader()->sortIndicatorOrder();
    QAbstractItemModel* m = impl->tableView()->model();
    s.firstShown = m->rowCount() > 0 ? m->data(m->index(0, 0)).toString() : QString();
    s.windowUp = DialogUp(IDD_SEARCH_DIALOG);
    return s;
}

// What the saved-location dialog showed while it was up.
struct SavedSeen {
    bool shown = false;
    QString message;
    bool messageVisible = false;
    QString link;
    int focusId = 0;
};

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ks-export-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TZ", "UTC0", 1);
        tzset();
        // The program's look, as the sign-in dialog selects it.
        CBCGPVisualManager::SetDefaultManager(RUNTIME_CLASS(CBCGPVisualManager2007));
    }
    void TearDown() override
    {
        KsSetFolderChooserHandler(nullptr);
        for (const std::string& m : mounts_)
            umount2(m.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        unsetenv("TZ");
        tzset();
    }

    // The chooser answers with this folder (no value: Cancel) and counts how often it was asked.
    void Choose(std::optional<std::string> folder, std::function<void()> whileOpen = nullptr)
    {
        KsSetFolderChooserHandler([this, folder, whileOpen]() -> std::optional<std::u16string> {
            ++chooserCalls_;
            if (whileOpen)
                whileOpen();
            if (!folder)
                return std::nullopt;
            return Q(*folder).toStdU16String();
        });
    }

    // Runs the report window with `rows` put into its grid, sorted by the first column and
    // filtered on "A", and `body` inside its modal loop; closes it afterwards.
    void RunReport(const std::vector<QStringList>& rows, std::function<void(CSentaroSearchDlg&)> body)
    {
        CSentaroSearchDlg dlg;
        bool ran = false;
        WhenDialog(IDD_SEARCH_DIALOG, [&](CDialog&) {
            ran = true;
            for (const QStringList& r : rows)
                AddRow(dlg.m_wndGrid, r);
            dlg.m_wndGrid.AdjustLayout();
            dlg.m_wndGrid.impl()->tableView()->sortByColumn(0, Qt::AscendingOrder);
            dlg.m_wndGrid.impl()->filterEdit(0)->setText("A");
            body(dlg);
            QTest::mouseClick(Control(dlg, IDC_CLOSE_REPORT), Qt::LeftButton);
        });
        dlg.DoModal();
        EXPECT_TRUE(ran);
    }

    static std::vector<QStringList> SampleRows()
    {
        return {{"carol", "CN=carol", "Never logon"},
                {"Alice", "CN=Alice", ""},
                {"bob", "CN=bob", "Never logon"},
                {"Dave", "CN=Dave", "Never logon"}};
    }
    // The sample rows that the "A" filter leaves, in the order they were added.
    static std::u16string SampleCsv()
    {
        return u"First Name,Common Name,Last Logon\n"
               u"carol,CN=carol,Never logon\n"
               u"Alice,CN=Alice,\n"
               u"Dave,CN=Dave,Never logon\n";
    }

    struct Press {
        SavedSeen saved;
        std::int64_t before = 0, after = 0;
        // The report paths the export may have made: the stamp of the press, in the current zone.
        std::set<QString> Paths(const std::string& folder, const char* ext) const
        {
            return {Q(folder) + "/" + FormatTimeStamp(before).qt() + ext,
                    Q(folder) + "/" + FormatTimeStamp(after).qt() + ext};
        }
    };

    // Clicks a save button. If the saved-location dialog comes up, `inSaved` acts in it (by
    // default it only looks and presses OK); whatever it leaves open is closed.
    Press PressSave(CSentaroSearchDlg& dlg, int id, std::function<void(CGeneratingReport&)> inSaved = nullptr)
    {
        struct Shared {
            bool done = false;
            SavedSeen seen;
        };
        auto shared = std::make_shared<Shared>();
        When([shared] { return shared->done || DialogUp(IDD_GENERATING_REPORT); },
             [shared, inSaved] {
                 if (shared->done)
                     return;
                 auto& saved = static_cast<CGeneratingReport&>(*ActiveDialog());
                 SavedSeen& s = shared->seen;
                 s.shown = true;
                 CString text;
                 saved.GetDlgItemText(IDC_SAVED_MESSAGE, text);
                 s.message = text.qt();
                 s.messageVisible = Control(saved, IDC_SAVED_MESSAGE)->isVisible();
                 saved.GetDlgItemText(IDC_SAVED_PATH, text);
                 s.link = text.qt();
                 s.focusId = ControlId(QApplication::focusWidget());
                 if (inSaved)
                     inSaved(saved);
                 else
                     QTest::mouseClick(Control(saved, IDOK), Qt::LeftButton);
                 if (saved.widget() && saved.widget()->isVisible())
                     saved.EndDialog(IDCANCEL);
             });
        Press p;
        p.before = Now();
        QTest::mouseClick(Control(dlg, id), Qt::LeftButton);
        p.after = Now();
        shared->done = true;
        p.saved = shared->seen;
        return p;
    }

    // A folder path of exactly `length` characters under the test folder, created.
    std::string FolderOfLength(std::size_t length)
    {
        std::string p = dir_;
        while (length - p.size() > 150)
            p += "/" + std::string(100, 'd');
        p += "/" + std::string(length - p.size() - 1, 'e');
        fs::create_directories(p);
        return p;
    }

    // A fresh tmpfs under the test folder; false when this machine refuses the mount.
    bool MountTmpfs(const std::string& at, unsigned long flags, const char* options)
    {
        return kstest::MountTmpfs(at, flags, options, mounts_);
    }

    std::string dir_;
    std::vector<std::string> mounts_;
    int chooserCalls_ = 0;
};

} // namespace

TEST_F(ExportTest, CancelOrAPlaceWithoutAPathMakesNoFileNoMessageAndNoDialog)
{
    // No value is Cancel; the empty text a chosen node that has no file-system path.
    for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(answer ? "node without a path" : "cancel");
        MessageBoxes boxes;
        chooserCalls_ = 0;
        Choose(answer);
        RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
            const GridState before = StateOf(dlg);
            for (int id : {IDC_SAVE_CSV, IDC_SAVE_HTML}) {
                const Press p = PressSave(dlg, id);
                EXPECT_FALSE(p.saved.shown);
            }
            EXPECT_EQ(StateOf(dlg), before);
            // The hand-off never happened.
            EXPECT_TRUE(dlg.m_dlgGeneratingReport.m_strFilePath.IsEmpty());
            EXPECT_TRUE(dlg.m_dlgGeneratingReport.m_strFileType.IsEmpty());
        });
        EXPECT_EQ(chooserCalls_, 2);
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_TRUE(FilesIn(dir_).empty());
    }
}

TEST_F(ExportTest, TheStampIsTheMomentOfThePressNotOfTheChoice)
{
    // While the chooser is open the machine's zone moves by 5:30; a stamp made after the choice
    // would show it.
    Choose(dir_, [] {
        setenv("TZ", "XST-5:30", 1);
        tzset();
    });
    Press p;
    RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) { p = PressSave(dlg, IDC_SAVE_CSV); });
    setenv("TZ", "UTC0", 1);
    tzset();

    const std::set<QString> expected = p.Paths(dir_, ".csv");
    ASSERT_TRUE(p.saved.shown);
    EXPECT_TRUE(expected.count(p.saved.link)) << S(p.saved.link);
    const std::set<std::string> files = FilesIn(dir_);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = *files.begin();
    EXPECT_EQ(Q(dir_ + "/" + name), p.saved.link);
    // Mmm-dd-yyyy_hh-mm.csv
    EXPECT_EQ(name.size(), 21u);
    EXPECT_EQ(ReadFileBytes(dir_ + "/" + name), Utf16LeBytes(SampleCsv()));
}

TEST_F(ExportTest, ExportsInOneMinuteReplaceTheirKindAndShareTheStamp)
{
    Choose(dir_);
    // A minute can turn between the presses; the run then starts again, well inside the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const std::string& f : FilesIn(dir_))
            fs::remove(dir_ + "/" + f);
        Press first, second, html;
        GridState start, afterFirst, afterSecond, afterHtml;
        RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
            first = PressSave(dlg, IDC_SAVE_CSV);
            // Narrow the filter: the second CSV holds only Dave.
            dlg.m_wndGrid.impl()->filterEdit(0)->setText("Dav");
            start = StateOf(dlg);
            second = PressSave(dlg, IDC_SAVE_CSV);
            afterSecond = StateOf(dlg);
            html = PressSave(dlg, IDC_SAVE_HTML);
            afterHtml = StateOf(dlg);
        });
        const CString stamp = FormatTimeStamp(first.before);
        if (FormatTimeStamp(html.after) != stamp && attempt == 0)
            continue;
        ASSERT_EQ(FormatTimeStamp(html.after), stamp);

        const std::string csv = S(stamp.qt()) + ".csv";
        const std::string htm = S(stamp.qt()) + ".html";
        EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{csv, htm}));
        EXPECT_EQ(ReadFileBytes(dir_ + "/" + csv),
                  Utf16LeBytes(u"First Name,Common Name,Last Logon\nDave,CN=Dave,Never logon\n"));
        const std::string h = ReadFileBytes(dir_ + "/" + htm);
        EXPECT_EQ(h.substr(0, 2), "\xFF\xFE");
        EXPECT_NE(h.find(Utf16LeBytes(u"<tr><td>Dave</td><td>CN=Dave</td><td>Never logon</td></tr></Table>")),
                  std::string::npos);
        for (const Press* p : {&first, &second, &html})
            EXPECT_TRUE(p->saved.shown);
        EXPECT_EQ(second.saved.link, first.saved.link);
        EXPECT_EQ(html.saved.link, Q(dir_ + "/" + htm));
        EXPECT_EQ(afterSecond, start);
        EXPECT_EQ(afterHtml, start);
        EXPECT_EQ(start.rows, 4);
        EXPECT_EQ(start.filter, "Dav");
        EXPECT_EQ(start.sortSection, 0);
        EXPECT_TRUE(start.windowUp);
        break;
    }
}

TEST_F(ExportTest, TheSavedLocationDialogNamesTheKindAndOpensThePathUntilClosed)
{
    // Blanks let the path wrap at words inside the link.
    const std::string folder = dir_ + "/a folder with quite a long name/and another folder inside it/reports";
    fs::create_directories(folder);
    Choose(folder);
    OpenedUrls opened;

    struct Case {
        int button;
        const char* ext;
        QString message;
        std::function<void(CGeneratingReport&)> close;
    };
    const std::vector<Case> cases = {
        {IDC_SAVE_CSV, ".csv", "CSV file has been saved at following location. \r\n",
         [](CGeneratingReport& d) { QTest::mouseClick(Control(d, IDOK), Qt::LeftButton); }},
        {IDC_SAVE_HTML, ".html", "HTML file has been saved at following location. \r\n",
         [](CGeneratingReport& d) { d.widget()->close(); }},
        {IDC_SAVE_CSV, ".csv", "CSV file has been saved at following location. \r\n",
         [](CGeneratingReport& d) { Key(Control(d, IDOK), Qt::Key_F4, Qt::AltModifier); }},
    };

    RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.ext);
            opened.urls.clear();
            struct {
                bool openAfterClicks = false, openAfterKeys = false, closed = false;
                std::size_t urlsAfterClicks = 0, urlsAfterEnterUp = 0, urlsAfterSpace = 0;
                QSize linkSize;
                int inkRows = 0, lineHeight = 0;
                bool multiLine = false;
                DWORD linkStyle = 0;
            } seen;
            const GridState before = StateOf(dlg);
            const Press p = PressSave(dlg, c.button, [&](CGeneratingReport& d) {
                if (c.button == IDC_SAVE_CSV && qEnvironmentVariableIsSet("KS_SCREENSHOTS"))
                    d.widget()->grab().save(qEnvironmentVariable("KS_SCREENSHOTS") + "/saved.png");
                QWidget* link = Control(d, IDC_SAVED_PATH);
                seen.linkSize = link->size();
                seen.multiLine = d.m_lnkFilePath.m_bMultilineText;
                seen.linkStyle = d.m_lnkFilePath.GetStyle();
                seen.lineHeight = link->fontMetrics().height();
                // Rows of the link that carry ink: more than a line's worth means it wrapped.
                const QImage img = link->grab().toImage();
                const QColor bg = d.widget()->palette().color(QPalette::Window);
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x)
                        if (img.pixelColor(x, y).blue() > img.pixelColor(x, y).red() + 60 && img.pixelColor(x, y) != bg) {
                            ++seen.inkRows;
                            break;
                        }
                // Each click opens the file and keeps the dialog.
                QTest::mouseClick(link, Qt::LeftButton);
                QTest::mouseClick(link, Qt::LeftButton);
                seen.urlsAfterClicks = opened.urls.size();
                seen.openAfterClicks = DialogUp(IDD_GENERATING_REPORT);
                // The click left the focus on the link: releasing Enter opens it again, Space does nothing.
                QTest::keyClick(link, Qt::Key_Return);
                seen.urlsAfterEnterUp = opened.urls.size();
                QTest::keyClick(link, Qt::Key_Space);
                seen.urlsAfterSpace = opened.urls.size();
                // Enter and Escape on OK close nothing.
                for (Qt::Key k : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter})
                    Key(Control(d, IDOK), k);
                seen.openAfterKeys = DialogUp(IDD_GENERATING_REPORT);
                c.close(d);
                seen.closed = !d.widget()->isVisible();
            });

            const std::set<QString> paths = p.Paths(folder, c.ext);
            ASSERT_TRUE(p.saved.shown);
            EXPECT_EQ(p.saved.message, c.message);
            EXPECT_TRUE(p.saved.messageVisible);
            EXPECT_TRUE(paths.count(p.saved.link)) << S(p.saved.link);
            EXPECT_EQ(p.saved.focusId, IDOK);
            EXPECT_EQ(seen.urlsAfterClicks, 2u);
            EXPECT_TRUE(seen.openAfterClicks);
            EXPECT_EQ(seen.urlsAfterEnterUp, 3u);
            EXPECT_EQ(seen.urlsAfterSpace, 3u);
            for (const QUrl& u : opened.urls)
                EXPECT_EQ(u, QUrl::fromLocalFile(p.saved.link));
            EXPECT_TRUE(QFileInfo::exists(p.saved.link));
            EXPECT_TRUE(seen.openAfterKeys);
            EXPECT_TRUE(seen.closed);
            EXPECT_TRUE(seen.multiLine);
            EXPECT_EQ(seen.linkStyle & BS_CENTER, BS_LEFT);
            EXPECT_GT(seen.inkRows, seen.lineHeight);
            EXPECT_EQ(StateOf(dlg), before);
        }
    });
}

TEST_F(ExportTest, TheMessageNeedsTheExactTypeAndTheDialogKeepsItsLayout)
{
    const QString path = "/tmp/somewhere/Jan-05-2013_14-07.csv";
    for (const char16_t* type : {u"csv", u" CSV", u"HTML ", u"Html", u""}) {
        SCOPED_TRACE(QString::fromUtf16(type).toStdString());
        CGeneratingReport d;
        d.m_strFilePath = path.toStdU16String().c_str();
        d.m_strFileType = type;
        CString message, link;
        std::vector<QRect> before, after;
        Qt::WindowFlags flags;
        WhenDialog(IDD_GENERATING_REPORT, [&](CDialog&) {
            flags = d.widget()->windowFlags();
            d.GetDlgItemText(IDC_SAVED_MESSAGE, message);
            d.GetDlgItemText(IDC_SAVED_PATH, link);
            for (int id : {IDC_SAVED_MESSAGE, IDOK, IDC_SAVED_PATH})
                before.push_back(Control(d, id)->geometry());
            // Resizing by the border moves no control.
            d.widget()->resize(d.widget()->size() + QSize(120, 60));
            QApplication::processEvents();
            for (int id : {IDC_SAVED_MESSAGE, IDOK, IDC_SAVED_PATH})
                after.push_back(Control(d, id)->geometry());
            QTest::mouseClick(Control(d, IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(d.DoModal(), IDOK);
        EXPECT_EQ(message.qt(), " ");
        EXPECT_EQ(link.qt(), path);
        EXPECT_EQ(before, after);
        // A tool window: a caption with only the close box.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }
}

TEST_F(ExportTest, FileErrorsShowTheirTextWithThePathAndLeaveTheWindowAsItWas)
{
    struct Case {
        const char* what;
        int button;
        const char* ext;
        // Prepares the folder to choose; an empty text skips the case with the reason in `skip`.
        std::function<std::string(std::string& skip)> folder;
        const char* text; // %1 is the report path
        bool fileRemains;
        std::function<void()> whileOpen = nullptr;
    };
    std::string removed;
    const std::vector<Case> cases = {
        {"read-only file system", IDC_SAVE_CSV, ".csv",
         [&](std::string& skip) {
             const std::string at = dir_ + "/ro";
             if (!MountTmpfs(at, MS_RDONLY, "size=1M"))
                 skip = std::string("mounting a read-only tmpfs is refused here: ") + std::strerror(errno);
             return at;
         },
         "Access to %1 was denied.", false},
        {"folder removed after it was chosen", IDC_SAVE_HTML, ".html",
         [&](std::string&) {
             removed = dir_ + "/gone";
             fs::create_directories(removed);
             return removed;
         },
         "%1 contains an incorrect path.", false, [&] { fs::remove(removed); }},
        {"CSV path of 260 characters", IDC_SAVE_CSV, ".csv", [&](std::string&) { return FolderOfLength(238); },
         "%1 contains an incorrect path.", false},
        {"HTML path of 260 characters", IDC_SAVE_HTML, ".html", [&](std::string&) { return FolderOfLength(237); },
         "%1 contains an incorrect path.", false},
        {"disk full during the CSV write", IDC_SAVE_CSV, ".csv",
         [&](std::string& skip) {
             const std::string at = dir_ + "/full-csv";
             if (!MountTmpfs(at, 0, "size=64k"))
                 skip = std::string("mounting a small tmpfs is refused here: ") + std::strerror(errno);
             return at;
         },
         "Disk full while accessing %1.", true},
        {"disk full during the HTML write", IDC_SAVE_HTML, ".html",
         [&](std::string& skip) {
             const std::string at = dir_ + "/full-html";
             if (!MountTmpfs(at, 0, "size=64k"))
                 skip = std::string("mounting a small tmpfs is refused here: ") + std::strerror(errno);
             return at;
         },
         "Disk full while accessing %1.", true},
    };

    // Enough rows to overrun the small file systems many times over.
    std::vector<QStringList> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({QString("Anna %1").arg(i), QString("CN=Anna %1,OU=Staff,DC=example,DC=com").arg(i),
                        "Never logon"});

    std::vector<std::string> skipped;
    RunReport(rows, [&](CSentaroSearchDlg& dlg) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string skip;
            const std::string folder = c.folder(skip);
            if (!skip.empty()) {
                skipped.push_back(skip);
                continue;
            }
            Choose(folder, c.whileOpen);
            MessageBoxes boxes;
            const GridState before = StateOf(dlg);
            const Press p = PressSave(dlg, c.button);
            EXPECT_FALSE(p.saved.shown);
            EXPECT_EQ(StateOf(dlg), before);

            const QString path = dlg.m_dlgGeneratingReport.m_strFilePath.qt();
            EXPECT_TRUE(p.Paths(folder, c.ext).count(path)) << S(path);
            EXPECT_EQ(dlg.m_dlgGeneratingReport.m_strFileType.qt(), c.button == IDC_SAVE_CSV ? "CSV" : "HTML");
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, QString(c.text).replace("%1", path));
            EXPECT_EQ(boxes.shown[0].type, MB_ICONSTOP | MB_OK);
            EXPECT_EQ(QFileInfo::exists(path), c.fileRemains);
        }
    });
    if (!skipped.empty())
        GTEST_SKIP() << skipped.front();
}

TEST_F(ExportTest, AFileAnotherProgramHoldsOpenIsASharingViolationAndStaysUnchanged)
{
    // The earlier file of this minute and of the next, so the press hits one of them.
    const std::int64_t now = Now();
    std::vector<std::string> held;
    for (std::int64_t t : {now, now + 60}) {
        held.push_back(dir_ + "/" + S(FormatTimeStamp(t).qt()) + ".csv");
        std::ofstream(held.back(), std::ios::binary) << "earlier report";
    }
    kstest::FileHolder holder(held);
    ASSERT_TRUE(holder.ready());
    Choose(dir_);
    MessageBoxes boxes;
    Press p;
    QString path;
    RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
        const GridState before = StateOf(dlg);
        p = PressSave(dlg, IDC_SAVE_CSV);
        EXPECT_EQ(StateOf(dlg), before);
        path = dlg.m_dlgGeneratingReport.m_strFilePath.qt();
    });
    EXPECT_FALSE(p.saved.shown);
    EXPECT_TRUE(p.Paths(dir_, ".csv").count(path)) << S(path);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Encountered a sharing violation while accessing " + path + ".");
    EXPECT_EQ(boxes.shown[0].type, MB_ICONSTOP | MB_OK);
    for (const std::string& f : held)
        EXPECT_EQ(ReadFileBytes(f), "earlier report");
}

TEST_F(ExportTest, AFolderPathJustShortOfTheLimitIsSaved)
{
    // 237 + "/" + 17 + ".csv" is 259 characters, one short of the limit.
    const std::string folder = FolderOfLength(237);
    Choose(folder);
    MessageBoxes boxes;
    Press p;
    RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) { p = PressSave(dlg, IDC_SAVE_CSV); });
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_TRUE(p.saved.shown);
    EXPECT_EQ(p.saved.link.size(), 259);
    EXPECT_EQ(ReadFileBytes(S(p.saved.link)), Utf16LeBytes(SampleCsv()));
}

TEST_F(ExportTest, TheRealFolderChooserTakesATypedPathAndCancels)
{
    struct Seen {
        QString title;
        bool nonNative = false, directories = false, unowned = false, hasPathBox = false;
    };
    auto drive = [](Seen& seen, std::optional<QString> typed) {
        When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
             [&seen, typed] {
                 auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 seen.title = fd->windowTitle();
                 seen.nonNative = fd->testOption(QFileDialog::DontUseNativeDialog);
                 seen.directories = fd->fileMode() == QFileDialog::Directory;
                 seen.unowned = fd->parentWidget() == nullptr;
                 auto* box = fd->findChild<QLineEdit*>("fileNameEdit");
                 seen.hasPathBox = box && box->isVisible() && !box->isReadOnly();
                 if (typed && box) {
                     box->setFocus();
                     box->selectAll();
                     // Pasted whole: key by key the chooser's completion takes over.
                     box->setText(*typed);
                     QTest::keyClick(box, Qt::Key_Return);

                 } else {
                     QTest::keyClick(fd, Qt::Key_Escape);
                 }
             });
    };

    KsSetFolderChooserHandler(nullptr);
    MessageBoxes boxes;
    Seen chosen, cancelled;
    Press saved, none;
    RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
        drive(chosen, Q(dir_));
        saved = PressSave(dlg, IDC_SAVE_HTML);
        drive(cancelled, std::nullopt);
        none = PressSave(dlg, IDC_SAVE_CSV);
    });
    for (Seen* s : {&chosen, &cancelled}) {
        EXPECT_EQ(s->title, "Select folder to save the report.");
        EXPECT_TRUE(s->nonNative);
        EXPECT_TRUE(s->directories);
        EXPECT_TRUE(s->unowned);
        EXPECT_TRUE(s->hasPathBox);
    }
    ASSERT_TRUE(saved.saved.shown);
    EXPECT_TRUE(saved.Paths(dir_, ".html").count(saved.saved.link)) << S(saved.saved.link);
    EXPECT_FALSE(none.saved.shown);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(FilesIn(dir_).size(), 1u);
}
