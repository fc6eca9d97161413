/*
 * Paints a minimised window's icon itself, and callers paint normally when it returns false.
 */
#include "MinimisedIcon.h"

bool PaintIconWhileMinimised(CWnd& wnd, HICON hIcon)
{
    if (!wnd.IsIconic())
        return false;
    CPaintDC dc(&wnd);
    wnd.SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    wnd.GetClientRect(&rect);
    // The +1 rounds an odd margin up: a client 33 wide with a 32-wide icon gives x = (33 - 32 + 1)
    // / 2 = 1.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, hIcon);
    return true;
}
