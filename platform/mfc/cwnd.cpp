/*
 * Maps each QWidget to a CWnd and routes window messages through the class library's message maps.
 * A CWnd that calls AttachWidget or SubclassWindow becomes the permanent object for its widget and
 * is recorded in a table. FromHandle falls back to one temporary object per widget. Both kinds
 * lose the widget when its destroyed signal fires, and a temporary is deleted at that point.
 * SendMessage runs WindowProc, which tries OnWndMsg (WM_COMMAND through OnCommand, other messages
 * through the message map) and otherwise DefWindowProc, where the Qt side of icons, fonts, images
 * and system commands lives. The remaining methods map state, text and geometry calls onto the
 * widget, and most of them return 0, FALSE or null when no widget is attached.
 */
#include "cwnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <unordered_map>

#include "winui/handles_p.h"
#include "dialog_p.h"
#include "gdi.h"

namespace {
// Windows that have a permanent object, and temporary objects for the others.
QHash<QWidget*, CWnd*>& Attached()
{
    // One static table, built on first use; an entry exists only while its widget lives and its
    // object stays attached.
    static QHash<QWidget*, CWnd*> map;
    return map;
}
// Owns the temporary objects, one per widget, each deleted when its widget is destroyed.
std::unordered_map<QWidget*, std::unique_ptr<CWnd>>& Temporaries()
{
    static std::unordered_map<QWidget*, std::unique_ptr<CWnd>> map;
    return map;
}
// In this layer an HWND is the QWidget pointer itself, so a null HWND is a null widget.
QWidget* ToWidget(HWND h) { return reinterpret_cast<QWidget*>(h); }
} // namespace

// ---- CCmdTarget ----

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The base map holds only the terminating entry, whose pfn is null, and has no base, so every
    // lookup ends here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const
{
    // Walks the derived map first and then each base map, so an entry in a derived class hides a
    // matching entry in its base.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
            if (e->nMessage == nMessage && e->nCode == nCode && e->nID == nID)
                return e;
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode)
{
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!e)
        return FALSE;
    e->pfn(this, 0, 0);
    return TRUE;
}

// ---- CMenu ----

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    // A separator keeps id 0 and empty text whatever the caller passed, and GetMenuItemID reports
    // that 0.
    Item item{nFlags, (nFlags & MF_SEPARATOR) ? 0u : static_cast<UINT>(nIDNewItem),
              (nFlags & MF_SEPARATOR) ? CString() : CString(lpszNewItem)};
    m_items.push_back(item);
    return TRUE;
}

UINT CMenu::GetMenuItemID(int nPos) const
{
    if (nPos < 0 || nPos >= int(m_items.size()))
        return static_cast<UINT>(-1);
    return m_items[nPos].nID;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // By position, i is compared with nIDItem; by command, separators never match, so their id
        // 0 cannot find one.
        bool match = (nFlags & MF_BYPOSITION) ? i == nIDItem : m_items[i].nID == nIDItem && !(m_items[i].nFlags & MF_SEPARATOR);
        if (match) {
            rString = m_items[i].text;
            return rString.GetLength();
        }
    }
    rString.Empty();
    return 0;
}

// ---- CWnd: attachment ----

CWnd::~CWnd() { DetachWidget(); }

void CWnd::AttachWidget(QWidget* w, int nID)
{
    m_pWidget = w;
    if (!w)
        return;
    if (nID)
        w->setProperty(ks::kIdProperty, nID);
    Attached().insert(w, this);
    // Captures the widget, not this: on destruction it clears the pointer of whichever object is
    // in the table at that moment, then removes the entry.
    QObject::connect(w, &QObject::destroyed, [w] {
        auto& map = Attached();
        auto it = map.find(w);
        if (it != map.end()) {
            it.value()->m_pWidget = nullptr;
            map.erase(it);
        }
    });
}

void CWnd::DetachWidget()
{
    if (m_pWidget) {
        auto& map = Attached();
        auto it = map.find(m_pWidget);
        // Erases only an entry that points at this object, so detaching never removes another
        // object attached to the same widget later.
        if (it != map.end() && it.value() == this)
            map.erase(it);
    }
    m_pWidget = nullptr;
    m_pSysMenu.reset();
    m_hIcons[0] = m_hIcons[1] = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    return Attached().value(ToWidget(hWnd), nullptr);
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    QWidget* w = ToWidget(hWnd);
    if (!w)
        return nullptr;
    // A permanent object wins; only a widget without one gets a temporary, which is created once
    // and returned again on each later call.
    if (CWnd* p = FromHandlePermanent(hWnd))
        return p;
    auto& temps = Temporaries();
    auto it = temps.find(w);
    if (it != temps.end())
        return it->second.get();
    auto temp = std::make_unique<CWnd>();
    temp->m_pWidget = w;
    CWnd* raw = temp.get();
    temps.emplace(w, std::move(temp));
    QObject::connect(w, &QObject::destroyed, [w] {
        auto& map = Temporaries();
        auto found = map.find(w);
        if (found != map.end()) {
            found->second->m_pWidget = nullptr;
            map.erase(found);
        }
    });
    return raw;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (m_pWidget || !hWnd)
        return FALSE;
    AttachWidget(ToWidget(hWnd));
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    if (!pParent || !pParent->m_pWidget)
        return FALSE;
    // The search covers the parent's whole widget tree, not only its direct children.
    QWidget* w = ks::FindControl(pParent->m_pWidget, static_cast<int>(nID));
    return w ? SubclassWindow(reinterpret_cast<HWND>(w)) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // The handle is read before DetachWidget clears it, so the caller gets back the window that
    // was attached.
    HWND h = GetSafeHwnd();
    DetachWidget();
    return h;
}

// ---- CWnd: controls and state ----

CWnd* CWnd::GetDlgItem(int nID) const
{
    if (!m_pWidget)
        return nullptr;
    QWidget* w = ks::FindControl(m_pWidget, nID);
    return w ? FromWidget(w) : nullptr;
}

int CWnd::GetDlgCtrlID() const { return m_pWidget ? ks::ControlId(m_pWidget) : 0; }

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString)
{
    if (CWnd* p = GetDlgItem(nID))
        p->SetWindowText(lpszString);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    // Cleared first, so a missing control gives an empty string and a return of 0.
    rString.Empty();
    if (CWnd* p = GetDlgItem(nID))
        p->GetWindowText(rString);
    return rString.GetLength();
}

CWnd* CWnd::GetParent() const
{
    return m_pWidget && m_pWidget->parentWidget() ? FromWidget(m_pWidget->parentWidget()) : nullptr;
}

void CWnd::SetWindowText(LPCTSTR lpszString)
{
    if (m_pWidget)
        ks::SetControlText(m_pWidget, lpszString ? QString::fromUtf16(lpszString) : QString());
}

void CWnd::GetWindowText(CString& rString) const
{
    rString = m_pWidget ? CString(ks::ControlText(m_pWidget)) : CString();
}

int CWnd::GetWindowTextLength() const { return m_pWidget ? int(ks::ControlText(m_pWidget).size()) : 0; }

BOOL CWnd::ShowWindow(int nCmdShow)
{
    if (!m_pWidget)
        return FALSE;
    // The earlier state is the widget's own hidden flag, not whether an ancestor shows it.
    BOOL wasVisible = !m_pWidget->isHidden();
    switch (nCmdShow) {
    case SW_HIDE:
        m_pWidget->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        m_pWidget->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        m_pWidget->showMaximized();
        break;
    default:
        // SW_RESTORE, or any show command on a minimised top-level window, brings the window back
        // to normal size; other commands just show it.
        if (m_pWidget->isWindow() && (m_pWidget->isMinimized() || nCmdShow == SW_RESTORE))
            m_pWidget->showNormal();
        else
            m_pWidget->show();
        break;
    }
    return wasVisible;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    if (!m_pWidget)
        return FALSE;
    // Returns nonzero when the window was disabled before the change.
    BOOL wasDisabled = !m_pWidget->isEnabled();
    m_pWidget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowVisible() const { return m_pWidget && m_pWidget->isVisible(); }
BOOL CWnd::IsWindowEnabled() const { return m_pWidget && m_pWidget->isEnabled(); }
BOOL CWnd::IsIconic() const { return m_pWidget && m_pWidget->isWindow() && m_pWidget->isMinimized(); }

CWnd* CWnd::SetFocus()
{
    CWnd* old = GetFocus();
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetFocus()
{
    QWidget* w = QApplication::focusWidget();
    return w ? FromWidget(w) : nullptr;
}

void CWnd::Invalidate(BOOL)
{
    if (m_pWidget)
        m_pWidget->update();
}

void CWnd::UpdateWindow()
{
    if (m_pWidget && m_pWidget->isVisible())
        m_pWidget->repaint();
}

DWORD CWnd::GetStyle() const { return m_pWidget ? ks::ControlStyle(m_pWidget) : 0; }

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT)
{
    if (!m_pWidget)
        return FALSE;
    DWORD old = GetStyle();
    // Example: old 0x6, dwRemove 0x2 and dwAdd 0x1 give 0x5; when nothing changes, the property is
    // left alone and FALSE is returned.
    DWORD now = (old & ~dwRemove) | dwAdd;
    if (now == old)
        return FALSE;
    m_pWidget->setProperty(ks::kStyleProperty, static_cast<uint>(now));
    m_pWidget->update();
    return TRUE;
}

// ---- CWnd: geometry ----

void CWnd::GetWindowRect(LPRECT r) const
{
    if (!r)
        return;
    *r = RECT{0, 0, 0, 0};
    if (!m_pWidget)
        return;
    // A top-level window reports its frame including decorations; a child reports its own area
    // mapped to screen coordinates.
    QRect g = m_pWidget->isWindow() ? m_pWidget->frameGeometry()
                                    : QRect(m_pWidget->mapToGlobal(QPoint(0, 0)), m_pWidget->size());
    *r = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void CWnd::GetClientRect(LPRECT r) const
{
    if (r)
        *r = m_pWidget ? RECT{0, 0, m_pWidget->width(), m_pWidget->height()} : RECT{0, 0, 0, 0};
}

void CWnd::ScreenToClient(LPRECT r) const
{
    if (!r || !m_pWidget)
        return;
    // Subtracts the screen position of the client origin; ClientToScreen below adds the same
    // offset back.
    QPoint o = m_pWidget->mapToGlobal(QPoint(0, 0));
    r->left -= o.x();
    r->right -= o.x();
    r->top -= o.y();
    r->bottom -= o.y();
}

void CWnd::ScreenToClient(LPPOINT p) const
{
    if (!p || !m_pWidget)
        return;
    QPoint o = m_pWidget->mapToGlobal(QPoint(0, 0));
    p->x -= o.x();
    p->y -= o.y();
}

void CWnd::ClientToScreen(LPRECT r) const
{
    if (!r || !m_pWidget)
        return;
    QPoint o = m_pWidget->mapToGlobal(QPoint(0, 0));
    r->left += o.x();
    r->right += o.x();
    r->top += o.y();
    r->bottom += o.y();
}

void CWnd::ClientToScreen(LPPOINT p) const
{
    if (!p || !m_pWidget)
        return;
    QPoint o = m_pWidget->mapToGlobal(QPoint(0, 0));
    p->x += o.x();
    p->y += o.y();
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL)
{
    if (m_pWidget)
        m_pWidget->setGeometry(x, y, nWidth, nHeight);
}

void CWnd::MoveWindow(LPCRECT r, BOOL bRepaint)
{
    // Turns right and bottom into width and height: {10, 20, 110, 70} moves to 10, 20 with a size
    // of 100 by 50.
    if (r)
        MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, bRepaint);
}

// ---- CWnd: icons, fonts, system menu ----

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    // Goes through SendMessage so that a map entry for WM_SETICON can intercept it; DefWindowProc
    // stores the icon and returns the previous one.
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const { return m_hIcons[bBigIcon ? 1 : 0]; }

CFont* CWnd::GetFont() const
{
    return m_pWidget ? CFont::FromHandle(ks::SharedFontHandle(m_pWidget->font())) : nullptr;
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw)
{
    if (pFont)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(*pFont)), bRedraw);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert)
{
    // Only a top-level window with WS_SYSMENU in its style has a system menu.
    if (!m_pWidget || !m_pWidget->isWindow() || !(GetStyle() & WS_SYSMENU))
        return nullptr;
    if (bRevert) {
        m_pSysMenu.reset();
        return nullptr;
    }
    if (!m_pSysMenu) {
        m_pSysMenu = std::make_unique<CMenu>();
        // Built on first use with a single Close item; after a revert it is rebuilt the same way
        // on the next call.
        m_pSysMenu->AppendMenu(MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
    }
    return m_pSysMenu.get();
}

void CWnd::ShowSystemMenu()
{
    CMenu* menu = GetSystemMenu(FALSE);
    if (!menu)
        return;
    auto* popup = new QMenu(m_pWidget);
    // The popup deletes itself when closed, and as a child of the window it goes with the window
    // at the latest.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("ksSystemMenu"));
    for (const CMenu::Item& item : menu->Items()) {
        if (item.nFlags & MF_SEPARATOR) {
            popup->addSeparator();
            continue;
        }
        QAction* a = popup->addAction(item.text.qt());
        a->setData(item.nID);
        a->setEnabled(!(item.nFlags & (MF_GRAYED | MF_DISABLED)));
    }
    QWidget* owner = m_pWidget;
    // Using the owner widget as context drops the connection if the window goes while the menu is
    // open.
    QObject::connect(popup, &QMenu::triggered, owner, [this, owner](QAction* a) {
        const UINT id = a->data().toUInt();
        // The command runs once the menu has gone, as a posted WM_SYSCOMMAND does.
        QMetaObject::invokeMethod(owner, [this, id] { SendMessage(WM_SYSCOMMAND, id, 0); }, Qt::QueuedConnection);
    });
    popup->popup(m_pWidget->mapToGlobal(QPoint(0, 0)));
}

// ---- CWnd: messages ----

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Saves and restores the current message so that a nested SendMessage from a handler leaves
    // Default() working on the outer message.
    CurrentMsg saved = m_currentMsg;
    m_currentMsg = CurrentMsg{message, wParam, lParam};
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    m_currentMsg = saved;
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    if (!e)
        return FALSE;
    LRESULT r = e->pfn(this, wParam, lParam);
    if (pResult)
        *pResult = r;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // lParam carries the sending control's handle, so a control with a permanent object can handle
    // its own notification first.
    if (lParam) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        if (child && child != this && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
            return TRUE;
    }
    // Example: wParam MAKEWPARAM(1, BN_CLICKED) looks up command id 1 with the clicked code.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

// Replays the message that WindowProc is processing through DefWindowProc, skipping the message
// map.
LRESULT CWnd::Default() { return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pWidget)
        return 0;
    switch (message) {
    case WM_SETICON: {
        // Slot 1 holds the big icon and slot 0 the small one; the window icon is rebuilt from
        // whichever of the two are set.
        const int idx = wParam == ICON_BIG ? 1 : 0;
        HICON old = m_hIcons[idx];
        m_hIcons[idx] = reinterpret_cast<HICON>(lParam);
        QIcon icon;
        for (HICON h : m_hIcons)
            if (h)
                icon.addPixmap(h->pixmap);
        m_pWidget->setWindowIcon(icon);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(ks::SharedFontHandle(m_pWidget->font()));
    case WM_SETFONT:
        if (auto* f = reinterpret_cast<HFONT>(wParam))
            m_pWidget->setFont(f->font);
        if (lParam)
            m_pWidget->update();
        return 0;
    case WM_ICONERASEBKGND:
        // Fills the window's area with its palette background when the HDC has a painter, and
        // returns 1 either way.
        if (auto* dc = reinterpret_cast<HDC>(wParam); dc && dc->painter)
            dc->painter->fillRect(m_pWidget->rect(), m_pWidget->palette().window());
        return 1;
    case BM_SETIMAGE: {
        if (wParam != IMAGE_ICON)
            return 0;
        // The image handle is kept in a widget property, so BM_GETIMAGE can return it and this
        // call can return the old one.
        HICON old = reinterpret_cast<HICON>(m_pWidget->property("ksImage").value<quintptr>());
        HICON icon = reinterpret_cast<HICON>(lParam);
        m_pWidget->setProperty("ksImage", QVariant::fromValue(reinterpret_cast<quintptr>(icon)));
        if (auto* b = qobject_cast<QAbstractButton*>(m_pWidget)) {
            b->setIcon(icon ? icon->icon() : QIcon());
            if (icon)
                b->setIconSize(icon->pixmap.size());
        } else if (auto* l = qobject_cast<QLabel*>(m_pWidget)) {
            l->setPixmap(icon ? icon->pixmap : QPixmap());
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return static_cast<LRESULT>(m_pWidget->property("ksImage").value<quintptr>());
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off, so SC_CLOSE | 3 still closes.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return SendMessage(WM_CLOSE);
        case SC_MINIMIZE:
            m_pWidget->showMinimized();
            return 0;
        case SC_RESTORE:
            m_pWidget->showNormal();
            return 0;
        default:
            return 0;
        }
    case WM_HELP:
        // F1: the main window receives ID_HELP and routes it to the application.
        if (CWnd* main = AfxGetMainWnd())
            main->SendMessage(WM_COMMAND, ID_HELP, 0);
        return 1;
    default:
        return 0;
    }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    // Starts at the message's target and climbs the parents, asking each permanent object in turn;
    // the first one that handles the message ends the walk.
    for (QWidget* w = ToWidget(pMsg->hwnd); w; w = w->parentWidget()) {
        if (CWnd* p = FromHandlePermanent(reinterpret_cast<HWND>(w)); p && p->PreTranslateMessage(pMsg))
            return TRUE;
        // Checked after asking w, so hWndStop and the top-level window still get their turn before
        // the walk stops.
        if (reinterpret_cast<HWND>(w) == hWndStop || w->isWindow())
            break;
    }
    return FALSE;
}

void CWnd::OnPaint() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
