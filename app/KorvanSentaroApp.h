#pragma once

#include "DirectoryConnection.h"
#include "mfc/winapp.h"

// The application object: runs the sign-in dialog, applies the Enter/Escape rule, routes help,
// and holds the directory connection and the current-report-grid slot.
class CKorvanSentaroApp : public CWinApp, public CSentaroAppState {
public:
    CKorvanSentaroApp() = default;

    BOOL InitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    DECLARE_MESSAGE_MAP()
};
