// The report window when the domain controller goes away in the middle of the search: a relay
// between the program and the DC is cut half-way through the answer, which is exactly what the
// program sees when the DC goes away then. The window still opens, with the rows read so far.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <string>

#include "../directory/cut_relay.h"
#include "DirectoryConnection.h"
#include "KorvanSentaroApp.h"
#include "KorvanSentaroDlg.h"
#include "SentaroSearchDlg.h"
#include "adsi/adsi.h"
#include "gui_helpers.h"

using namespace ksgui;

namespace {

struct Seen {
    bool opened = false;
    int rows = -1;
    int boxes = -1;
};

// One sign-in through the relay; what the report window showed.
Seen SignIn(const std::map<QString, QString>& env, int relayPort)
{
    Seen seen;
    MessageBoxes boxes;
    CKorvanSentaroDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    WhenDialog(IDD_KORVANSENTARO_DIALOG, [&](CDialog&) {
        TypeInto(dlg, IDC_DOMAIN, "127.0.0.1:" + QString::number(relayPort));
        TypeInto(dlg, IDC_USERNAME, env.at("KS_USER"));
        TypeInto(dlg, IDC_PASSWORD, env.at("KS_USER_PASS"));
        WhenDialog(IDD_SEARCH_DIALOG, [&](CDialog& d) {
            seen.opened = true;
            seen.rows = static_cast<CSentaroSearchDlg&>(d).m_wndGrid.GetRowCount();
            QTest::mouseClick(Control(d, IDC_CLOSE_REPORT), Qt::LeftButton);
        });
        QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
        QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton);
    });
    dlg.DoModal();
    seen.boxes = static_cast<int>(boxes.shown.size());
    return seen;
}

} // namespace

TEST(ReportFaults, DcGoingAwayMidSearchStillOpensTheWindowWithTheRowsSoFar)
{
    auto env = DirectoryEnv();
    ASSERT_FALSE(env["KS_DC_HOST"].isEmpty()) << "the test directory is not running (scripts/test-directory start)";
    qputenv("LDAPTLS_CACERT", env["LDAPTLS_CACERT"].toUtf8());
    const int dcPort = env["KS_DC_PORT"].toInt();

    // The bytes a bind takes, and the whole report, to cut half-way through the search's answer.
    std::uint64_t bindBytes = 0;
    {
        testdir::CutRelay relay(dcPort);
        CDirectoryConnection c;
        ASSERT_EQ(c.ConnectDirectory(CString(u"127.0.0.1:") + CString(QString::number(relay.port())),
                                     CString(env["KS_USER"]), CString(env["KS_USER_PASS"])),
                  S_OK);
        bindBytes = relay.down();
        c.m_pContainer->Release();
    }
    std::uint64_t totalBytes = 0;
    Seen full;
    {
        testdir::CutRelay relay(dcPort);
        full = SignIn(env, relay.port());
        totalBytes = relay.down();
    }
    ASSERT_TRUE(full.opened);
    ASSERT_GE(full.rows, 1000) << "start the test directory with bulk users";

    testdir::CutRelay relay(dcPort);
    relay.cutAt(bindBytes + (totalBytes - bindBytes) / 2);
    const Seen cut = SignIn(env, relay.port());
    EXPECT_TRUE(relay.cut());
    EXPECT_TRUE(cut.opened);
    EXPECT_EQ(cut.boxes, 0) << "a failed search shows no message";
    EXPECT_GT(cut.rows, 0);
    EXPECT_LT(cut.rows, full.rows);
}
