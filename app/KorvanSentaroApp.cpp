#include "KorvanSentaroApp.h"

#include "KorvanSentaroDlg.h"
#include "bcg/bcgcbpro.h"

BEGIN_MESSAGE_MAP(CKorvanSentaroApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CKorvanSentaroApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();

    CKorvanSentaroDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    BCGCBProCleanUp();
    // No message loop after the sign-in dialog: the program ends.
    return FALSE;
}

BOOL CKorvanSentaroApp::PreTranslateMessage(MSG* pMsg)
{
    // Enter and Escape never close a dialog or press its default button.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CWinApp::PreTranslateMessage(pMsg);
}
