// The standard controls the dialogs bind: statics, buttons, edits and the list view.
#pragma once

#include "cwnd.h"

class CStatic : public CWnd {
public:
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    HICON SetIcon(HICON hIcon);
};

class CButton : public CWnd {
public:
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
};

class CEdit : public CWnd {
public:
    void SetSel(int nStartChar, int nEndChar);
};

// Only ever a placeholder here: it gives its rectangle to another control.
class CListCtrl : public CWnd {
};
