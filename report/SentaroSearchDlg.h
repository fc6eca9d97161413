#pragma once

#include "GeneratingReport.h"
#include "GridCtrlEx1.h"
#include "bcg/bcgcbpro.h"
#include "mfc/afxwin.h"
#include "mfc/stdiofile.h"
#include "resource.h"

// The report window: the last-logon grid over a hidden placeholder, with Close, CSV and HTML.
class CSentaroSearchDlg : public CBCGPDialog {
public:
    CSentaroSearchDlg();
    ~CSentaroSearchDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    HICON m_hIcon;
    CListCtrl m_lstPlaceholder;
    CBCGPGridCtrlEx1 m_wndGrid;
    CBCGPButton m_btnClose;
    CBCGPButton m_btnSaveCsv;
    CBCGPButton m_btnSaveHtml;
    CGeneratingReport m_dlgGeneratingReport;

    afx_msg void OnSaveCsv();
    afx_msg void OnSaveHtml();
    afx_msg void OnPaint();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()

private:
    using ReportWriter = void (*)(CStdioFile& file, CBCGPGridCtrl& grid);
    // The export both save buttons run: stamp, folder, file, then the saved-location dialog.
    void SaveReport(const WCHAR* lpszExtension, const WCHAR* lpszFileType, ReportWriter write);
};
