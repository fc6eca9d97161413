// The class library's window object: a CWnd wraps one QWidget.
// (The dialog framework extends this class; keep these members stable.)
#pragma once

#include "../win/wintypes.h"

class QWidget;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

using HWND = struct HWND__*;

// Window styles used by the templates and Create calls.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The Qt widget behind this window, or null before it is created / after it is destroyed.
    QWidget* widget() const { return m_pWidget; }
    HWND GetSafeHwnd() const { return reinterpret_cast<HWND>(m_pWidget); }
    operator HWND() const { return GetSafeHwnd(); }

protected:
    QWidget* m_pWidget = nullptr;
};
