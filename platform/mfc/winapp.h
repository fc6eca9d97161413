// The application object, the modal message pump's pre-translation, message boxes and help.
#pragma once

#include <functional>

#include "cwnd.h"

class CWinThread : public CCmdTarget {
public:
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();
    // Offered every key press aimed at the program's own dialogs; TRUE discards the message.
    // The default walks the target window's pre-translation chain.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    CWnd* m_pMainWnd = nullptr;
};

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    BOOL InitInstance() override;
    HICON LoadIcon(UINT nIDResource) const;
    virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);
    // Asks the help engine for the help file named after the program.
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);
    afx_msg void OnHelp();

    // The title of the program: the executable's file name without its extension.
    CString m_strAppName;
    const WCHAR* m_pszAppName = nullptr;
    CString m_strHelpFilePath;
    const WCHAR* m_pszHelpFilePath = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
void AfxEnableControlContainer(void* pOccManager = nullptr);

// Start-up: makes the Qt application (once), takes the title from argv[0] and installs the
// keyboard pre-translation. Arguments are otherwise ignored.
BOOL AfxWinInit(int argc, char** argv);
// The framework's main routine: AfxWinInit, then InitInstance, then Run or ExitInstance.
int AfxWinMain(int argc, char** argv);

// Test seam: while a handler is set, AfxMessageBox gives it the text and the type (with its
// icon) and returns its answer instead of showing a box. Null restores real boxes.
using AfxMessageBoxHandler = std::function<int(const CString& text, UINT type)>;
void AfxSetMessageBoxHandler(AfxMessageBoxHandler handler);

// Text of the framework's help failure message.
inline constexpr const WCHAR* AFX_FAILED_TO_LAUNCH_HELP = u"Failed to launch help.";
