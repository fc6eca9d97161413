// Saving the report from the real report window: the folder choice, the time-stamped files, the
// saved-location dialog, and every way writing a file can fail. The window runs without a
// directory behind it; its grid is filled directly.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <spawn.h>
#include <string>
#include <tuple>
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
#include "support/ci.h"
#include "winui/shell.h"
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
// Seconds since the epoch: the value handed to FormatTimeStamp wherever a stamp is predicted.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Names of the entries directly inside `dir`, sorted. A missing folder gives an empty set, because
// the error code ends the iteration instead of throwing.
std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.insert(e.path().filename().string());
    return names;
}

// Appends one grid row whose cell i is cells[i], each passed as a BSTR VARIANT.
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
        // Frees the BSTR allocated above once SetValue has been handed it.
        VariantClear(&v);
    }
    grid.AddRow(row, FALSE);
}

// What the user sees of the report window; an export must leave all of it as it was.
struct GridState {
    // Counts every row in the grid, including those the filter hides.
    int rows = -1;
    QString filter;
    int sortSection = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    // The first column of the first row the view shows, which depends on both the sort and the
    // filter.
    QString firstShown;
    bool windowUp = false;
    bool operator==(const GridState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GridState& s)
{
    return os << "{rows " << s.rows << ", filter \"" << S(s.filter) << "\", sort " << s.sortSection << "/"
              << s.sortOrder << ", first \"" << S(s.firstShown) << "\", up " << s.windowUp << "}";
}

// Gathers the GridState after letting queued events run, so windowUp reflects activation that
// returns to the window through the queue.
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
    // The id of the control that had the focus when the saved-location dialog came up.
    int focusId = 0;
};

// For the calling thread: a private mount namespace in which "/" is a fresh tmpfs mounted at
// `at`, so that a report can really be saved into the root folder. When it ends the thread's root
// and working folder come back and the tmpfs is detached. The thread stays in its private copy of
// the mounts: threads it started meanwhile share its file-system state, so it cannot rejoin.
class PrivateRoot {
public:
    // Each step that fails stores its reason in m_why and stops. Only after the tmpfs mount
    // succeeds does m_mounted make the destructor undo anything.
    explicit PrivateRoot(const std::string& at) : m_at(at)
    {
        fs::create_directories(at);
        // unshare gives this thread its own copy of the mounts. Remounting "/" recursively private
        // keeps the tmpfs mounted below from propagating back into the original namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = std::string("no private mount namespace here: ") + std::strerror(errno);
            return;
        }
        // Taken inside the new namespace, so that coming back stays in it.
        m_root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The O_PATH handles on the old root and working folder, taken before the chroot, are the
        // only way back to them afterwards.
        m_cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_root < 0 || m_cwd < 0) {
            m_why = std::string("no handle on the root folder: ") + std::strerror(errno);
            return;
        }
        // A 1 MiB tmpfs at `at`, which is still reached through the old root at this point.
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1M") != 0) {
            m_why = std::string("no tmpfs here: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        // chdir into the tmpfs followed by chroot(".") makes it "/". If this fails, m_mounted is
        // already true, so the destructor still restores the root and detaches the mount.
        if (chdir(at.c_str()) != 0 || chroot(".") != 0)
            m_why = std::string("no tmpfs as the root folder here: ") + std::strerror(errno);
    }
    ~PrivateRoot()
    {
        if (m_mounted) {
            // fchdir to the old root handle and chroot(".") restore the root, then the old working
            // folder comes back. Only after that does m_at name the mount again, so it can be
            // detached.
            EXPECT_EQ(fchdir(m_root), 0);
            EXPECT_EQ(chroot("."), 0);
            EXPECT_EQ(fchdir(m_cwd), 0);
            EXPECT_EQ(umount2(m_at.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
        // Closes both handles whenever they were opened, even if a later step failed.
        for (int fd : {m_root, m_cwd})
            if (fd >= 0)
                close(fd);
    }
    PrivateRoot(const PrivateRoot&) = delete;
    PrivateRoot& operator=(const PrivateRoot&) = delete;
    // Why the root could not be replaced; empty when it was.
    const std::string& why() const { return m_why; }

private:
    std::string m_at;
    int m_root = -1, m_cwd = -1;
    bool m_mounted = false;
    std::string m_why;
};

// Each test gets a fresh temp folder, UTC time and the program's visual manager. TearDown restores
// the chooser, the environment variables, the mounts and the time zone, and deletes the folder.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = kstest::MakeTempDir("ks-export");
        ASSERT_FALSE(dir_.empty());
        // UTC0 fixes the zone so that FormatTimeStamp gives the same stamp in the test as in the
        // export; tzset applies it to the C time functions.
        setenv("TZ", "UTC0", 1);
        tzset();
        // The program's look, as the sign-in dialog selects it.
        CBCGPVisualManager::SetDefaultManager(RUNTIME_CLASS(CBCGPVisualManager2007));
    }
    void TearDown() override
    {
        KsSetFolderChooserHandler(nullptr);
        // Restores each variable SetEnv changed to its old value, or unsets it when it had none.
        for (const auto& [name, value] : env_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // Detaches lazily every tmpfs mounted under the test folder before remove_all walks the
        // folder.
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
        // The handler replaces the real chooser until TearDown. `whileOpen` runs when the chooser
        // is asked and before it answers, standing for something that happens while the user
        // picks.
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
        // Each call runs a fresh report window; `ran` shows whether the hook ever fired.
        CSentaroSearchDlg dlg;
        bool ran = false;
        WhenDialog(IDD_SEARCH_DIALOG, [&](CDialog&) {
            ran = true;
            for (const QStringList& r : rows)
                AddRow(dlg.m_wndGrid, r);
            dlg.m_wndGrid.AdjustLayout();
            // Sorts first and then filters, so `body` starts from a sorted, filtered view; the
            // grid itself keeps its rows in the order they were added.
            dlg.m_wndGrid.impl()->tableView()->sortByColumn(0, Qt::AscendingOrder);
            dlg.m_wndGrid.impl()->filterEdit(0)->setText("A");
            body(dlg);
            QTest::mouseClick(Control(dlg, IDC_CLOSE_REPORT), Qt::LeftButton);
        });
        dlg.DoModal();
        // Fails the test when the report window never came up, because `body` would then never
        // have run.
        EXPECT_TRUE(ran);
    }

    static std::vector<QStringList> SampleRows()
    {
        // Only bob lacks an "a" in any case, so the "A" filter leaves carol, Alice and Dave.
        // Alice's empty last-logon cell gives her CSV line a trailing comma.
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
        // The clock just before and just after the press. The stamp is one of the two, and they
        // are the same stamp when the press stays inside one minute.
        std::int64_t before = 0, after = 0;
        // The report paths the export may have made: the stamp of the press, in the current zone.
        std::set<QString> Paths(const std::string& folder, const char* ext) const
        {
            // A set, so a press inside one minute yields one path and a press that crosses a
            // minute yields two.
            return {Q(folder) + "/" + FormatTimeStamp(before).qt() + ext,
                    Q(folder) + "/" + FormatTimeStamp(after).qt() + ext};
        }
    };

    // Clicks a save button. If the saved-location dialog comes up, `inSaved` acts in it (by
    // default it only looks and presses OK); whatever it leaves open is closed.
    Press PressSave(CSentaroSearchDlg& dlg, int id, std::function<void(CGeneratingReport&)> inSaved = nullptr)
    {
        // The watcher holds Shared through a shared_ptr, so it can still read it if it fires after
        // PressSave has returned; `done` then makes it do nothing.
        struct Shared {
            bool done = false;
            SavedSeen seen;
        };
        auto shared = std::make_shared<Shared>();
        // The watcher fires when the saved-location dialog comes up or once `done` is set. An
        // export that fails never shows the dialog, so setting `done` is what releases the
        // watcher.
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
                 // Read before `inSaved` acts, so it is the focus the dialog came up with.
                 s.focusId = ControlId(QApplication::focusWidget());
                 if (inSaved)
                     inSaved(saved);
                 else
                     QTest::mouseClick(Control(saved, IDOK), Qt::LeftButton);
                 // Whatever `inSaved` left open is ended with IDCANCEL, so the modal loop started
                 // by the click finishes and the click returns.
                 if (saved.widget() && saved.widget()->isVisible())
                     saved.EndDialog(IDCANCEL);
             });
        Press p;
        p.before = Now();
        // The click runs the whole export, including the saved-location dialog's modal loop,
        // before `after` is taken.
        QTest::mouseClick(Control(dlg, id), Qt::LeftButton);
        p.after = Now();
        // Set after the click so that a watcher that never fired becomes a no-op.
        shared->done = true;
        // shown stays false when the saved-location dialog never came up during the click.
        p.saved = shared->seen;
        return p;
    }

    // A folder path of exactly `length` characters under the test folder, created.
    std::string FolderOfLength(std::size_t length)
    {
        std::string p = dir_;
        // Adds 101-character segments while more than 150 characters remain, then one final
        // segment of 'e's. For example, with a 20-character dir_ and length 238: 218 remain, so
        // one segment makes 121; 117 remain, so "/" and 116 'e's bring it to exactly 238.
        while (length - p.size() > 150)
            p += "/" + std::string(100, 'd');
        p += "/" + std::string(length - p.size() - 1, 'e');
        fs::create_directories(p);
        return p;
    }

    // A fresh tmpfs under the test folder; false when this machine refuses the mount.
    bool MountTmpfs(const std::string& at, unsigned long flags, const char* options)
    {
        // The mount point is recorded in mounts_ so that TearDown detaches it.
        return kstest::MountTmpfs(at, flags, options, mounts_);
    }

    // Points the variables at `value` until the test ends.
    void SetEnv(std::initializer_list<const char*> names, const std::string& value)
    {
        for (const char* name : names) {
            const char* old = std::getenv(name);
            // Keeps each variable's value from before the test (nullopt when unset) so TearDown
            // can put it back.
            env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, value.c_str(), 1);
        }
    }

    // Opens the real folder chooser as the export does, lets `act` work in it, and returns what
    // it answered: no value for no item, else the item's path (empty when it has none).
    static std::optional<QString> Browse(std::function<void(QDialog&)> act)
    {
        // Clears any test handler so that SHBrowseForFolderW shows the real chooser.
        KsSetFolderChooserHandler(nullptr);
        // Registered before SHBrowseForFolderW blocks; `act` runs from inside the chooser's modal
        // loop once it is the active window.
        When([] { return Chooser() && Chooser()->isActiveWindow(); }, [act] { act(*Chooser()); });
        BROWSEINFOW bi{};
        bi.lpszTitle = u"Select folder to save the report.";
        bi.ulFlags = BIF_EDITBOX | BIF_NEWDIALOGSTYLE | BIF_UAHINT;
        PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
        // No item chosen gives no value.
        if (!pidl)
            return std::nullopt;
        // The buffer starts zeroed, so an item whose path is never written comes back as an empty
        // string.
        WCHAR path[MAX_PATH] = {};
        SHGetPathFromIDListW(pidl, path);
        IMalloc* pMalloc = nullptr;
        // The item list is freed with the shell's allocator.
        SHGetMalloc(&pMalloc);
        pMalloc->Free(pidl);
        pMalloc->Release();
        return QString::fromUtf16(path);
    }
    static QDialog* Chooser()
    {
        // The active modal widget counts as the chooser only when its objectName is
        // ksFolderChooser; otherwise the result is nullptr and the watchers keep waiting.
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return d && d->objectName() == "ksFolderChooser" ? d : nullptr;
    }

    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> env_;
    std::vector<std::string> mounts_;
    // How many times the handler from Choose was asked since the test last reset this count.
    int chooserCalls_ = 0;
};

} // namespace

TEST_F(ExportTest, CancelOrAPlaceWithoutAPathMakesNoFileNoMessageAndNoDialog)
{
    // No value is Cancel; the empty text a chosen node that has no file-system path.
    for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // For both answers, pressing both buttons asks the chooser twice, writes no file, shows no
        // box and no saved-location dialog, and changes nothing in the window.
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
        // One ask per button press.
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
    // Back to UTC before Paths runs below, so the expected stamps use the zone the press used.
    setenv("TZ", "UTC0", 1);
    tzset();

    const std::set<QString> expected = p.Paths(dir_, ".csv");
    ASSERT_TRUE(p.saved.shown);
    EXPECT_TRUE(expected.count(p.saved.link)) << S(p.saved.link);
    const std::set<std::string> files = FilesIn(dir_);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = *files.begin();
    // The link holds the file's full path: folder, slash and name.
    EXPECT_EQ(Q(dir_ + "/" + name), p.saved.link);
    // Mmm-dd-yyyy_hh-mm.csv
    EXPECT_EQ(name.size(), 21u);
    EXPECT_EQ(ReadFileBytes(dir_ + "/" + name), Utf16LeBytes(SampleCsv()));
}

TEST_F(ExportTest, ExportsInOneMinuteReplaceTheirKindAndShareTheStamp)
{
    // Two CSV exports and one HTML export within one minute must leave exactly one file of each
    // kind, both with the first press's stamp. The second CSV replaces the first one's content.
    Choose(dir_);
    // A minute can turn between the presses; the run then starts again, well inside the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Clears the files a dropped first attempt left behind.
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
        // If a minute turned between the first and the last press, the first attempt is dropped
        // and the run repeats once; a second turn fails the assertion.
        if (FormatTimeStamp(html.after) != stamp && attempt == 0)
            continue;
        ASSERT_EQ(FormatTimeStamp(html.after), stamp);

        const std::string csv = S(stamp.qt()) + ".csv";
        const std::string htm = S(stamp.qt()) + ".html";
        // Only two files exist, because the second CSV shared the first one's stamp and overwrote
        // it.
        EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{csv, htm}));
        EXPECT_EQ(ReadFileBytes(dir_ + "/" + csv),
                  Utf16LeBytes(u"First Name,Common Name,Last Logon\nDave,CN=Dave,Never logon\n"));
        const std::string h = ReadFileBytes(dir_ + "/" + htm);
        // The HTML starts with the UTF-16LE byte-order mark; the CSV is compared whole against
        // bytes that carry none.
        EXPECT_EQ(h.substr(0, 2), "\xFF\xFE");
        EXPECT_NE(h.find(Utf16LeBytes(u"<tr><td>Dave</td><td>CN=Dave</td><td>Never logon</td></tr></Table>")),
                  std::string::npos);
        for (const Press* p : {&first, &second, &html})
            EXPECT_TRUE(p->saved.shown);
        EXPECT_EQ(second.saved.link, first.saved.link);
        EXPECT_EQ(html.saved.link, Q(dir_ + "/" + htm));
        // Exports leave the window exactly as it was right after the filter was narrowed.
        EXPECT_EQ(afterSecond, start);
        EXPECT_EQ(afterHtml, start);
        // Counts all four added rows, even though the filter shows only Dave.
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
    // opened.urls is cleared before each case, so the counts below belong to that case alone.
    OpenedUrls opened;

    struct Case {
        int button;
        const char* ext;
        QString message;
        std::function<void(CGeneratingReport&)> close;
    };
    // Each message ends in a blank and CR LF. The three cases close the dialog by OK, by the close
    // box and by Alt+F4 on OK.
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
                // Saves a picture of the CSV dialog only when KS_SCREENSHOTS names a folder.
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
                // Two clicks must have opened the file twice.
                seen.urlsAfterClicks = opened.urls.size();
                seen.openAfterClicks = DialogUp(IDD_GENERATING_REPORT);
                // The click left the focus on the link: releasing Enter opens it again, Space does nothing.
                QTest::keyClick(link, Qt::Key_Return);
                // Enter on the focused link opens it a third time; Space opens nothing, so the
                // count stays 3.
                seen.urlsAfterEnterUp = opened.urls.size();
                QTest::keyClick(link, Qt::Key_Space);
                seen.urlsAfterSpace = opened.urls.size();
                // Enter and Escape on OK close nothing.
                for (Qt::Key k : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter})
                    Key(Control(d, IDOK), k);
                seen.openAfterKeys = DialogUp(IDD_GENERATING_REPORT);
                c.close(d);
                // Read after the case's closer has run.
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
            // Every open was of the saved file itself, as a local-file URL.
            for (const QUrl& u : opened.urls)
                EXPECT_EQ(u, QUrl::fromLocalFile(p.saved.link));
            EXPECT_TRUE(QFileInfo::exists(p.saved.link));
            EXPECT_TRUE(seen.openAfterKeys);
            EXPECT_TRUE(seen.closed);
            EXPECT_TRUE(seen.multiLine);
            // BS_CENTER covers both horizontal alignment bits, so masking with it and comparing
            // with BS_LEFT checks for plain left alignment.
            EXPECT_EQ(seen.linkStyle & BS_CENTER, BS_LEFT);
            // More ink rows than one line's height means the long path wrapped onto a second line.
            EXPECT_GT(seen.inkRows, seen.lineHeight);
            EXPECT_EQ(StateOf(dlg), before);
        }
    });
}

TEST_F(ExportTest, TheMessageNeedsTheExactTypeAndTheDialogKeepsItsLayout)
{
    const QString path = "/tmp/somewhere/Jan-05-2013_14-07.csv";
    // Near misses of the two kinds: lower case, a leading blank, a trailing blank, mixed case and
    // empty. Each must leave the message as a single blank, while the link still shows the path.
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
        // Has a close box, and no minimise or maximise box.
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
    // In each case one stop-icon box with the path put in for %1, no saved-location dialog and an
    // unchanged window. Only disk-full leaves a file. The 260-character cases add up as 238 + "/"
    // + the 17-character stamp + ".csv" and 237 + "/" + 17 + ".html", both 260.
    const std::vector<Case> cases = {
        {"read-only file system", IDC_SAVE_CSV, ".csv",
         [&](std::string& skip) {
             const std::string at = dir_ + "/ro";
             // A read-only tmpfs refuses the file's creation, which must show the access-denied
             // text.
             if (!MountTmpfs(at, MS_RDONLY, "size=1M"))
                 skip = std::string("mounting a read-only tmpfs is refused here: ") + std::strerror(errno);
             return at;
         },
         "Access to %1 was denied.", false},
        {"folder removed after it was chosen", IDC_SAVE_HTML, ".html",
         [&](std::string&) {
             // Kept outside the lambda so that `whileOpen` can remove the folder after the chooser
             // has answered with it.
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
             // A 64 KiB tmpfs that the report overruns part-way through the write.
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
    // Each row is about 60 characters, written as two bytes each, so 3000 rows come to roughly 360
    // KB, several times the 64 KiB of the small tmpfs.
    for (int i = 0; i < 3000; ++i)
        rows.push_back({QString("Anna %1").arg(i), QString("CN=Anna %1,OU=Staff,DC=example,DC=com").arg(i),
                        "Never logon"});

    std::vector<std::string> skipped;
    RunReport(rows, [&](CSentaroSearchDlg& dlg) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string skip;
            const std::string folder = c.folder(skip);
            // A case whose mount was refused is passed over and its reason kept.
            if (!skip.empty()) {
                skipped.push_back(skip);
                continue;
            }
            // Each case installs its own chooser answer and its own `whileOpen`.
            Choose(folder, c.whileOpen);
            MessageBoxes boxes;
            const GridState before = StateOf(dlg);
            const Press p = PressSave(dlg, c.button);
            EXPECT_FALSE(p.saved.shown);
            EXPECT_EQ(StateOf(dlg), before);

            // The window handed this path to the saved-location dialog, even though that dialog
            // never showed.
            const QString path = dlg.m_dlgGeneratingReport.m_strFilePath.qt();
            EXPECT_TRUE(p.Paths(folder, c.ext).count(path)) << S(path);
            EXPECT_EQ(dlg.m_dlgGeneratingReport.m_strFileType.qt(), c.button == IDC_SAVE_CSV ? "CSV" : "HTML");
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, QString(c.text).replace("%1", path));
            EXPECT_EQ(boxes.shown[0].type, MB_ICONSTOP | MB_OK);
            EXPECT_EQ(QFileInfo::exists(path), c.fileRemains);
        }
    });
    // Skips are reported only after every case that could run has run, using the first reason.
    if (!skipped.empty())
        KS_SKIP_UNLESS_CI(skipped.front());
}

TEST_F(ExportTest, AFileAnotherProgramHoldsOpenIsASharingViolationAndStaysUnchanged)
{
    // The earlier file of this minute and of the next, so the press hits one of them.
    const std::int64_t now = Now();
    std::vector<std::string> held;
    // Creates the files for both stamps the press can produce, so whichever minute it lands in,
    // its target file exists and is held.
    for (std::int64_t t : {now, now + 60}) {
        held.push_back(dir_ + "/" + S(FormatTimeStamp(t).qt()) + ".csv");
        std::ofstream(held.back(), std::ios::binary) << "earlier report";
    }
    kstest::FileHolder holder(held);
    // The files must be held before the export starts.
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
    // Both held files keep their earlier content.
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
    // One character short of the 260 that fails in the file-error test.
    EXPECT_EQ(p.saved.link.size(), 259);
    EXPECT_EQ(ReadFileBytes(S(p.saved.link)), Utf16LeBytes(SampleCsv()));
}

// Both exports go through the real chooser, with HOME and XDG_CONFIG_HOME pointing at an empty
// folder that must still be empty at the end.
TEST_F(ExportTest, BothExportsThroughTheRealChooserLeaveHomeAndConfigEmpty)
{
    // An empty home and config folder: nothing the export or its chooser does may land there.
    const std::string home = dir_ + "/home", out = dir_ + "/out";
    fs::create_directories(home);
    fs::create_directories(out);
    SetEnv({"HOME", "XDG_CONFIG_HOME"}, home);
    KsSetFolderChooserHandler(nullptr);
    MessageBoxes boxes;
    std::vector<Press> presses;
    RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
        for (int id : {IDC_SAVE_CSV, IDC_SAVE_HTML}) {
            // The path line holds the focus: type the folder there and press Enter.
            When([] { return Chooser() && Chooser()->isActiveWindow(); }, [&] {
                auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                ASSERT_NE(line, nullptr);
                line->setText(Q(out));
                QTest::keyClick(line, Qt::Key_Return);
            });
            presses.push_back(PressSave(dlg, id));
        }
    });
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_TRUE(presses[0].Paths(out, ".csv").count(presses[0].saved.link)) << S(presses[0].saved.link);
    EXPECT_TRUE(presses[1].Paths(out, ".html").count(presses[1].saved.link)) << S(presses[1].saved.link);
    EXPECT_EQ(FilesIn(out).size(), 2u);
    EXPECT_TRUE(boxes.shown.empty());
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(home))
        left.push_back(e.path().string());
    // Prints the first leftover path when there is one.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(ExportTest, TheRootFolderAndAFolderEndingInASlashGetOneSlashBeforeTheFileName)
{
    fs::create_directories(dir_ + "/reports");
    struct Case {
        const char* what;
        std::string chosen, folder; // as the chooser answers it, and as the path should hold it
        bool underPrivateRoot;
    };
    const std::vector<Case> cases = {
        {"the root folder", "/", "", true},
        {"a folder given with a trailing slash", dir_ + "/reports/", dir_ + "/reports", false},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The chooser answers the text as given; the expected folder in the path is the `folder`
        // field.
        Choose(c.chosen);
        OpenedUrls opened;
        MessageBoxes boxes;
        Press p;
        std::string written;
        RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
            // Made inside the report's modal loop, on the thread that runs the export, so the
            // export sees the tmpfs as "/". It is undone when the lambda returns, before the
            // report window closes.
            std::optional<PrivateRoot> root;
            if (c.underPrivateRoot) {
                root.emplace(dir_ + "/root");
                if (!root->why().empty()) {
                    skipped = root->why();
                    // Returning skips the press; the case is then passed over below.
                    return;
                }
            }
            // Clicks the link once, then OK.
            p = PressSave(dlg, IDC_SAVE_CSV, [](CGeneratingReport& d) {
                QTest::mouseClick(Control(d, IDC_SAVED_PATH), Qt::LeftButton);
                QTest::mouseClick(Control(d, IDOK), Qt::LeftButton);
            });
            // Read while still under the private root, where the saved path resolves.
            written = ReadFileBytes(S(p.saved.link));
        });
        if (c.underPrivateRoot && !skipped.empty())
            continue;
        EXPECT_TRUE(boxes.shown.empty());
        ASSERT_TRUE(p.saved.shown);
        EXPECT_TRUE(p.Paths(c.folder, ".csv").count(p.saved.link)) << S(p.saved.link);
        EXPECT_EQ(written, Utf16LeBytes(SampleCsv()));
        // The link opens the file's own address: no host, the whole path.
        ASSERT_EQ(opened.urls.size(), 1u);
        EXPECT_EQ(opened.urls[0].scheme(), "file");
        EXPECT_TRUE(opened.urls[0].host().isEmpty()) << S(opened.urls[0].toString());
        // For the root folder the path is "/" followed by the name, with a single slash.
        EXPECT_EQ(opened.urls[0].path(), p.saved.link);
    }
    if (!skipped.empty())
        KS_SKIP_UNLESS_CI(skipped);
}

TEST_F(ExportTest, ARightClickOpensTheSystemMenuOnTheWindowBackgroundOnly)
{
    std::vector<std::pair<std::string, std::string>> seen, expected;
    RunReport(SampleRows(), [&](CSentaroSearchDlg& dlg) {
        auto* impl = dlg.m_wndGrid.impl();
        // Finds the first QLabel whose text starts with `text`, or, for empty text, the first one
        // holding a pixmap.
        auto label = [&](const QString& text) -> QWidget* {
            for (QLabel* l : dlg.widget()->findChildren<QLabel*>())
                if (text.isEmpty() ? !l->pixmap().isNull() : l->text().startsWith(text))
                    return l;
            return nullptr;
        };
        // The expected menu for each target: "system" on the bare background, "own" on the filter
        // box, and an empty string where no menu opens.
        const std::vector<std::tuple<const char*, QWidget*, std::string>> cases = {
            {"background", dlg.widget(), "system"},
            {"grid rows", impl->tableView()->viewport(), ""},
            {"grid header", impl->tableView()->horizontalHeader()->viewport(), ""},
            {"filter box", impl->filterEdit(0), "own"},
            {"CSV", Control(dlg, IDC_SAVE_CSV), ""},
            {"HTML", Control(dlg, IDC_SAVE_HTML), ""},
            {"Close", Control(dlg, IDC_CLOSE_REPORT), ""},
            {"caption text", label("Last Logon Details"), ""},
            {"hint text", label("Last Logon Report Generated"), ""},
            {"banner", label(""), ""},
        };
        for (const auto& [what, target, menu] : cases) {
            ASSERT_NE(target, nullptr) << what;
            // The window's bottom-left corner is bare background.
            const std::optional<QPoint> at =
                target == dlg.widget() ? std::optional<QPoint>(QPoint(4, target->height() - 4)) : std::nullopt;
            seen.emplace_back(what, RightClickMenu(target, at).toStdString());
            expected.emplace_back(what, menu);
        }
    });
    EXPECT_EQ(seen, expected);
}

TEST_F(ExportTest, TheFolderChooserShowsTheTreeFromRootWithHomeSelectedAndTheLineFocused)
{
    // A home some levels down, as /home/company/alice. Each folder on the way holds folders that
    // sort before the next one on the path, so that sorting a folder after it is read moves the
    // home folder far down the tree.
    const std::vector<std::string> path = {dir_, dir_ + "/home", dir_ + "/home/company", dir_ + "/home/company/alice"};
    const std::string& home = path.back();
    // 30 folders, a10 to a39, at each level, all sorting before the next folder on the path. Once
    // sorted, the next folder therefore sits at row 30.
    const int before = 30;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        for (int n = 0; n < before; ++n)
            fs::create_directories(path[i] + "/a" + std::to_string(10 + n));
    fs::create_directories(home + "/reports");
    std::ofstream(home + "/notes.txt") << "not a folder";
    SetEnv({"HOME"}, home);

    struct {
        QString title, top, current, line, where;
        bool unowned = false, settled = false, allRead = false, selected = false, homeInView = false;
        bool lineFocused = false, okAndCancel = false;
        QStringList inHome;
    } seen;
    Browse([&](QDialog& d) {
        seen.title = d.windowTitle();
        seen.unowned = d.parentWidget() == nullptr;
        auto* tree = d.findChild<QTreeView*>();
        auto* model = qobject_cast<QFileSystemModel*>(tree->model());
        auto* line = d.findChild<QLineEdit*>();
        seen.lineFocused = QApplication::focusWidget() == line;
        seen.line = line->text();
        // The first row under the tree's root index must be "/".
        seen.top = model->filePath(model->index(0, 0, tree->rootIndex()));
        // Our folders on the path are read in full and sorted: the next one on the path is last.
        seen.settled = QTest::qWaitFor([&] {
            // Settled when each folder along the path lists 31 entries and the next folder on the
            // path is at row 30; the home folder's own entries are not checked here.
            for (std::size_t i = 0; i + 1 < path.size(); ++i)
                if (model->rowCount(model->index(Q(path[i]))) != before + 1 ||
                    model->index(Q(path[i + 1])).row() != before)
                    return false;
            return true;
        });
        // Folders are read on one thread in the order asked, and its answers arrive in that order:
        // once a folder asked for now is read, every answer about the path has been handled. The
        // home folder must be in view then, not only after some later re-read scrolls to it.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        const QString asked = Q(path.front() + "/a10");
        // Asks for a folder that is read only now, so its load signal comes after every earlier
        // answer about the path.
        model->fetchMore(model->index(asked));
        seen.allRead = QTest::qWaitFor([&] {
            return std::any_of(loaded.begin(), loaded.end(),
                               [&](const QList<QVariant>& args) { return args.at(0) == asked; });
        });
        const QModelIndex h = model->index(Q(home));
        const QRect r = tree->visualRect(h);
        // The home row must have a non-empty rectangle lying wholly inside the viewport.
        seen.homeInView = !r.isEmpty() && tree->viewport()->rect().contains(r);
        seen.where = QString("row at %1,%2 %3x%4 in a %5x%6 view")
                         .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                         .arg(tree->viewport()->width()).arg(tree->viewport()->height());
        seen.current = model->filePath(tree->currentIndex());
        // The selection is exactly the home row.
        seen.selected = tree->selectionModel()->selectedRows() == QModelIndexList{h};
        if (qEnvironmentVariableIsSet("KS_SCREENSHOTS"))
            d.grab().save(qEnvironmentVariable("KS_SCREENSHOTS") + "/folder.png");
        // Only folders are listed.
        tree->expand(h);
        // Waits for the home folder's entries; notes.txt must not appear, only reports.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(h) > 0; }));
        for (int i = 0; i < model->rowCount(h); ++i)
            seen.inHome << model->index(i, 0, h).data().toString();
        auto* box = d.findChild<QDialogButtonBox*>();
        seen.okAndCancel = box && box->standardButtons() == (QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // Rejecting leaves Browse without a value; this test checks only what was seen.
        d.reject();
    });
    EXPECT_EQ(seen.title, "Select folder to save the report.");
    EXPECT_TRUE(seen.unowned);
    EXPECT_EQ(seen.top, "/");
    EXPECT_TRUE(seen.settled);
    EXPECT_TRUE(seen.allRead);
    EXPECT_TRUE(seen.homeInView) << S(seen.where);
    EXPECT_EQ(seen.current, Q(home));
    EXPECT_TRUE(seen.selected);
    EXPECT_TRUE(seen.lineFocused);
    EXPECT_EQ(seen.line, Q(home));
    EXPECT_EQ(seen.inHome, QStringList{"reports"});
    EXPECT_TRUE(seen.okAndCancel);
}

TEST_F(ExportTest, TheFolderChooserAnswersAnExistingFolderOrNothing)
{
    const std::string home = dir_ + "/home", out = dir_ + "/out";
    fs::create_directories(home + "/reports");
    fs::create_directories(out);
    std::ofstream(home + "/notes.txt") << "not a folder";
    SetEnv({"HOME"}, home);

    // Puts `text` in the path line, then presses Enter or clicks OK.
    auto typeThen = [](QString text, bool enter) {
        return [text, enter](QDialog& d) {
            auto* line = d.findChild<QLineEdit*>();
            line->setText(text);
            if (enter)
                QTest::keyClick(line, Qt::Key_Return);
            else
                QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        };
    };
    struct Case {
        const char* what;
        std::function<void(QDialog&)> act;
        std::optional<QString> answer; // no value: no item; an empty text: an item without a path
    };
    // A typed folder, a clicked folder, a name relative to the selected home folder, a trailing
    // slash and "/" each give a folder. A missing path, a file and an empty line give empty text.
    // Cancel, Escape and the close box give no value.
    const std::vector<Case> cases = {
        {"a typed folder and Enter", typeThen(Q(out), true), Q(out)},
        {"a folder clicked in the tree and OK",
         [&](QDialog& d) {
             auto* tree = d.findChild<QTreeView*>();
             auto* model = qobject_cast<QFileSystemModel*>(tree->model());
             const QModelIndex h = model->index(Q(home));
             tree->expand(h);
             EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(h) > 0; }));
             const QModelIndex reports = model->index(0, 0, h);
             tree->scrollTo(reports);
             // Scrolls the reports row into view first, so the click at its centre lands on it.
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(reports).center());
             QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
         },
         Q(home + "/reports")},
        {"a name inside the selected folder", typeThen("reports", false), Q(home + "/reports")},
        {"a folder with a trailing slash", typeThen(Q(out + "/"), false), Q(out)},
        {"the root folder", typeThen("/", true), QString("/")},
        {"a path that does not exist", typeThen(Q(out + "/missing"), true), QString()},
        {"a file", typeThen(Q(home + "/notes.txt"), false), QString()},
        {"an empty line", typeThen("", false), QString()},
        {"Cancel",
         [](QDialog& d) {
             // A valid "/" is typed first, so the case shows that Cancel ignores what the line
             // holds.
             d.findChild<QLineEdit*>()->setText("/");
             QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
         },
         std::nullopt},
        {"Escape", [](QDialog& d) { QTest::keyClick(d.findChild<QLineEdit*>(), Qt::Key_Escape); }, std::nullopt},
        {"the close box", [](QDialog& d) { d.close(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens a fresh chooser and compares its answer.
        EXPECT_EQ(Browse(c.act), c.answer);
    }
}
