#pragma once

#include "bcg/bcgcbpro.h"
#include "mfc/afxwin.h"
#include "resource.h"

// The saved-location dialog: which kind of report was saved, and its path as a link that opens
// the file. The report window sets the path and the type before each run.
class CGeneratingReport : public CBCGPDialog {
    DECLARE_DYNAMIC(CGeneratingReport)
public:
    CGeneratingReport();
    ~CGeneratingReport() override;

    CString m_strFileType;
    CString m_strFilePath;
    CBCGPURLLinkButton m_lnkFilePath;

    afx_msg void OnBnClickedOk();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
