/*
 * Builds Qt dialogs from registered dialog templates and runs them for CDialog. Templates and
 * strings are kept by id in static tables. DoModal looks up the template and has BuildDialog turn
 * its dialog-unit rectangles into pixels from the font's base units, with one widget per item made
 * by MakeControl. It then attaches the dialog, runs OnInitDialog and the WM_CTLCOLOR colouring,
 * centres the window and enters exec unless EndDialog already ran. Controls report clicks by
 * sending WM_COMMAND to the owning CDialog, and ks::Dialog turns close, reject, accept, painting
 * and context menus into messages to the same object. The ks helpers keep each control's id, style
 * and text in widget properties, which the CWnd side reads back through ControlId, ControlStyle
 * and ControlText.
 */
#include "dialog_p.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>

#include <map>
#include <optional>

#include "winui/handles_p.h"
#include "gdi.h"
#include "winapp.h"

// ---- templates and strings ----

namespace {
std::map<UINT, const DLGTEMPLATE_DATA*>& Templates()
{
    // Each id maps to one template; registering the same id again replaces the earlier pointer,
    // which must stay valid while dialogs may use it.
    static std::map<UINT, const DLGTEMPLATE_DATA*> map;
    return map;
}
std::map<UINT, CString>& Strings()
{
    static std::map<UINT, CString> map;
    return map;
}
// Scales a by b/c in 64 bits, so the product cannot overflow, rounding half up for positive
// values; c must not be 0. Example: MulDiv(8, 96, 72) = (768 + 36) / 72 = 11.
int MulDiv(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }
} // namespace

void AfxRegisterDialogTemplate(const DLGTEMPLATE_DATA* pTemplate) { Templates()[pTemplate->id] = pTemplate; }

const DLGTEMPLATE_DATA* AfxFindDialogTemplate(UINT nID)
{
    auto it = Templates().find(nID);
    return it == Templates().end() ? nullptr : it->second;
}

void AfxRegisterString(UINT nID, const WCHAR* text) { Strings()[nID] = CString(text); }

// A missing id empties the string and returns FALSE, so callers can test the result or use the
// empty text.
BOOL AfxLoadString(UINT nID, CString& rString)
{
    auto it = Strings().find(nID);
    if (it == Strings().end()) {
        rString.Empty();
        return FALSE;
    }
    rString = it->second;
    return TRUE;
}

// ---- data exchange ----

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    // A missing control leaves value untouched in both directions.
    CWnd* ctrl = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (!ctrl)
        return;
    if (pDX->m_bSaveAndValidate)
        ctrl->GetWindowText(value);
    else
        ctrl->SetWindowText(value);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // Only the first exchange attaches the control; later UpdateData calls leave an already
    // attached object alone.
    if (rControl.widget())
        return;
    rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

// ---- helpers ----

namespace ks {

QWidget* FindControl(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    // A direct child wins over any nested control with the same id; below that level the search
    // goes depth-first in child order.
    const auto direct = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : direct)
        if (ControlIdOrNone(w) == std::optional<int>(id))
            return w;
    for (QWidget* w : direct)
        if (QWidget* found = FindControl(w, id))
            return found;
    return nullptr;
}

std::optional<int> ControlIdOrNone(const QWidget* w)
{
    // Checks the layer's own id property first and then ctrlId; a widget with neither has no id,
    // which ControlId turns into 0.
    QVariant v = w->property(kIdProperty);
    if (!v.isValid())
        v = w->property("ctrlId"); // controls made with Create
    return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
}

int ControlId(const QWidget* w) { return ControlIdOrNone(w).value_or(0); }

DWORD ControlStyle(const QWidget* w) { return w->property(kStyleProperty).toUInt(); }

QString ControlText(const QWidget* w)
{
    // An edit's live text comes first; other widgets return the text last set through
    // SetControlText before falling back to what the widget shows.
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    QVariant v = w->property(kTextProperty);
    if (v.isValid())
        return v.toString();
    if (w->isWindow())
        return w->windowTitle();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    return QString();
}

void SetControlText(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
        return;
    }
    // The property keeps the text as given, "\r\n" included, so reading it back returns the
    // caller's text rather than the converted display form.
    w->setProperty(kTextProperty, text);
    // A static shows "\r\n" as a line break; Qt wants "\n" alone.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.remove(QLatin1Char('\r'));
    if (w->isWindow())
        w->setWindowTitle(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(shown);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(shown);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(shown);
    w->update();
}

QFont DialogFont(const DLGTEMPLATE_DATA& t)
{
    const QString face = t.fontFace ? QString::fromUtf16(t.fontFace) : QString();
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The shell dialog face names and MS Sans Serif keep the system's general font; any other
    // named face replaces its family.
    if (!face.isEmpty() && !face.startsWith(QLatin1String("MS Shell Dlg")) && face != QLatin1String("MS Sans Serif"))
        f.setFamily(face);
    const qreal dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
    // Points become pixels at the screen's logical DPI, with 8 points when the template gives
    // none: 9 points at 120 DPI is (1080 + 36) / 72 = 15 px.
    f.setPixelSize(MulDiv(t.pointSize > 0 ? t.pointSize : 8, qRound(dpi), 72));
    // The template's weight is cast straight to a QFont weight; 0 or less means Normal.
    f.setWeight(t.weight > 0 ? static_cast<QFont::Weight>(t.weight) : QFont::Normal);
    return f;
}

namespace {
// The dialog's base units from its font, as Windows derives them.
QSize BaseUnits(const QFont& f)
{
    QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52-letter width divided by 26 is twice the average letter width, so adding 1 and halving
    // rounds it: a width of 520 gives (20 + 1) / 2 = 10.
    return QSize((w / 26 + 1) / 2, fm.height());
}

QWidget* MakeControl(Dialog* dlg, const DLGITEM_DATA& item)
{
    const QString cls = QString::fromUtf16(item.cls);
    const QString text = item.text ? QString::fromUtf16(item.text) : QString();
    const DWORD style = item.style;
    CDialog* owner = dlg->owner();
    QWidget* w = nullptr;

    // Class names match regardless of case; any class other than Button, Static or Edit becomes a
    // list widget.
    if (cls.compare(QLatin1String("Button"), Qt::CaseInsensitive) == 0) {
        if ((style & BS_TYPEMASK) == BS_GROUPBOX) {
            auto* g = new QGroupBox(text, dlg);
            // A group box only draws its frame and caption, so it takes no clicks and no focus.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            g->setFocusPolicy(Qt::NoFocus);
            w = g;
        } else {
            auto* b = new Button(dlg);
            b->setText(text);
            // No button becomes the default just by getting focus; only a BS_DEFPUSHBUTTON item is
            // the default.
            b->setAutoDefault(false);
            b->setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            b->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            QObject::connect(b, &QPushButton::clicked, dlg, [owner, b] {
                // A click is sent as WM_COMMAND with the control id in the low word, BN_CLICKED in
                // the high word and the button's handle in lParam.
                owner->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(ControlId(b)), BN_CLICKED), reinterpret_cast<LPARAM>(b));
            });
            w = b;
        }
    } else if (cls.compare(QLatin1String("Static"), Qt::CaseInsensitive) == 0) {
        const DWORD type = style & SS_TYPEMASK;
        if (type == SS_ETCHEDHORZ) {
            auto* f = new QFrame(dlg);
            f->setFrameShape(QFrame::HLine);
            f->setFrameShadow(QFrame::Sunken);
            w = f;
        } else if (type == SS_BLACKFRAME) {
            auto* f = new QFrame(dlg);
            f->setFrameShape(QFrame::Box);
            f->setFrameShadow(QFrame::Plain);
            QPalette pal = f->palette();
            pal.setColor(QPalette::WindowText, Qt::black);
            f->setPalette(pal);
            w = f;
        } else {
            auto* l = new Label(dlg);
            l->setTextFormat(Qt::PlainText);
            if (type == SS_BITMAP || type == SS_ICON) {
                QPixmap pm = type == SS_BITMAP ? LoadResourcePixmap("bitmap", item.image) : LoadResourcePixmap("icon", item.image);
                l->setPixmap(pm);
                if (style & SS_CENTERIMAGE)
                    l->setAlignment(Qt::AlignCenter);
                else if (style & SS_RIGHTJUST)
                    l->setAlignment(Qt::AlignRight | Qt::AlignBottom);
                else
                    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // Windows sizes a plain picture static to its bitmap, which the template's
                // rectangle matches; the font here makes the units larger, so the bitmap
                // stretches to the rectangle to keep its place under the other controls.
                if (!(style & (SS_CENTERIMAGE | SS_RIGHTJUST)))
                    l->setScaledContents(true);
                // Around a bitmap the control shows the colour of the bitmap's top-left pixel.
                if (!pm.isNull()) {
                    QPalette pal = l->palette();
                    pal.setColor(QPalette::Window, pm.toImage().pixelColor(0, 0));
                    l->setPalette(pal);
                    l->setAutoFillBackground(true);
                }
            } else {
                l->setText(text);
                l->setWordWrap(true);
                Qt::Alignment h = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
                l->setAlignment(h | Qt::AlignTop);
            }
            // Only SS_NOTIFY statics report clicks; the Label mouse handlers stay inert while
            // these callbacks are empty.
            if (style & SS_NOTIFY) {
                l->onClick = [owner, l] {
                    owner->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(ControlId(l)), STN_CLICKED), reinterpret_cast<LPARAM>(l));
                };
                l->onDoubleClick = [owner, l] {
                    owner->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(ControlId(l)), STN_DBLCLK), reinterpret_cast<LPARAM>(l));
                };
            }
            w = l;
        }
        // No static, frame or label takes focus, whatever its style.
        w->setFocusPolicy(Qt::NoFocus);
    } else if (cls.compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0) {
        auto* e = new QLineEdit(dlg);
        e->setText(text);
        e->setFrame((style & WS_BORDER) != 0);
        if (style & ES_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        e->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        w = e;
    } else {
        // The list view serves only as a placeholder.
        auto* lv = new QListWidget(dlg);
        lv->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        w = lv;
    }
    // Every created control carries its id and style, but its text only when that text is not
    // empty, so ControlText falls back to the widget for the rest.
    w->setProperty(kIdProperty, item.id);
    w->setProperty(kStyleProperty, static_cast<uint>(style));
    if (!text.isEmpty())
        w->setProperty(kTextProperty, text);
    return w;
}
} // namespace

void BuildDialog(Dialog* dlg, const DLGTEMPLATE_DATA& t)
{
    const QFont font = DialogFont(t);
    dlg->setFont(font);
    const QSize base = BaseUnits(font);
    auto px = [&](int units, bool horizontal) {
        // Horizontal units are quarters of the base width and vertical ones eighths of the base
        // height: with a base of 6 by 13, x 10 is (60 + 2) / 4 = 15 px and y 8 is (104 + 4) / 8 =
        // 13 px.
        return horizontal ? MulDiv(units, base.width(), 4) : MulDiv(units, base.height(), 8);
    };

    dlg->setProperty(kStyleProperty, static_cast<uint>(t.style));
    dlg->setProperty(kIdProperty, static_cast<int>(t.id));
    dlg->setWindowTitle(t.caption ? QString::fromUtf16(t.caption) : QString());
    // A tool window gets the window manager's small caption.
    Qt::WindowFlags flags = ((t.exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Dialog) | Qt::CustomizeWindowHint;
    if (t.style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // A minimise button is shown only together with the system menu.
    if ((t.style & WS_MINIMIZEBOX) && (t.style & WS_SYSMENU))
        flags |= Qt::WindowMinimizeButtonHint;
    dlg->setWindowFlags(flags);
    const QSize client(px(t.cx, true), px(t.cy, false));
    // Only a WS_THICKFRAME dialog can be resized; the others are fixed at the template size.
    if (t.style & WS_THICKFRAME)
        dlg->resize(client);
    else
        dlg->setFixedSize(client);

    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (std::size_t i = 0; i < t.count; ++i) {
        const DLGITEM_DATA& item = t.items[i];
        QWidget* w = MakeControl(dlg, item);
        int h = px(item.cy, false);
        // An etched line is drawn 2 pixels high whatever height the template gives.
        if ((item.style & SS_TYPEMASK) == SS_ETCHEDHORZ && QString::fromUtf16(item.cls) == QLatin1String("Static"))
            h = 2;
        w->setGeometry(px(item.x, true), px(item.y, false), px(item.cx, true), h);
        if (!(item.style & WS_VISIBLE))
            w->hide();
        if (item.style & WS_DISABLED)
            w->setEnabled(false);
        if (qobject_cast<QGroupBox*>(w))
            groupBoxes.push_back(w);
        // Tab order follows the template order of the WS_TABSTOP items; other controls keep Qt's
        // default order.
        if (item.style & WS_TABSTOP) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, w);
            previousTabStop = w;
        }
    }
    // A group box only frames the controls it surrounds; it never covers them.
    for (QWidget* g : groupBoxes)
        g->lower();
}

bool& VisualManagerFlag()
{
    // One flag for the whole process, false until something sets it through the returned
    // reference.
    static bool active = false;
    return active;
}

bool VisualManagerActive() { return VisualManagerFlag(); }

void ApplyVisualManagerLook(QWidget* w)
{
    // Does nothing while the flag is off; otherwise a top-level window gets a fixed palette and a
    // plain button gets a style sheet.
    if (!w || !VisualManagerActive())
        return;
    if (w->isWindow()) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor(0xD7, 0xE4, 0xF2));
        pal.setColor(QPalette::WindowText, QColor(0x15, 0x29, 0x4B));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
        return;
    }
    // Link buttons keep their own painting and are left out; the ksVisualManager property marks a
    // button that was styled.
    if (auto* b = dynamic_cast<Button*>(w); b && !b->link) {
        b->setProperty("ksVisualManager", true);
        b->setStyleSheet(QStringLiteral(
            "QPushButton { color: #15294b; border: 1px solid #7f9db9; border-radius: 4px; padding: 1px 4px;"
            " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fc, stop:0.5 #e0e9f5, stop:0.51 #d0ddee, stop:1 #c3d3e8); }"
            "QPushButton:hover { border-color: #c2a350;"
            " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fffbe8, stop:0.5 #ffe9a8, stop:0.51 #ffd87a, stop:1 #ffe69e); }"
            "QPushButton:pressed { border-color: #8e7a3a;"
            " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f8c580, stop:1 #fbdb9b); }"
            "QPushButton:focus { border: 1px solid #3a6ea5; }"
            "QPushButton:disabled { color: #8d8d8d; border-color: #b0bccc; background: #e6ecf4; }"));
    }
}

// ---- the dialog window ----

Dialog::Dialog(CDialog* owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

void Dialog::finish(int result)
{
    // Marks the dialog as ending, so a later close event no longer sends SC_CLOSE.
    m_finishing = true;
    QDialog::done(result);
}

void Dialog::closeEvent(QCloseEvent* e)
{
    // The event is always ignored: the window closes only when the owner's handling ends the
    // dialog.
    e->ignore();
    // The close box and Alt+F4 are the system menu's Close command.
    if (!m_finishing)
        m_owner->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

// QDialog's reject and accept go to the owner as IDCANCEL and IDOK clicks without a control
// handle, so the owner's message map decides what happens.
void Dialog::reject() { m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }
void Dialog::accept() { m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

// All painting is handed to the owner's WM_PAINT handling.
void Dialog::paintEvent(QPaintEvent*) { m_owner->SendMessage(WM_PAINT); }

void Dialog::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    // A control without a menu of its own passes the request up to here; only the dialog's own
    // background (a group box only frames it) opens the system menu.
    QWidget* origin = e->reason() == QContextMenuEvent::Mouse ? childAt(e->pos()) : QApplication::focusWidget();
    // A keyboard request uses the focused widget as its origin, so the menu key on a focused
    // control opens nothing.
    if (origin && origin != this)
        return;
    m_owner->ShowSystemMenu();
}

void Dialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A modal dialog becomes the active window when it appears, as on Windows.
    activateWindow();
    // Gives focus again to the control chosen in DoModal, now that the window is shown.
    if (m_initialFocus)
        m_initialFocus->setFocus(Qt::TabFocusReason);
}

// ---- buttons and statics ----

void Button::paintEvent(QPaintEvent* e)
{
    if (!link) {
        QPushButton::paintEvent(e);
        return;
    }
    // The kit's URL link: underlined text in the link colour on a transparent background.
    QPainter p(this);
    QFont f = font();
    f.setUnderline(true);
    p.setFont(f);
    p.setPen(m_hover ? QColor(0xE0, 0x5A, 0x00) : QColor(0x00, 0x3F, 0xBF));
    const DWORD style = ControlStyle(this);
    // The left and right flags together make BS_CENTER, so the mask leaves BS_LEFT, BS_RIGHT, both
    // or neither, and the last two centre the text.
    const DWORD h = style & BS_CENTER;
    Qt::Alignment align = h == BS_LEFT ? Qt::AlignLeft : h == BS_RIGHT ? Qt::AlignRight : Qt::AlignHCenter;
    const int flags = int(align) | Qt::AlignVCenter | Qt::TextSingleLine;
    QRect r = rect();
    p.setClipRect(r);
    if (multiLine) {
        // Break at blanks; a run without blanks breaks where the line is full.
        QTextOption opt(align | Qt::AlignTop);
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        p.drawText(QRectF(r), text(), opt);
    } else {
        p.drawText(r, flags, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect fr;
        fr.initFrom(this);
        fr.rect = r.adjusted(0, 0, -1, -1);
        QWidget::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
}

void Button::keyPressEvent(QKeyEvent* e)
{
    // A link swallows Space and Enter presses, so the push button's own click never fires from the
    // keyboard.
    if (link && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        return;
    }
    QPushButton::keyPressEvent(e);
}

void Button::keyReleaseEvent(QKeyEvent* e)
{
    if (link && e->key() == Qt::Key_Space) {
        e->accept();
        return;
    }
    // Enter activates a link on release, once per key press, since auto-repeated releases are
    // skipped; Space does nothing.
    if (link && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        e->accept();
        if (onLinkKeyClick)
            onLinkKeyClick();
        return;
    }
    QPushButton::keyReleaseEvent(e);
}

void Button::enterEvent(QEnterEvent* e)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(e);
}

void Button::leaveEvent(QEvent* e)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(e);
}

void Label::mousePressEvent(QMouseEvent* e)
{
    // Takes only a left press on a label that has a click callback, and remembers it until the
    // release.
    if (onClick && e->button() == Qt::LeftButton) {
        m_pressed = true;
        e->accept();
        return;
    }
    QLabel::mousePressEvent(e);
}

void Label::mouseReleaseEvent(QMouseEvent* e)
{
    if (onClick && e->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        e->accept();
        // A release outside the label cancels the click, as with a push button.
        if (rect().contains(e->position().toPoint()))
            onClick();
        return;
    }
    QLabel::mouseReleaseEvent(e);
}

void Label::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (onDoubleClick && e->button() == Qt::LeftButton) {
        // The second click of a double-click is the double-click notification, not a click:
        // the press before this event must not end in a click on release.
        m_pressed = false;
        e->accept();
        onDoubleClick();
        return;
    }
    QLabel::mouseDoubleClickEvent(e);
}

} // namespace ks

// ---- CDialog ----

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal()
{
    // Fails with -1 when the template is unknown, when the object already has a window or when no
    // application exists.
    const DLGTEMPLATE_DATA* t = AfxFindDialogTemplate(m_nIDTemplate);
    if (!t || m_pWidget || !qApp)
        return -1;

    // Without a parent the dialog belongs to the active modal window, else to the main window.
    QWidget* owner = m_pParentWnd ? m_pParentWnd->widget() : nullptr;
    if (!owner)
        owner = QApplication::activeModalWidget();
    if (!owner && AfxGetMainWnd() && AfxGetMainWnd() != this)
        owner = AfxGetMainWnd()->widget();

    // Watches the owner, so the activation at the end skips an owner that was destroyed during the
    // modal run.
    const QPointer<QWidget> ownerAlive(owner);
    auto* dlg = new ks::Dialog(this, owner);
    ks::BuildDialog(dlg, *t);
    // Attached before OnInitDialog, so GetDlgItem and DDX_Control called from it find the dialog's
    // controls.
    AttachWidget(dlg, static_cast<int>(t->id));
    // Reset before OnInitDialog, since that may already call EndDialog.
    m_nModalResult = -1;
    m_bEnded = false;
    OnDialogWindowCreated();

    // A TRUE result puts focus on the first tab stop, in template order, that is shown and
    // enabled; FALSE keeps whatever focus OnInitDialog set.
    const BOOL focusFirst = OnInitDialog();
    if (focusFirst) {
        for (std::size_t i = 0; i < t->count; ++i) {
            if (!(t->items[i].style & WS_TABSTOP))
                continue;
            QWidget* w = ks::FindControl(dlg, t->items[i].id);
            if (w && !w->isHidden() && w->isEnabled()) {
                dlg->setInitialFocus(w);
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }

    // Covers nested children too, so each attached control learns that the dialog is ready.
    for (QWidget* w : dlg->findChildren<QWidget*>())
        if (CWnd* p = FromHandlePermanent(reinterpret_cast<HWND>(w)))
            p->OnDialogReady();

    // Control colours a dialog asks for through WM_CTLCOLOR, applied once to each control.
    if (FindMessageEntry(WM_CTLCOLOR, 0, 0)) {
        auto apply = [this](QWidget* w, UINT kind) {
            CDC dc;
            // The device context lives on the stack for one message, and the CDC lets go of it
            // before both go out of scope.
            HDC__ hdc;
            dc.m_hDC = &hdc;
            AFX_CTLCOLOR_PARAMS params{FromWidget(w), kind};
            auto brush = reinterpret_cast<HBRUSH>(
                SendMessage(WM_CTLCOLOR, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(&params)));
            dc.m_hDC = nullptr;
            if (!brush)
                return;
            QPalette pal = w->palette();
            // An edit's colour sets its input background and other controls their window
            // background; the text colour applies only if the handler set one.
            pal.setColor(kind == CTLCOLOR_EDIT ? QPalette::Base : QPalette::Window, brush->color);
            if (hdc.textColorSet)
                pal.setColor(kind == CTLCOLOR_EDIT ? QPalette::Text : QPalette::WindowText, hdc.textColor);
            w->setPalette(pal);
            if (kind != CTLCOLOR_EDIT)
                w->setAutoFillBackground(true);
        };
        apply(dlg, CTLCOLOR_DLG);
        for (QWidget* w : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Only direct children with an id are coloured: edits as edits, and labels, frames and
            // group boxes as statics; buttons and lists are left alone.
            if (!w->property(ks::kIdProperty).isValid())
                continue;
            if (qobject_cast<QLineEdit*>(w))
                apply(w, CTLCOLOR_EDIT);
            else if (qobject_cast<QLabel*>(w) || qobject_cast<QFrame*>(w) || qobject_cast<QGroupBox*>(w))
                apply(w, CTLCOLOR_STATIC);
        }
    }

    // Centred over the owner, or on the screen's work area for an unowned dialog.
    QRect area = owner ? owner->frameGeometry()
                       : (dlg->screen() ? dlg->screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    // Example: a 300 by 200 dialog centred over an owner frame at 100, 100 sized 800 by 600 lands
    // at 350, 300.
    QRect frame(QPoint(0, 0), dlg->size());
    frame.moveCenter(area.center());
    dlg->move(frame.topLeft());

    int result = m_nModalResult;
    // When OnInitDialog already ended the dialog, no modal loop runs and its result is returned
    // directly.
    if (!m_bEnded) {
        dlg->setWindowModality(Qt::ApplicationModal);
        dlg->exec();
        result = m_nModalResult;
    }

    // The window goes; every object attached to it or its controls lets go of it.
    for (QWidget* w : dlg->findChildren<QWidget*>())
        if (CWnd* p = FromHandlePermanent(reinterpret_cast<HWND>(w)))
            p->DetachWidget();
    // Controls are detached before the dialog, so no object keeps a widget that delete is about to
    // destroy.
    DetachWidget();
    delete dlg;
    // As on Windows, ending a modal run gives the activation back to its owner.
    if (ownerAlive && ownerAlive->isVisible())
        ownerAlive->activateWindow();
    // The main window's window is gone: the application no longer has one.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    // Returns IDOK, IDCANCEL or whatever EndDialog received, and -1 if nothing set a result.
    return result;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = true;
    // Before the window exists, only the result is stored, and DoModal then returns it without a
    // modal loop.
    if (auto* dlg = dynamic_cast<ks::Dialog*>(m_pWidget))
        dlg->finish(nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) { return CWnd::PreTranslateMessage(pMsg); }

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    // Commands no window handles go on to the application object.
    if (nCode != 0 || nID >= 0xF000)
        return FALSE;
    // Only plain commands with code 0 and ids below 0xF000 reach the application; control
    // notifications and system commands stop at the dialog.
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        CWnd* cancel = GetDlgItem(IDCANCEL);
        // Closing acts as the Cancel button, passing its handle when the dialog has one, so the
        // IDCANCEL handling (by default EndDialog) decides the outcome.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel ? cancel->widget() : nullptr));
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
