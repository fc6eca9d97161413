// Where the password may not end up: a real sign-in against the local domain controller, both
// exports and a failed sign-in, with the program's output, its home and config folders and the
// export folder all captured; afterwards the password is looked for everywhere the program could
// have put it, in UTF-8 and in UTF-16.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "GeneratingReport.h"
#include "KorvanSentaroApp.h"
#include "KorvanSentaroDlg.h"
#include "SentaroSearchDlg.h"
#include "gui_helpers.h"
#include "support/bytes.h"
#include "winui/shell.h"

extern char** environ;

using namespace ksgui;

namespace {

namespace fs = std::filesystem;

// The secret as bytes in the encodings a file or a stream could hold it in.
std::vector<std::string> Forms(const QString& secret)
{
    return {secret.toStdString(), kstest::Utf16LeBytes(secret.toStdU16String())};
}

int Occurrences(const std::string& hay, const std::vector<std::string>& forms)
{
    int n = 0;
    for (const std::string& f : forms)
        for (size_t at = hay.find(f); at != std::string::npos; at = hay.find(f, at + 1))
            ++n;
    return n;
}

// The process's environment as a child would inherit it, and as it started.
std::string Environment()
{
    std::string all;
    for (char** e = environ; *e; ++e)
        all += std::string(*e) + '\n';
    return all + kstest::ReadFileBytes("/proc/self/environ");
}

// Sends stdout and stderr of the whole process to a file while it lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& path)
    {
        fflush(stdout);
        fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedOutput()
    {
        fflush(stdout);
        fflush(stderr);
        dup2(m_out, 1);
        dup2(m_err, 2);
        close(m_out);
        close(m_err);
    }

private:
    int m_out = -1, m_err = -1;
};

} // namespace

TEST(Hygiene, ThePasswordIsInNoFileNoOutputAndNotInTheEnvironment)
{
    auto env = DirectoryEnv();
    ASSERT_FALSE(env["KS_DC_HOST"].isEmpty()) << "the test directory is not running (scripts/test-directory start)";
    qputenv("LDAPTLS_CACERT", env["LDAPTLS_CACERT"].toUtf8());
    const QString good = env["KS_USER_PASS"];
    const QString wrong = "Wr0ng!Hygiene#Secret";
    std::vector<std::string> forms = Forms(good);
    for (const std::string& f : Forms(wrong))
        forms.push_back(f);
    const int inEnvironmentBefore = Occurrences(Environment(), forms);

    const std::string root = kstest::MakeTempDir("ks-hygiene");
    ASSERT_FALSE(root.empty());
    // Home, config, cache and data: wherever the program or its libraries might keep something.
    for (const char* sub : {"/home", "/config", "/cache", "/data", "/export"})
        fs::create_directories(root + sub);
    const std::map<const char*, std::string> places = {{"HOME", root + "/home"},
                                                       {"XDG_CONFIG_HOME", root + "/config"},
                                                       {"XDG_CACHE_HOME", root + "/cache"},
                                                       {"XDG_DATA_HOME", root + "/data"}};
    std::map<std::string, std::string> saved;
    for (const auto& [name, value] : places) {
        if (const char* old = std::getenv(name))
            saved[name] = old;
        setenv(name, value.c_str(), 1);
    }
    const QString folder = QString::fromStdString(root + "/export");
    KsSetFolderChooserHandler([folder] { return std::optional<std::u16string>(folder.toStdU16String()); });

    MessageBoxes boxes;
    int rows = -1;
    QStringList savedPaths;
    int inEnvironmentSignedIn = -1;
    {
        CapturedOutput capture(root + "/output.txt");
        CKorvanSentaroDlg dlg;
        AfxGetApp()->m_pMainWnd = &dlg;
        WhenDialog(IDD_KORVANSENTARO_DIALOG, [&](CDialog&) {
            TypeInto(dlg, IDC_DOMAIN, env["KS_DC_HOST"]);
            TypeInto(dlg, IDC_USERNAME, env["KS_USER"]);
            // A failed sign-in first, then the good one with both exports.
            TypeInto(dlg, IDC_PASSWORD, wrong);
            QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
            TypeInto(dlg, IDC_PASSWORD, good);
            WhenDialog(IDD_SEARCH_DIALOG, [&](CDialog& d) {
                rows = static_cast<CSentaroSearchDlg&>(d).m_wndGrid.GetRowCount();
                inEnvironmentSignedIn = Occurrences(Environment(), forms);
                savedPaths = SaveBothReports(d);
                QTest::mouseClick(Control(d, IDC_CLOSE_REPORT), Qt::LeftButton);
            });
            QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
            QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton);
        });
        dlg.DoModal();
    }
    KsSetFolderChooserHandler(nullptr);
    for (const auto& [name, value] : places) {
        auto it = saved.find(name);
        if (it == saved.end())
            unsetenv(name);
        else
            setenv(name, it->second.c_str(), 1);
    }

    // The flow really ran: one failed sign-in, a report, two files.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Report generation failed, please check login details.");
    EXPECT_GT(rows, 0);
    ASSERT_EQ(savedPaths.size(), 2);

    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(Occurrences(kstest::ReadFileBytes(e.path()), forms), 0) << e.path();
        EXPECT_EQ(e.path().string().find(forms[0]), std::string::npos) << e.path();
    }
    EXPECT_GE(files, 3); // the output and both reports
    EXPECT_FALSE(boxes.shown[0].text.contains(good) || boxes.shown[0].text.contains(wrong));
    // Nothing the program did put the password into its environment, where every program it
    // starts (the desktop opening a report) would inherit it.
    EXPECT_EQ(inEnvironmentSignedIn, inEnvironmentBefore);
    EXPECT_EQ(Occurrences(Environment(), forms), inEnvironmentBefore);
    EXPECT_EQ(inEnvironmentBefore, 0) << "the tests were started with the password in the environment";

    std::error_code ec;
    fs::remove_all(root, ec);
}
