// Dialogs built from templates, data exchange and the modal run.
#pragma once

#include <cstddef>

#include "cwnd.h"

// One control of a dialog template: id, window class ("Button", "Static", "Edit",
// "SysListView32"), text, styles, and position and size in dialog units. A picture static names
// its bitmap or icon resource in `image`.
struct DLGITEM_DATA {
    int id;
    const WCHAR* cls;
    const WCHAR* text;
    DWORD style;
    int x, y, cx, cy;
    UINT image = 0;
};

// A dialog template as data: the dialog units follow the template font.
struct DLGTEMPLATE_DATA {
    UINT id;
    const WCHAR* caption;
    DWORD style;
    DWORD exStyle;
    int x, y, cx, cy;
    const WCHAR* fontFace;
    int pointSize;
    int weight;
    const DLGITEM_DATA* items;
    std::size_t count;
};

// The program registers its templates and strings once; the layer looks them up by id.
void AfxRegisterDialogTemplate(const DLGTEMPLATE_DATA* pTemplate);
const DLGTEMPLATE_DATA* AfxFindDialogTemplate(UINT nID);
void AfxRegisterString(UINT nID, const WCHAR* text);
// FALSE when the string table has no such string.
BOOL AfxLoadString(UINT nID, CString& rString);

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Copies between the control's text and the string, in the direction of the exchange.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Attaches the object to the control the first time the dialog's window exchanges data.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Builds the window from the template, runs OnInitDialog and the modal loop; the result is
    // what EndDialog was given, or -1 when the window cannot be made.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode) override;

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDHelp;
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Runs after the window and its controls exist, before OnInitDialog.
    virtual void OnDialogWindowCreated() {}

    DECLARE_MESSAGE_MAP()

private:
    int m_nModalResult = -1;
    bool m_bEnded = false;
};
