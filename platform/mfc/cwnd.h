// The class library's window object: a CWnd wraps one QWidget. Messages reach a window through
// WindowProc, which looks up the message map and falls back to the layer's default handling.
#pragma once

#include <memory>
#include <vector>

#include "winui/winuser.h"
#include "afx.h"
#include "cstring.h"

class QWidget;
class CFont;
class CWnd;

// A window's menu; the layer shows the system menu itself as a popup.
class CMenu {
public:
    struct Item {
        UINT nFlags;
        UINT nID;
        CString text;
    };

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    UINT GetMenuItemCount() const { return static_cast<UINT>(m_items.size()); }
    // The command id at that position; 0 for a separator, -1 outside the menu.
    UINT GetMenuItemID(int nPos) const;
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The Qt widget behind this window, or null before it is created / after it is destroyed.
    QWidget* widget() const { return m_pWidget; }
    HWND GetSafeHwnd() const { return reinterpret_cast<HWND>(m_pWidget); }
    operator HWND() const { return GetSafeHwnd(); }

    // The permanent object attached to a window, or a temporary one that lives as long as the window.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    static CWnd* FromWidget(QWidget* w) { return FromHandle(reinterpret_cast<HWND>(w)); }

    // Attaches this object to an existing window (DDX_Control does this for dialog controls).
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Controls.
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;
    CWnd* GetParent() const;

    // Text, visibility, state.
    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();

    // Styles live with the window; ModifyStyle changes them as SetWindowLong would.
    DWORD GetStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);

    // Geometry: window rectangles in screen coordinates, client rectangles from 0, 0.
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);

    // Icons and fonts.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    CFont* GetFont() const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);

    // The system menu: Close plus what the program appends; bRevert drops the appended items.
    CMenu* GetSystemMenu(BOOL bRevert);
    // Shows the system menu as a popup at the window's top-left corner; its commands arrive as
    // WM_SYSCOMMAND, as on Windows.
    void ShowSystemMenu();

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Runs the window's pre-translation chain from the target window up to its top-level window.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

    // Default handlers, reached when a map names them or a derived handler calls the base.
    afx_msg void OnPaint();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

protected:
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // A control's chance to handle its own notification before its parent sees it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being processed.
    LRESULT Default();
    // Called once the object is attached to its window.
    virtual void PreSubclassWindow() {}
    // Called for each attached control once its dialog has initialised, before it shows.
    virtual void OnDialogReady() {}
    // Attaches a window created by the layer (a dialog, or a control made with Create).
    void AttachWidget(QWidget* w, int nID = 0);
    void DetachWidget();

    QWidget* m_pWidget = nullptr;

private:
    friend class CDialog;
    struct CurrentMsg {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    } m_currentMsg;
    std::unique_ptr<CMenu> m_pSysMenu;
    HICON m_hIcons[2] = {nullptr, nullptr};
};

CWnd* AfxGetMainWnd();
