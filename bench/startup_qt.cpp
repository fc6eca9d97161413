// The sign-in dialog written directly with Qt widgets: the same controls at the same places, the
// same texts, images, tooltips and font, without the program's dialog layer (and in Qt's own look:
// the visual manager's colours and button style cost nothing measurable). The start-up
// benchmark's baseline, with the same probe.
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "shown_probe.h"

namespace {

// Every control gets a fixed geometry in dialog units, turned into pixels by x() and y(), instead
// of a layout.
class SignInDialog : public QDialog {
public:
    SignInDialog()
    {
        // 8 points of the desktop's sans-serif font; places in dialog units of that font.
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Points become pixels as points times DPI divided by 72, with integer division; at 96
        // DPI, 8 × 96 / 72 = 10 pixels.
        f.setPixelSize(8 * qRound(screen()->logicalDotsPerInchY()) / 72);
        setFont(f);
        const QFontMetrics fm(f);
        // The horizontal unit is half the average width of the 52 letters, rounded: advance/26 is
        // twice the average, and +1 then /2 rounds it. For example, an advance of 312 gives 312/26
        // = 12 and (12 + 1)/2 = 6. The vertical unit is the full font height.
        m_unitX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
        m_unitY = fm.height();

        setWindowTitle(QStringLiteral("Korvan Sentaro"));
        setWindowIcon(QIcon(QStringLiteral(":/res/icon/128")));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
        // x() and y() read m_unitX and m_unitY, so the units must be set before this or any later
        // geometry.
        setFixedSize(x(376), y(247));

        auto* banner = new QLabel(this);
        const QPixmap bannerImage(QStringLiteral(":/res/bitmap/130"));
        banner->setPixmap(bannerImage);
        banner->setAlignment(Qt::AlignCenter);
        QPalette bannerPal = banner->palette();
        // The label's background takes the image's top-left pixel colour, so a label wider than
        // the centred image blends into the image's edge.
        bannerPal.setColor(QPalette::Window, bannerImage.toImage().pixelColor(0, 0));
        banner->setPalette(bannerPal);
        banner->setAutoFillBackground(true);
        place(banner, 0, 0, 376, 47);

        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        // The rule's height is 2 pixels, not units, so it stays a thin line at any font size.
        rule->setGeometry(x(0), y(213), x(376), 2);

        auto* group = new QGroupBox(
            QStringLiteral("Please enter login details and click Generate Report to get users last logon report."), this);
        place(group, 52, 61, 274, 137);

        auto* about = button(QString(), QStringLiteral("About"), QStringLiteral(":/res/icon/140"), 308, 224, 25, 16);

        auto* site = new QPushButton(QStringLiteral("www.korvan.example"), this);
        site->setFlat(true);
        QFont linkFont = f;
        linkFont.setUnderline(true);
        site->setFont(linkFont);
        QPalette linkPal = site->palette();
        linkPal.setColor(QPalette::ButtonText, QColor(0x00, 0x3F, 0xBF));
        site->setPalette(linkPal);
        site->setCursor(Qt::PointingHandCursor);
        place(site, 9, 229, 67, 11);

        auto* domain = field(QStringLiteral("Domain Name / IP :"), 80, 90, 62, 159, 88);
        auto* user = field(QStringLiteral("User Login Name :"), 80, 118, 59, 159, 114);
        auto* password = field(QStringLiteral("Password :"), 80, 145, 36, 159, 141);
        password->setEchoMode(QLineEdit::Password);

        auto* exit = button(QString(), QStringLiteral("Exit"), QStringLiteral(":/res/icon/135"), 335, 224, 25, 16);
        auto* generate = button(QStringLiteral("Generate Report"), QStringLiteral("Click to generate last logon report."),
                                QStringLiteral(":/res/icon/132"), 178, 172, 95, 16);
        // button() turns auto-default off on every button it makes, so pressing Enter in a field
        // goes to Generate Report alone.
        generate->setDefault(true);
        // lower() puts the group box below every sibling, so the labels, fields and Generate
        // button inside its area are drawn over it and get the clicks.
        group->lower();
        // The tab chain runs from About through the link and the three fields to Exit, then
        // Generate.
        QWidget::setTabOrder(about, site);
        QWidget::setTabOrder(site, domain);
        QWidget::setTabOrder(domain, user);
        QWidget::setTabOrder(user, password);
        QWidget::setTabOrder(password, exit);
        QWidget::setTabOrder(exit, generate);
    }

private:
    // There are four horizontal units per unit width and eight vertical units per font height,
    // truncated. For example, with m_unitX 6, x(376) = 564 pixels, and with m_unitY 13, y(247) =
    // 401.
    int x(int units) const { return units * m_unitX / 4; }
    int y(int units) const { return units * m_unitY / 8; }
    void place(QWidget* w, int left, int top, int width, int height) const
    {
        w->setGeometry(x(left), y(top), x(width), y(height));
    }
    QPushButton* button(const QString& text, const QString& tip, const QString& icon, int left, int top, int width,
                        int height)
    {
        auto* b = new QPushButton(QIcon(icon), text, this);
        // Icons stay 16 by 16 pixels whatever the font size, while the button itself scales with
        // the units.
        b->setIconSize(QSize(16, 16));
        b->setAutoDefault(false);
        b->setToolTip(tip);
        place(b, left, top, width, height);
        return b;
    }
    // Each label is 8 units high with word wrap, beside an edit that is always 133 units wide and
    // 16 high; only the edit is returned.
    QLineEdit* field(const QString& caption, int labelLeft, int labelTop, int labelWidth, int left, int top)
    {
        auto* label = new QLabel(caption, this);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        place(label, labelLeft, labelTop, labelWidth, 8);
        auto* edit = new QLineEdit(this);
        place(edit, left, top, 133, 16);
        return edit;
    }

    int m_unitX = 0;
    int m_unitY = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SignInDialog dlg;
    // The probe's close callback rejects the dialog, which makes exec() return so the program
    // exits with 0 after the probe has printed its times.
    app.installEventFilter(new ksbench::ShownProbe([&dlg] { dlg.reject(); }, &app));
    dlg.exec();
    return 0;
}
