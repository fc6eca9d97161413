// The about dialog over the sign-in dialog: how it opens, its look, its links and how it closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "AboutDlg.h"
#include "KorvanSentaroApp.h"
#include "KorvanSentaroDlg.h"
#include "gui_helpers.h"

using namespace ksgui;

namespace {

// Runs the sign-in dialog modally with `body` inside its loop and returns the code DoModal ends
// with. The hook is registered before DoModal because DoModal does not return until the dialog
// closes, so `body` has to close it, as ClickExit does.
INT_PTR RunSignIn(std::function<void(CKorvanSentaroDlg&)> body)
{
    CKorvanSentaroDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    WhenDialog(IDD_KORVANSENTARO_DIALOG, [&](CDialog&) { body(dlg); });
    return dlg.DoModal();
}

// Clicks the sign-in dialog's Cancel button, which is how each sign-in run in this file ends.
void ClickExit(CDialog& dlg) { QTest::mouseClick(Control(dlg, IDCANCEL), Qt::LeftButton); }

// The sign-in dialog is the modal window in front again.
bool SignInInFront(CKorvanSentaroDlg& signIn) { return ActiveDialog() == &signIn; }

// The two routes to the about dialog: its button on the sign-in dialog, and the About item of the
// sign-in dialog's system menu.
enum class Way { AboutButton, SystemMenu };

// Opens the about dialog from the sign-in dialog the given way and runs `body` in it; `body`
// closes it. Returns once it has gone and the sign-in dialog is in front again.
void ShowAbout(CKorvanSentaroDlg& signIn, Way way, std::function<void(CDialog& about)> body)
{
    // Set only after `body` has returned, so the wait below cannot end before `body` has finished.
    bool done = false;
    // Registered before the click, because the click starts the about dialog's modal loop and
    // `body` has to run inside it.
    WhenDialog(IDD_ABOUTBOX, [&](CDialog& about) {
        body(about);
        done = true;
    });
    if (way == Way::AboutButton) {
        QTest::mouseClick(Control(signIn, IDC_ABOUT), Qt::LeftButton);
    } else {
        // For the menu route a watcher waits for a popup QMenu and triggers the action with the
        // About text. It is set up before Alt+Space so that it is already waiting when the menu
        // appears.
        When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            for (QAction* a : menu->actions())
                if (a->text() == "&About Korvan Sentaro")
                    a->trigger();
        });
        // Alt+Space on the domain field opens the sign-in dialog's system menu, where the watcher
        // above finds the item.
        Key(Control(signIn, IDC_DOMAIN), Qt::Key_Space, Qt::AltModifier);
    }
    // The menu's command runs after the menu has gone, so wait for the whole showing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done && SignInInFront(signIn); }, 30000));
}

} // namespace

namespace {

// What one showing looks like, to compare showings with each other.
struct Showing {
    // True when the dialog object really is a CAboutDlg; the link targets are read only in that
    // case.
    bool aboutDialog = false;
    // True only when the dialog's widget is parented to the sign-in widget, is application-modal
    // and is the active modal widget.
    bool modalOverSignIn = false;
    QString caption;
    bool hasIcon = false;
    // Holds the control focused at the start and after each of three Tab presses. That gives four
    // ids, so a cycle of three controls shows up as its first id again at the end.
    std::vector<int> tabCycle;
    std::vector<int> weights; // 1020, 1022, 1023, 1024, 1021
    QStringList targets;      // site, sales and support links
    bool operator==(const Showing&) const = default;
};

// Records one showing of the about dialog. It presses Tab three times and so moves the focus,
// which means it must run before anything that depends on where the focus is.
Showing Look(CDialog& about, CKorvanSentaroDlg& signIn)
{
    Showing s;
    auto* dlg = dynamic_cast<CAboutDlg*>(&about);
    s.aboutDialog = dlg != nullptr;
    QWidget* w = about.widget();
    s.modalOverSignIn = w->parentWidget() == signIn.widget() && w->windowModality() == Qt::ApplicationModal &&
                        QApplication::activeModalWidget() == w;
    s.caption = w->windowTitle();
    s.hasIcon = !w->windowIcon().isNull();
    s.tabCycle.push_back(ControlId(QApplication::focusWidget()));
    for (int i = 0; i < 3; ++i) {
        Key(nullptr, Qt::Key_Tab);
        s.tabCycle.push_back(ControlId(QApplication::focusWidget()));
    }
    for (int id : {IDC_VERSION, IDC_SITE_LABEL, IDC_SALES_LABEL, IDC_SUPPORT_LABEL, IDC_COPYRIGHT})
        s.weights.push_back(Control(about, id)->font().weight());
    if (dlg)
        for (const CBCGPURLLinkButton* l : {&dlg->m_lnkSite, &dlg->m_lnkSales, &dlg->m_lnkSupport})
            s.targets << (l->m_strPrefix + l->m_strURL).qt();
    return s;
}

void ClickOk(CDialog& about) { QTest::mouseClick(Control(about, IDC_ABOUT_OK), Qt::LeftButton); }

} // namespace

class AboutOpens : public ::testing::TestWithParam<Way> {};

// Opens and closes the about dialog twice by the given route. Both showings must compare equal,
// and the first dialog's widget must already be gone while the second is up.
TEST_P(AboutOpens, ModalOverTheSignInDialogTheSameEachTime)
{
    std::vector<Showing> showings;
    // A QPointer turns null when its widget is deleted, so a null pointer during the second
    // showing shows that the first widget was destroyed and not shown again.
    QPointer<QWidget> first;
    bool firstGoneBeforeSecond = false;
    RunSignIn([&](CKorvanSentaroDlg& signIn) {
        for (int i = 0; i < 2; ++i) {
            ShowAbout(signIn, GetParam(), [&](CDialog& about) {
                // Look runs before ClickOk, while the dialog is still up and focused.
                showings.push_back(Look(about, signIn));
                if (i == 0)
                    first = about.widget();
                else
                    firstGoneBeforeSecond = first.isNull();
                ClickOk(about);
            });
        }
        ClickExit(signIn);
    });
    ASSERT_EQ(showings.size(), 2u);
    // Fields follow Showing's order: about dialog, modal over sign-in, caption, icon, Tab cycle
    // (OK, the two page buttons, back to OK), weights and link targets.
    const Showing expected{true,
                           true,
                           "Korvan Sentaro",
                           true,
                           {IDC_ABOUT_OK, IDC_SOFTWARE_HOMEPAGE, IDC_OTHER_PRODUCTS, IDC_ABOUT_OK},
                           {700, 800, 700, 700, 400},
                           {"www.korvan.example", "mailto:sales@korvan.example", "mailto:support@korvan.example"}};
    EXPECT_EQ(showings[0], expected);
    EXPECT_EQ(showings[1], expected);
    EXPECT_TRUE(firstGoneBeforeSecond);
}

// Runs the test once for each route; the lambda names each instance after its route.
INSTANTIATE_TEST_SUITE_P(Ways, AboutOpens, ::testing::Values(Way::AboutButton, Way::SystemMenu),
                         [](const auto& info) { return info.param == Way::AboutButton ? "AboutButton" : "SystemMenu"; });

// Sends system commands straight to the sign-in dialog. About, with low bits set, shows the about
// box once. Move leaves the dialog in front. Minimize and Restore act on its widget. Close ends it
// with IDCANCEL.
TEST(About, OtherSystemCommandsKeepTheirDefaultEffectOnTheSignInDialog)
{
    bool upAfterMove = false, minimised = false, restored = false;
    int aboutShown = 0;
    INT_PTR result = RunSignIn([&](CKorvanSentaroDlg& signIn) {
        QWidget* w = signIn.widget();
        // Counts the showings; the one About command must open the box exactly once.
        WhenDialog(IDD_ABOUTBOX, [&](CDialog& about) {
            ++aboutShown;
            ClickOk(about);
        });
        // The low four bits are the system's own; the About command still matches.
        signIn.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX | 0x3, 0);
        signIn.SendMessage(WM_SYSCOMMAND, SC_MOVE, 0);
        // Move must neither hide the dialog nor leave another window in front of it.
        upAfterMove = SignInInFront(signIn) && w->isVisible();
        signIn.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        minimised = w->isMinimized();
        signIn.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        restored = !w->isMinimized();
        // Close ends the sign-in modal loop; the code it returns is checked below.
        signIn.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(aboutShown, 1);
    EXPECT_TRUE(upAfterMove);
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(restored);
    EXPECT_EQ(result, IDCANCEL);
}

// Reads the label fonts and an image of the version static, covers the whole dialog with another
// window, uncovers it, repaints, and reads them again. Both reads must match, and the statics must
// paint a white background.
TEST(About, BoldLabelsAndWhiteStaticsSurviveBeingCoveredAndRepainted)
{
    std::vector<int> before, after;
    QImage versionBefore, versionAfter;
    bool noticeInDialogFont = false;
    std::vector<QRgb> backgrounds;
    RunSignIn([&](CKorvanSentaroDlg& signIn) {
        ShowAbout(signIn, Way::AboutButton, [&](CDialog& about) {
            QWidget* w = about.widget();
            auto weights = [&] {
                std::vector<int> v;
                for (int id : {IDC_VERSION, IDC_SITE_LABEL, IDC_SALES_LABEL, IDC_SUPPORT_LABEL})
                    v.push_back(Control(about, id)->font().weight());
                return v;
            };
            before = weights();
            versionBefore = Control(about, IDC_VERSION)->grab().toImage();
            noticeInDialogFont = Control(about, IDC_COPYRIGHT)->font() == w->font();
            // A static's own background, away from its text (bottom-right corner).
            for (int id : {IDC_COPYRIGHT, IDC_SITE_LABEL, IDC_SALES_LABEL, IDC_SUPPORT_LABEL, IDC_VERSION}) {
                const QImage img = Control(about, id)->grab().toImage();
                // Masking off the top byte drops alpha, so only the RGB value is compared with
                // white.
                backgrounds.push_back(img.pixel(img.width() - 1, img.height() - 1) & 0xFFFFFF);
            }

            // A plain top-level widget placed over the dialog's whole frame, caption included, and
            // raised so that it really covers the dialog.
            QWidget cover;
            cover.setGeometry(w->frameGeometry());
            cover.show();
            cover.raise();
            // Lets the show and raise take effect before hiding; the second processEvents lets the
            // repaint settle before the fonts and image are read again.
            QApplication::processEvents();
            cover.hide();
            w->repaint();
            QApplication::processEvents();

            after = weights();
            versionAfter = Control(about, IDC_VERSION)->grab().toImage();
            // Saves a picture of the dialog only when KS_SCREENSHOT_DIR names a folder.
            if (const QByteArray dir = qgetenv("KS_SCREENSHOT_DIR"); !dir.isEmpty())
                w->grab().save(QString::fromLocal8Bit(dir) + "/about.png");
            ClickOk(about);
        });
        ClickExit(signIn);
    });
    // Qt's weights are the same scale: Bold is 700, ExtraBold 800.
    const std::vector<int> bold{QFont::Bold, QFont::ExtraBold, QFont::Bold, QFont::Bold};
    EXPECT_EQ(before, bold);
    EXPECT_EQ(after, bold);
    EXPECT_TRUE(noticeInDialogFont);
    EXPECT_EQ(versionAfter, versionBefore);
    // All five sampled corners must be pure white.
    EXPECT_EQ(backgrounds, std::vector<QRgb>(5, 0xFFFFFF));
}

// Clicks each of the three links and the two page buttons twice. Every click must open its address
// once and leave the about dialog up.
TEST(About, LinksAndPageButtonsOpenTheirAddressesAndTheDialogStays)
{
    // opened.urls lists the addresses opened during the run in order, so the expected list below
    // follows the click order, two entries per control.
    OpenedUrls opened;
    bool stayedUp = true;
    RunSignIn([&](CKorvanSentaroDlg& signIn) {
        ShowAbout(signIn, Way::AboutButton, [&](CDialog& about) {
            for (int id : {IDC_ABOUT_SITE_LINK, IDC_SALES_LINK, IDC_SUPPORT_LINK, IDC_SOFTWARE_HOMEPAGE, IDC_OTHER_PRODUCTS}) {
                for (int i = 0; i < 2; ++i) {
                    QTest::mouseClick(Control(about, id), Qt::LeftButton);
                    // Checked after every click; once any click has closed the dialog the flag
                    // stays false.
                    stayedUp = stayedUp && DialogUp(IDD_ABOUTBOX);
                }
            }
            ClickOk(about);
        });
        ClickExit(signIn);
    });
    const QUrl site("http://www.korvan.example"), sales("mailto:sales@korvan.example"),
        support("mailto:support@korvan.example"), home("https://www.korvan.example/"),
        products("https://www.korvan.example/products");
    EXPECT_EQ(opened.urls,
              (std::vector<QUrl>{site, site, sales, sales, support, support, home, home, products, products}));
    EXPECT_TRUE(stayedUp);
}

// Enter and Escape, sent to the dialog and to each of its three buttons, must neither close it nor
// open any address.
TEST(About, EnterAndEscapeDoNothing)
{
    OpenedUrls opened;
    bool stayedUp = false;
    RunSignIn([&](CKorvanSentaroDlg& signIn) {
        ShowAbout(signIn, Way::AboutButton, [&](CDialog& about) {
            // Aimed at the dialog itself too (sent first: the layer's key filter takes a later
            // test event at a reused address for the same key passing up to its parent).
            Key(about.widget(), Qt::Key_Escape);
            Key(about.widget(), Qt::Key_Return);
            for (int id : {IDC_ABOUT_OK, IDC_SOFTWARE_HOMEPAGE, IDC_OTHER_PRODUCTS}) {
                QWidget* w = Control(about, id);
                // Each button takes the focus before its keys arrive, so they reach it as the
                // focused control.
                w->setFocus();
                for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                    Key(w, k);
            }
            // Read while still inside the dialog, before OK closes it.
            stayedUp = DialogUp(IDD_ABOUTBOX);
            ClickOk(about);
        });
        ClickExit(signIn);
    });
    EXPECT_TRUE(stayedUp);
    EXPECT_TRUE(opened.urls.empty());
}

// Four ways to close the dialog. The two on OK end it with IDOK; the close box and Alt+F4 end it
// with IDCANCEL. After each one the sign-in dialog must be in front again.
TEST(About, OkSpaceOnOkTheCloseBoxAndAltF4CloseIt)
{
    const std::vector<std::function<void(CDialog&)>> closers = {
        [](CDialog& about) { ClickOk(about); },
        [](CDialog& about) {
            Control(about, IDC_ABOUT_OK)->setFocus();
            // Key with no target sends Space to whichever widget has the focus, here OK.
            Key(nullptr, Qt::Key_Space);
        },
        [](CDialog& about) { about.widget()->close(); },
        [](CDialog& about) { Key(Control(about, IDC_SOFTWARE_HOMEPAGE), Qt::Key_F4, Qt::AltModifier); },
    };
    std::vector<INT_PTR> results;
    bool signInBack = true;
    RunSignIn([&](CKorvanSentaroDlg& signIn) {
        // Run directly here to see how each run ends; the handlers ignore it.
        for (const auto& close : closers) {
            CAboutDlg about;
            WhenDialog(IDD_ABOUTBOX, close);
            // DoModal returns the code the closer ended the dialog with; one code is recorded per
            // closer.
            results.push_back(about.DoModal());
            // The && keeps the flag false once any run leaves another window in front.
            signInBack = signInBack && SignInInFront(signIn);
        }
        ClickExit(signIn);
    });
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDOK, IDOK, IDCANCEL, IDCANCEL}));
    EXPECT_TRUE(signInBack);
}

// Minimises the about dialog, paints its own background into an image, and checks that the icon is
// drawn centred there.
TEST(About, MinimisedItShowsItsIconCentred)
{
    QImage painted, icon;
    RunSignIn([&](CKorvanSentaroDlg& signIn) {
        ShowAbout(signIn, Way::AboutButton, [&](CDialog& about) {
            QWidget* w = about.widget();
            w->setWindowState(Qt::WindowMinimized);
            // The dialog's own painting, without the picture on top.
            painted = QImage(w->size(), QImage::Format_ARGB32);
            w->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            w->setWindowState(Qt::WindowNoState);
            // The icon at 32x32, the size whose pixel (16,16) is sampled below.
            icon = w->windowIcon().pixmap(32, 32).toImage();
            ClickOk(about);
        });
        ClickExit(signIn);
    });
    ASSERT_FALSE(painted.isNull());
    // The icon is centred as (width − icon width + 1) / 2. For example, a 101-pixel-wide image
    // with a 32-pixel icon gives (101 − 32 + 1) / 2 = 35. The y offset is worked out the same way.
    const int x = (painted.width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (painted.height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    const QPoint inIcon(16, 16);
    // The sampled icon pixel must be opaque, so a matching colour in the painting means the icon
    // is drawn there and not that background shows through it.
    ASSERT_EQ(icon.pixelColor(inIcon).alpha(), 255);
    EXPECT_EQ(painted.pixelColor(x + inIcon.x(), y + inIcon.y()).rgb(), icon.pixelColor(inIcon).rgb());
    // A point near the top-left corner must differ, so the match above does not come from the
    // whole dialog being painted in the icon's colour.
    EXPECT_NE(painted.pixelColor(5, 5).rgb(), icon.pixelColor(inIcon).rgb());
}

// Checks that the picture covers the whole client area, that its bitmap has a header band, and
// that every text control fits its text and sits below the band.
TEST(About, ThePictureFillsTheDialogAndEveryTextFitsBelowItsHeaderBand)
{
    QRect client, picture;
    int bandBottom = 0;
    std::vector<std::pair<int, QRect>> clipped; // id, control rectangle
    std::vector<int> inBand;
    RunSignIn([&](CKorvanSentaroDlg& signIn) {
        ShowAbout(signIn, Way::AboutButton, [&](CDialog& about) {
            client = about.widget()->rect();
            auto* pic = Control<QLabel>(about, IDC_ABOUT_PICTURE);
            // Where the bitmap shows: the whole control when it stretches, else its own size.
            picture = pic->hasScaledContents() ? pic->geometry() : QRect(pic->pos(), pic->pixmap().size());
            // The band ends at the first white row of the bitmap, scaled as the picture shows it.
            const QImage bitmap = pic->pixmap().toImage();
            int row = 0;
            // Walks down column 5 of the bitmap to the first white pixel; if there is none, row
            // ends at the bitmap's height.
            while (row < bitmap.height() && bitmap.pixelColor(5, row) != Qt::white)
                ++row;
            // Scales the row by the picture height over the bitmap height, multiplying first. For
            // example, row 40 of a 200-row bitmap shown 300 pixels high at y 0 gives 40 * 300 /
            // 200 = 60.
            bandBottom = picture.y() + row * picture.height() / bitmap.height();
            for (int id : {IDC_VERSION, IDC_COPYRIGHT, IDC_SITE_LABEL, IDC_SALES_LABEL, IDC_SUPPORT_LABEL,
                           IDC_ABOUT_SITE_LINK, IDC_SALES_LINK, IDC_SUPPORT_LINK, IDC_SOFTWARE_HOMEPAGE,
                           IDC_OTHER_PRODUCTS, IDC_ABOUT_OK}) {
                QWidget* w = Control(about, id);
                CString text;
                CWnd::FromWidget(w)->GetWindowText(text);
                // The size the control's own text needs on a single line in the control's font.
                const QSize need = QFontMetrics(w->font()).size(Qt::TextSingleLine, text.qt());
                // Height gets one pixel of slack; width gets none.
                if (need.width() > w->width() || need.height() > w->height() + 1)
                    clipped.emplace_back(id, w->geometry());
                if (w->y() < bandBottom)
                    inBand.push_back(id);
            }
            ClickOk(about);
        });
        ClickExit(signIn);
    });
    EXPECT_TRUE(picture.contains(client)) << "picture " << picture.width() << "x" << picture.height();
    EXPECT_GT(bandBottom, 0);
    // Prints the id of the first clipped control when there is one.
    EXPECT_TRUE(clipped.empty()) << "first clipped control " << (clipped.empty() ? 0 : clipped[0].first);
    EXPECT_TRUE(inBand.empty());
}
