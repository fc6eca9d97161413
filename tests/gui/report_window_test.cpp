// Sign-in against the local domain controller and the report window it opens.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <map>

#include "KorvanSentaroApp.h"
#include "KorvanSentaroDlg.h"
#include "SentaroSearchDlg.h"
#include "bcg/gridctrl.h"
#include "gui_helpers.h"

using namespace ksgui;

namespace {

// Each test first reads the running test directory's settings and points TLS at its certificate
// authority.
class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = DirectoryEnv();
        // An ASSERT in SetUp stops the test body from running, so no dialog is opened against a
        // directory that is not there.
        ASSERT_FALSE(env["KS_DC_HOST"].isEmpty()) << "the test directory is not running (scripts/test-directory start)";
        // Set before any connection is made, so the LDAP client libraries check the controller's
        // certificate against this file.
        qputenv("LDAPTLS_CACERT", env["LDAPTLS_CACERT"].toUtf8());
    }

    // What the directory holds, asked independently with ldapsearch (paged, over StartTLS).
    int DirectoryUserCount()
    {
        // -ZZ demands StartTLS, -x uses a simple bind, and the attribute list "1.1" asks for no
        // attributes, leaving one dn line per entry; paging of 1000 without prompting returns all
        // entries past the server's size limit.
        QProcess p;
        p.start("ldapsearch", {"-LLL", "-ZZ", "-x", "-H", "ldap://" + env["KS_DC_HOST"], "-D",
                               env["KS_USER"] + "@" + env["KS_DNS_DOMAIN"], "-w", env["KS_USER_PASS"], "-b",
                               env["KS_BASE_DN"], "-E", "pr=1000/noprompt", "(&(cn=*)(objectClass=user))", "1.1"});
        // EXPECT rather than ASSERT, so a failed search still returns a count (possibly 0), which
        // the caller's ASSERT_GT then rejects.
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        int n = 0;
        // With -LLL the output holds no comments or version line. Wrapped DNs continue on lines
        // starting with a space, so each entry is counted once.
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (line.startsWith("dn:"))
                ++n;
        return n;
    }

    static void Type(CDialog& dlg, int id, const QString& text)
    {
        auto* e = qobject_cast<QLineEdit*>(Control(dlg, id));
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    std::map<QString, QString> env;
};

} // namespace

TEST_F(ReportWindow, WrongPasswordIsRefusedAndTheFieldsStay)
{
    MessageBoxes boxes;
    QStringList after;
    bool reportShown = false;
    CKorvanSentaroDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    WhenDialog(IDD_KORVANSENTARO_DIALOG, [&](CDialog&) {
        Type(dlg, IDC_DOMAIN, env["KS_DC_HOST"]);
        Type(dlg, IDC_USERNAME, env["KS_USER"]);
        Type(dlg, IDC_PASSWORD, "not the password");
        // Registered before the click: if a report window ever appears, the step records it and
        // closes it, so the test does not hang inside it.
        When([] { return DialogUp(IDD_SEARCH_DIALOG); }, [&] { reportShown = true; ActiveDialog()->EndDialog(IDCANCEL); });
        // The sign-in runs within this click; MessageBoxes answers the failure box, so the click
        // returns and the fields can then be read.
        QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
        for (int id : {IDC_DOMAIN, IDC_USERNAME, IDC_PASSWORD})
            after << qobject_cast<QLineEdit*>(Control(dlg, id))->text();
        QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton);
    });
    // The step above runs inside this modal loop; DoModal returns once Cancel has been clicked.
    dlg.DoModal();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Report generation failed, please check login details.");
    // The wrong password stays in its field after the refusal, as do the domain and user.
    EXPECT_EQ(after, QStringList({env["KS_DC_HOST"], env["KS_USER"], "not the password"}));
    EXPECT_FALSE(reportShown);
}

TEST_F(ReportWindow, GoodSignInShowsEveryUserAndEachPressMakesANewReport)
{
    // Counted before any dialog opens, so the expected number does not depend on the program.
    const int expected = DirectoryUserCount();
    ASSERT_GT(expected, 0);
    MessageBoxes boxes;

    struct Seen {
        int rows = -1;
        int focusId = 0;
        QRect placeholder, grid;
        bool placeholderHidden = false;
        bool slotIsThisGrid = false;
        bool openAfterKeys = false;
        QStringList tooltips;
        bool iconsSet = false;
        // A QPointer becomes null when the widget is deleted, which shows whether the grid went
        // away with its window.
        QPointer<QWidget> gridWidget;
    };
    Seen first, second;

    // Builds the step for one report window. closeWithButton chooses the Close button or Alt+F4,
    // so both ways of closing are exercised.
    auto inspect = [](Seen& seen, bool closeWithButton) {
        return [&seen, closeWithButton](CDialog& d) {
            auto& report = static_cast<CSentaroSearchDlg&>(d);
            seen.rows = report.m_wndGrid.GetRowCount();
            // Taken before any key is sent, so it is the focus the window opened with.
            seen.focusId = ControlId(QApplication::focusWidget());
            QWidget* placeholder = Control(d, IDC_REPORT_PLACEHOLDER);
            QWidget* grid = Control(d, IDC_REPORT_GRID);
            seen.gridWidget = grid;
            seen.placeholder = placeholder->geometry();
            seen.grid = grid ? grid->geometry() : QRect();
            seen.placeholderHidden = !placeholder->isVisible();
            // The shared application state must point at the grid of the window that is open now,
            // not at an earlier one.
            seen.slotIsThisGrid = CSentaroAppState::Get()->m_pCurrentReportGrid == &report.m_wndGrid;
            for (int id : {IDC_CLOSE_REPORT, IDC_SAVE_CSV, IDC_SAVE_HTML}) {
                auto* b = qobject_cast<QPushButton*>(Control(d, id));
                seen.tooltips << b->toolTip();
                // Reset to true on the first button and then ANDed, so it ends false if any of the
                // three icons is null; for example icons present, absent and present give true,
                // false, false.
                seen.iconsSet = (id == IDC_CLOSE_REPORT ? true : seen.iconsSet) && !b->icon().isNull();
            }
            // Enter and Escape on the buttons, in the grid and in its filter boxes change nothing.
            std::vector<QWidget*> targets{Control(d, IDC_SAVE_HTML), Control(d, IDC_CLOSE_REPORT)};
            // The grid's filter boxes are QLineEdit children, found here without needing their
            // ids.
            for (QLineEdit* box : grid->findChildren<QLineEdit*>())
                targets.push_back(box);
            for (QWidget* w : targets) {
                w->setFocus();
                for (Qt::Key k : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter})
                    Key(w, k);
            }
            // Checked after all nine key presses on every target, so a single key that closed the
            // window makes this false.
            seen.openAfterKeys = DialogUp(IDD_SEARCH_DIALOG);
            if (closeWithButton)
                QTest::mouseClick(Control(d, IDC_CLOSE_REPORT), Qt::LeftButton);
            else
                Key(Control(d, IDC_SAVE_CSV), Qt::Key_F4, Qt::AltModifier);
        };
    };

    CKorvanSentaroDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    QStringList after;
    WhenDialog(IDD_KORVANSENTARO_DIALOG, [&](CDialog&) {
        Type(dlg, IDC_DOMAIN, env["KS_DC_HOST"]);
        Type(dlg, IDC_USERNAME, env["KS_USER"]);
        Type(dlg, IDC_PASSWORD, env["KS_USER_PASS"]);
        // Registered before the click that opens the first window; the step closes that window,
        // and the click then returns.
        WhenDialog(IDD_SEARCH_DIALOG, inspect(first, true));
        QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
        // Registered only after the first window has closed, so it matches the second window and
        // not the first.
        WhenDialog(IDD_SEARCH_DIALOG, inspect(second, false));
        QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
        for (int id : {IDC_DOMAIN, IDC_USERNAME, IDC_PASSWORD})
            after << qobject_cast<QLineEdit*>(Control(dlg, id))->text();
        QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton);
    });
    dlg.DoModal();

    EXPECT_TRUE(boxes.shown.empty());
    for (Seen* seen : {&first, &second}) {
        EXPECT_EQ(seen->rows, expected);
        EXPECT_EQ(seen->focusId, IDC_SAVE_HTML);
        EXPECT_FALSE(seen->placeholder.isEmpty());
        // The grid takes exactly the rectangle of the hidden placeholder it replaces.
        EXPECT_EQ(seen->grid, seen->placeholder);
        EXPECT_TRUE(seen->placeholderHidden);
        EXPECT_TRUE(seen->slotIsThisGrid);
        EXPECT_TRUE(seen->openAfterKeys);
        EXPECT_TRUE(seen->iconsSet);
        EXPECT_EQ(seen->tooltips, QStringList({"Close report", "Save report in CSV format", "Save report in HTML format"}));
        // Each window's grid went with it.
        EXPECT_TRUE(seen->gridWidget.isNull());
    }
    // A successful sign-in also leaves all three fields as they were typed.
    EXPECT_EQ(after, QStringList({env["KS_DC_HOST"], env["KS_USER"], env["KS_USER_PASS"]}));
}
