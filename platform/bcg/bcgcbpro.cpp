/*
 * Holds the kit's visual-manager choice, gives dialogs and buttons the kit's look, and turns
 * buttons into shell-opened links. SetDefaultManager keeps the chosen runtime class here and sets
 * a `ks` flag saying whether it is the 2007 manager or derives from it; BCGCBProCleanUp clears
 * both. A dialog applies the look to its widget and its `ks::Button` children, whether the style
 * is switched on before or after the window exists. A button copies the style from its dialog in
 * PreSubclassWindow and applies it in OnDialogReady.
 */
#include "bcgcbpro.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>

#include "mfc/dialog_p.h"
#include "winui/handles_p.h"

namespace ks {
bool& VisualManagerFlag();
}

namespace {
// The runtime class from the last SetDefaultManager call; null before that call and after
// BCGCBProCleanUp.
const CRuntimeClass* g_manager = nullptr;
}

IMPLEMENT_DYNCREATE(CBCGPVisualManager, CObject)
IMPLEMENT_DYNCREATE(CBCGPVisualManager2007, CBCGPVisualManager)

void CBCGPVisualManager::SetDefaultManager(const CRuntimeClass* pRTI)
{
    g_manager = pRTI;
    // A null class or the plain base manager leaves the flag false; only the 2007 class or a class
    // derived from it sets it.
    ks::VisualManagerFlag() = pRTI && pRTI->IsDerivedFrom(RUNTIME_CLASS(CBCGPVisualManager2007));
}

const CRuntimeClass* CBCGPVisualManager::GetDefaultManager() { return g_manager; }

void BCGCBProCleanUp()
{
    g_manager = nullptr;
    ks::VisualManagerFlag() = false;
}

// ---- CBCGPDialog ----

IMPLEMENT_DYNAMIC(CBCGPDialog, CDialog)

CBCGPDialog::CBCGPDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

void CBCGPDialog::EnableVisualManagerStyle(BOOL bEnable, BOOL, const void*)
{
    m_bVisualManagerStyle = bEnable;
    // With no widget yet, only the flag is stored, and OnDialogWindowCreated and OnInitDialog
    // apply the look later. Switching the style off does not undo a look already applied.
    if (bEnable && m_pWidget) {
        // Turned on after the window exists: the kit takes its buttons over at once.
        ks::ApplyVisualManagerLook(m_pWidget);
        for (auto* b : m_pWidget->findChildren<ks::Button*>())
            ks::ApplyVisualManagerLook(b);
    }
}

void CBCGPDialog::OnDialogWindowCreated()
{
    if (m_bVisualManagerStyle)
        ks::ApplyVisualManagerLook(m_pWidget);
}

BOOL CBCGPDialog::OnInitDialog()
{
    // The base initialisation runs first, so the child buttons exist when findChildren looks for
    // them.
    CDialog::OnInitDialog();
    if (m_bVisualManagerStyle && m_pWidget) {
        // The kit takes the plain push buttons over as its own.
        for (auto* b : m_pWidget->findChildren<ks::Button*>())
            ks::ApplyVisualManagerLook(b);
    }
    return TRUE;
}

// ---- CBCGPButton ----

void CBCGPButton::SetImage(HICON hIcon, BOOL, HICON, HICON, BOOL)
{
    m_hIcon = hIcon;
    // The handle is stored even when the widget is not a Qt button, so BM_SETIMAGE can still
    // return it later.
    if (auto* b = qobject_cast<QAbstractButton*>(m_pWidget)) {
        b->setIcon(hIcon ? hIcon->icon() : QIcon());
        // The icon is drawn at its pixmap's own size; a null handle clears the icon and keeps the
        // previous size.
        if (hIcon)
            b->setIconSize(hIcon->pixmap.size());
    }
}

void CBCGPButton::SetTooltip(LPCTSTR lpszToolTipText)
{
    if (m_pWidget)
        m_pWidget->setToolTip(lpszToolTipText ? QString::fromUtf16(lpszToolTipText) : QString());
}

LRESULT CBCGPButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Icon images go through SetImage so the Qt button stays in step, and the old handle is
    // returned as the message result. Other image types go to the base class.
    if (message == BM_SETIMAGE && wParam == IMAGE_ICON) {
        HICON old = m_hIcon;
        SetImage(reinterpret_cast<HICON>(lParam), FALSE);
        return reinterpret_cast<LRESULT>(old);
    }
    return CButton::WindowProc(message, wParam, lParam);
}

void CBCGPButton::PreSubclassWindow()
{
    // The style comes from the owning dialog only: the widget's top-level window must be a
    // `ks::Dialog` whose owner is a CBCGPDialog with the style on. The flag is never turned off
    // here.
    auto* dlg = m_pWidget ? dynamic_cast<ks::Dialog*>(m_pWidget->window()) : nullptr;
    auto* kit = dlg ? dynamic_cast<CBCGPDialog*>(dlg->owner()) : nullptr;
    if (kit && kit->IsVisualManagerStyle())
        m_bVisualManagerStyle = TRUE;
}

void CBCGPButton::OnDialogReady()
{
    if (m_bVisualManagerStyle)
        ks::ApplyVisualManagerLook(m_pWidget);
}

// ---- CBCGPURLLinkButton ----

void CBCGPURLLinkButton::SetMultilineText(BOOL bSet)
{
    m_bMultilineText = bSet;
    if (auto* b = dynamic_cast<ks::Button*>(m_pWidget)) {
        b->multiLine = bSet != FALSE;
        b->update();
    }
}

void CBCGPURLLinkButton::PreSubclassWindow()
{
    auto* b = dynamic_cast<ks::Button*>(m_pWidget);
    if (!b)
        return;
    b->link = true;
    b->multiLine = m_bMultilineText != FALSE;
    b->setFlat(true);
    b->setStyleSheet(QString());
    b->setAttribute(Qt::WA_TranslucentBackground);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(QString());
    // Enter on the focused link opens the same target as a click.
    b->onLinkKeyClick = [this] { OpenTarget(); };
}

void CBCGPURLLinkButton::OnDialogReady()
{
    // Set straight on the member during initialisation; picked up before the dialog shows.
    if (auto* b = dynamic_cast<ks::Button*>(m_pWidget))
        b->multiLine = m_bMultilineText != FALSE;
}

BOOL CBCGPURLLinkButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT*)
{
    // Returning TRUE marks the click as handled, so the dialog does not see it.
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    OpenTarget();
    return TRUE;
}

void CBCGPURLLinkButton::OpenTarget()
{
    // A missing or disabled widget opens nothing.
    if (!m_pWidget || !m_pWidget->isEnabled())
        return;
    CString text;
    GetWindowText(text);
    // With prefix P, no URL and caption T, the target is P followed by T.
    const CString target = m_strPrefix + (m_strURL.IsEmpty() ? text : m_strURL);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ::ShellExecuteW(nullptr, nullptr, target, nullptr, nullptr, SW_HIDE);
    QGuiApplication::restoreOverrideCursor();
    m_pWidget->update();
}
