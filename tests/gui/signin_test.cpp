// The sign-in dialog on its own: start state, field checks, keys, links, system menu, help.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "KorvanSentaroApp.h"
#include "KorvanSentaroDlg.h"
#include "gui_helpers.h"

using namespace ksgui;

namespace {

// Runs the sign-in dialog as the application does, with `body` acting inside its modal loop.
INT_PTR RunSignIn(std::function<void(CKorvanSentaroDlg&)> body)
{
    // Set as the main window, as the application does, because the dialogs reach it through
    // AfxGetApp.
    CKorvanSentaroDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    WhenDialog(IDD_KORVANSENTARO_DIALOG, [&](CDialog&) { body(dlg); });
    INT_PTR result = dlg.DoModal();
    // Ending the dialog must clear the application's main-window pointer, so each run checks this.
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
    return result;
}

// Unlike TypeInto it does not select first, so the text is added to whatever is in the field;
// fields start empty, so they end up holding exactly the text typed.
void Type(CDialog& dlg, int id, const QString& text)
{
    auto* e = Control<QLineEdit>(dlg, id);
    // ASSERT in a void helper only returns from the helper; the caller carries on.
    ASSERT_NE(e, nullptr);
    e->setFocus();
    QTest::keyClicks(e, text);
}

void ClickExit(CDialog& dlg) { QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton); }

QStringList Fields(CDialog& dlg)
{
    return {Control<QLineEdit>(dlg, IDC_DOMAIN)->text(), Control<QLineEdit>(dlg, IDC_USERNAME)->text(),
            Control<QLineEdit>(dlg, IDC_PASSWORD)->text()};
}

} // namespace

TEST(SignIn, StartsEmptyWithFocusOnAboutAndTabsInTemplateOrder)
{
    std::vector<int> visited;
    QStringList fields;
    bool passwordMasked = false;
    INT_PTR result = RunSignIn([&](CKorvanSentaroDlg& dlg) {
        fields = Fields(dlg);
        passwordMasked = Control<QLineEdit>(dlg, IDC_PASSWORD)->echoMode() == QLineEdit::Password;
        visited.push_back(ControlId(QApplication::focusWidget()));
        // Seven Tabs after the starting focus give eight ids; the eighth matching the first shows
        // focus cycles through seven controls.
        for (int i = 0; i < 7; ++i) {
            Key(nullptr, Qt::Key_Tab);
            visited.push_back(ControlId(QApplication::focusWidget()));
        }
        ClickExit(dlg);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(fields, QStringList({"", "", ""}));
    EXPECT_TRUE(passwordMasked);
    EXPECT_EQ(visited, (std::vector<int>{IDC_ABOUT, IDC_SITE_LINK, IDC_DOMAIN, IDC_USERNAME, IDC_PASSWORD, IDCANCEL,
                                         IDC_GENERATE_REPORT, IDC_ABOUT}));
}

TEST(SignIn, FieldChecksReportOnlyTheFirstEmptyField)
{
    struct Case {
        QString domain, user, password, message;
    };
    // The checks go domain, user, password and stop at the first empty field; for example an empty
    // user with a password filled in still reports only the user.
    const Case cases[] = {
        {"", "", "", " Please enter Domain Name or IP address."},
        {"", "admin", "secret", " Please enter Domain Name or IP address."},
        {"dc.example", "", "", "Please enter User Name."},
        {"dc.example", "", "secret", "Please enter User Name."},
        {"dc.example", "admin", "", "Please enter the Password."},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's message and the three typed values.
        SCOPED_TRACE(c.message.toStdString() + " for [" + c.domain.toStdString() + "|" + c.user.toStdString() + "|" +
                     c.password.toStdString() + "]");
        // A fresh capture per case, so each case counts only its own boxes.
        MessageBoxes boxes;
        QStringList after;
        CString typedDomain;
        RunSignIn([&](CKorvanSentaroDlg& dlg) {
            Type(dlg, IDC_DOMAIN, c.domain);
            Type(dlg, IDC_USERNAME, c.user);
            Type(dlg, IDC_PASSWORD, c.password);
            QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
            after = Fields(dlg);
            typedDomain = dlg.m_strDomain;
            ClickExit(dlg);
        });
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].type, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(after, QStringList({c.domain, c.user, c.password}));
        // The dialog's domain member already holds the typed text after the click, so the data was
        // exchanged before the check.
        EXPECT_EQ(typedDomain.qt(), c.domain);
    }
}

TEST(SignIn, BlanksCountAsContentAndReachTheBindUnchanged)
{
    // A domain of blanks passes the check; the bind refuses a host of blanks without any network.
    MessageBoxes boxes;
    CString domain, password;
    QStringList after;
    RunSignIn([&](CKorvanSentaroDlg& dlg) {
        Type(dlg, IDC_DOMAIN, "   ");
        Type(dlg, IDC_USERNAME, "admin");
        Type(dlg, IDC_PASSWORD, "  ");
        QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
        domain = dlg.m_strDomain;
        password = dlg.m_strPassword;
        after = Fields(dlg);
        ClickExit(dlg);
    });
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Report generation failed, please check login details.");
    EXPECT_EQ(domain.qt(), "   ");
    EXPECT_EQ(password.qt(), "  ");
    EXPECT_EQ(after, QStringList({"   ", "admin", "  "}));
}

TEST(SignIn, EnterAndEscapeAreDiscardedEverywhereButSpacePresses)
{
    MessageBoxes boxes;
    bool stillOpen = false;
    // Starts at a value no run could produce, so a step that never ran cannot pass by accident.
    size_t boxesAfterKeys = 99;
    RunSignIn([&](CKorvanSentaroDlg& dlg) {
        Type(dlg, IDC_DOMAIN, "x");
        for (int id : {IDC_DOMAIN, IDC_USERNAME, IDC_PASSWORD, IDC_GENERATE_REPORT, IDC_ABOUT, IDCANCEL}) {
            QWidget* w = Control(dlg, id);
            w->setFocus();
            for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                Key(w, k);
            // Held down: every repeated key-down goes too.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            // The last argument marks the event as auto-repeated.
            QApplication::sendEvent(w, &repeat);
        }
        stillOpen = DialogUp(IDD_KORVANSENTARO_DIALOG);
        boxesAfterKeys = boxes.shown.size();
        // Space on the focused default button still presses it.
        Control(dlg, IDC_GENERATE_REPORT)->setFocus();
        // The domain is "x" and the user is empty, so the user-name message proves that Space
        // pressed the button.
        Key(nullptr, Qt::Key_Space);
        ClickExit(dlg);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(boxesAfterKeys, 0u);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Please enter User Name.");
}

// Without MessageBoxes the real QMessageBox is shown; each parameter is the key that must close
// it.
class RealMessageBox : public ::testing::TestWithParam<Qt::Key> {};

TEST_P(RealMessageBox, EnterOrEscapeClosesIt)
{
    QString title, text;
    bool boxGone = false, dialogUp = false;
    RunSignIn([&](CKorvanSentaroDlg& dlg) {
        // Registered before the click, because the click blocks inside the message box's own modal
        // loop.
        When([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            title = box->windowTitle();
            text = box->text();
            // The key goes to the box's focused button if there is one, else to the box itself.
            Key(box->focusWidget() ? box->focusWidget() : box, GetParam());
        });
        QTest::mouseClick(Control(dlg, IDC_GENERATE_REPORT), Qt::LeftButton);
        // Checked after the click returns, so the box has closed and the sign-in dialog is back in
        // front.
        boxGone = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr;
        dialogUp = ActiveDialog() == &dlg && dlg.widget()->isVisible();
        ClickExit(dlg);
    });
    EXPECT_EQ(text, " Please enter Domain Name or IP address.");
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_TRUE(boxGone);
    EXPECT_TRUE(dialogUp);
}

INSTANTIATE_TEST_SUITE_P(Keys, RealMessageBox, ::testing::Values(Qt::Key_Return, Qt::Key_Escape));

TEST(SignIn, BannerAndSiteLinkAskTheDesktopToOpenTheirAddresses)
{
    OpenedUrls opened;
    MessageBoxes boxes;
    QStringList after;
    std::vector<QUrl> afterSpace, afterDoubleClick;
    RunSignIn([&](CKorvanSentaroDlg& dlg) {
        Type(dlg, IDC_DOMAIN, "dc.example");
        QTest::mouseClick(Control(dlg, IDC_BANNER), Qt::LeftButton);
        QTest::mouseClick(Control(dlg, IDC_BANNER), Qt::LeftButton);
        // A double-click through the window system: press, release, press, double-click,
        // release. Only its first click opens the page.
        QWidget* banner = Control(dlg, IDC_BANNER);
        // Sent to the window handle so the window system delivers the whole double-click sequence
        // to the banner.
        QTest::mouseDClick(dlg.widget()->windowHandle(), Qt::LeftButton, {},
                           banner->mapTo(dlg.widget(), banner->rect().center()));
        afterDoubleClick = opened.urls;
        QTest::mouseClick(Control(dlg, IDC_SITE_LINK), Qt::LeftButton);
        // With the focus on the link: Space does nothing, releasing Enter opens it.
        Control(dlg, IDC_SITE_LINK)->setFocus();
        Key(nullptr, Qt::Key_Space);
        afterSpace = opened.urls;
        Key(nullptr, Qt::Key_Return);
        after = Fields(dlg);
        ClickExit(dlg);
    });
    const QUrl product("https://www.korvan.example/sentaro"), site("http://www.korvan.example");
    // Two single clicks plus the first click of the double-click give three product pages.
    EXPECT_EQ(afterDoubleClick, (std::vector<QUrl>{product, product, product}));
    // The site link click adds one entry, and Space on the link adds none.
    EXPECT_EQ(afterSpace, (std::vector<QUrl>{product, product, product, site}));
    // Return on the focused link adds the second site entry.
    EXPECT_EQ(opened.urls, (std::vector<QUrl>{product, product, product, site, site}));
    EXPECT_EQ(after, QStringList({"dc.example", "", ""}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(SignIn, SystemMenuEndsWithAboutAndItsCloseEndsTheDialog)
{
    QStringList items;
    INT_PTR result = RunSignIn([&](CKorvanSentaroDlg& dlg) {
        // Registered before the key: the step records the menu's items and triggers the first
        // action, which is Close.
        When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            for (QAction* a : menu->actions())
                items << (a->isSeparator() ? QString("-") : a->text());
            menu->actions().first()->trigger(); // Close
        });
        // Alt+Space opens the system menu from any control.
        Key(Control(dlg, IDC_DOMAIN), Qt::Key_Space, Qt::AltModifier);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Separators are recorded as "-" so the whole layout can be compared at once.
    EXPECT_EQ(items, QStringList({"&Close\tAlt+F4", "-", "&About Korvan Sentaro"}));
}

TEST(SignIn, ARightClickOpensTheSystemMenuOnTheBackgroundOnly)
{
    struct Case {
        const char* what;
        std::function<QWidget*(CDialog&)> target;
        std::optional<QPoint> at;
        std::string menu;
    };
    // Builds a target that returns the control with that id in whichever dialog it is given.
    auto control = [](int id) { return [id](CDialog& d) { return Control(d, id); }; };
    auto dialog = [](CDialog& d) { return d.widget(); };
    // The group box only frames the background; inside it, below the fields, is background too.
    auto group = [](CDialog& d) { return Control(d, IDC_LOGIN_GROUP)->geometry(); };
    std::vector<std::pair<std::string, std::string>> seen, expected;
    RunSignIn([&](CKorvanSentaroDlg& dlg) {
        // The first point lies 4 pixels from the dialog's left edge at the group box's vertical
        // centre; the second lies 8 pixels inside the group box's bottom-left corner.
        const std::vector<Case> cases = {
            {"background", dialog, QPoint(4, group(dlg).center().y()), "system"},
            {"background inside the group box", dialog, group(dlg).bottomLeft() + QPoint(8, -8), "system"},
            {"banner", control(IDC_BANNER), std::nullopt, ""},
            {"label", control(IDC_DOMAIN_LABEL), std::nullopt, ""},
            {"About", control(IDC_ABOUT), std::nullopt, ""},
            {"Exit", control(IDCANCEL), std::nullopt, ""},
            {"Generate Report", control(IDC_GENERATE_REPORT), std::nullopt, ""},
            {"site link", control(IDC_SITE_LINK), std::nullopt, ""},
            {"domain edit", control(IDC_DOMAIN), std::nullopt, "own"},
            {"password edit", control(IDC_PASSWORD), std::nullopt, "own"},
        };
        for (const Case& c : cases) {
            // Each case is paired with its label, so a mismatch names the target that failed.
            seen.emplace_back(c.what, RightClickMenu(c.target(dlg), c.at).toStdString());
            expected.emplace_back(c.what, c.menu);
        }
        ClickExit(dlg);
    });
    EXPECT_EQ(seen, expected);
}

TEST(SignIn, AltF4AndTheCloseBoxEndTheDialog)
{
    EXPECT_EQ(RunSignIn([](CKorvanSentaroDlg& dlg) { Key(Control(dlg, IDC_USERNAME), Qt::Key_F4, Qt::AltModifier); }),
              IDCANCEL);
    // Closing the widget directly is what the close box does.
    EXPECT_EQ(RunSignIn([](CKorvanSentaroDlg& dlg) { dlg.widget()->close(); }), IDCANCEL);
}

TEST(SignIn, F1ReportsThatHelpCannotBeLaunched)
{
    MessageBoxes boxes;
    RunSignIn([&](CKorvanSentaroDlg& dlg) {
        Key(Control(dlg, IDC_DOMAIN), Qt::Key_F1);
        ClickExit(dlg);
    });
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Failed to launch help.");
}

TEST(SignIn, ControlsFollowTheTemplateInDialogUnits)
{
    // The layout scales with the font's base units; the group box never covers the fields.
    RunSignIn([](CKorvanSentaroDlg& dlg) {
        QWidget* domain = Control(dlg, IDC_DOMAIN);
        QWidget* user = Control(dlg, IDC_USERNAME);
        // The domain edit spans 133×16 dialog units, so one unit in pixels follows from its size;
        // an edit 266 pixels wide gives 2.0 and an expected dialog width of 752 ± 2.
        const double unitX = domain->width() / 133.0, unitY = domain->height() / 16.0;
        EXPECT_NEAR(dlg.widget()->width(), 376 * unitX, 2.0);
        EXPECT_NEAR(dlg.widget()->height(), 247 * unitY, 2.0);
        EXPECT_NEAR(user->y() - domain->y(), 26 * unitY, 1.0);
        QWidget* group = Control(dlg, IDC_LOGIN_GROUP);
        // The group box lets mouse events through, and the edit, not the group box, is the child
        // found at the edit's centre.
        EXPECT_TRUE(group->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(dlg.widget()->childAt(domain->geometry().center()), domain);
        auto* banner = Control<QLabel>(dlg, IDC_BANNER);
        EXPECT_FALSE(banner->pixmap().isNull());
        EXPECT_FALSE(Control<QPushButton>(dlg, IDC_ABOUT)->icon().isNull());
        EXPECT_EQ(Control(dlg, IDC_GENERATE_REPORT)->toolTip(), "Click to generate last logon report.");
        EXPECT_EQ(Control(dlg, IDCANCEL)->toolTip(), "Exit");
        EXPECT_EQ(Control(dlg, IDC_ABOUT)->toolTip(), "About");
        EXPECT_TRUE(Control(dlg, IDC_SITE_LINK)->toolTip().isEmpty());
        EXPECT_EQ(dlg.widget()->windowTitle(), "Korvan Sentaro");
        ClickExit(dlg);
    });
}

TEST(SignIn, MinimisedItShowsItsIconCentredAndDragsIt)
{
    QImage painted, icon;
    HCURSOR dragIcon = nullptr;
    RunSignIn([&](CKorvanSentaroDlg& dlg) {
        dlg.widget()->setWindowState(Qt::WindowMinimized);
        // The dialog's own painting, without its controls on top.
        painted = QImage(dlg.widget()->size(), QImage::Format_ARGB32);
        // DrawWindowBackground alone paints the dialog's own surface without its child controls.
        dlg.widget()->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // The dialog answers WM_QUERYDRAGICON with an icon handle, which must be the application's
        // main icon.
        dragIcon = reinterpret_cast<HCURSOR>(dlg.SendMessage(WM_QUERYDRAGICON));
        dlg.widget()->setWindowState(Qt::WindowNoState);
        icon = dlg.widget()->windowIcon().pixmap(32, 32).toImage();
        ClickExit(dlg);
    });
    EXPECT_EQ(dragIcon, AfxGetApp()->LoadIcon(IDR_MAINFRAME));
    ASSERT_FALSE(painted.isNull());
    // Centres a 32-pixel icon, rounding halves up: a width of 101 gives (101 − 31) / 2 = 35, and a
    // width of 100 gives 34.
    const int x = (painted.width() - 32 + 1) / 2, y = (painted.height() - 32 + 1) / 2;
    // An opaque pixel of the icon appears at the same place in the window; outside it, the background.
    const QPoint inIcon(16, 16);
    // Only a fully opaque icon pixel can show the same colour once painted over the background.
    ASSERT_EQ(icon.pixelColor(inIcon).alpha(), 255);
    EXPECT_EQ(painted.pixelColor(x + inIcon.x(), y + inIcon.y()).rgb(), icon.pixelColor(inIcon).rgb());
    // Near the corner, away from the centred icon, the background shows, and its colour differs
    // from the icon's.
    EXPECT_NE(painted.pixelColor(5, 5).rgb(), icon.pixelColor(inIcon).rgb());
}
