#pragma once

#include "mfc/afxwin.h"

// The dialogs' paint rule while minimised: erase the icon's background and draw the icon centred
// in the client area. Returns false, drawing nothing, when the window is not minimised.
bool PaintIconWhileMinimised(CWnd& wnd, HICON hIcon);
