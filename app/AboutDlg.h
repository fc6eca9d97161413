#pragma once

#include "bcg/bcgcbpro.h"
#include "mfc/afxwin.h"
#include "resource.h"

// The about dialog: version, the maker's notice, links and pages, over the product's picture.
class CAboutDlg : public CBCGPDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    HICON m_hIcon;
    CBrush m_brBackground;
    CBCGPURLLinkButton m_lnkSite;
    CBCGPURLLinkButton m_lnkSales;
    CBCGPURLLinkButton m_lnkSupport;
    CStatic m_stcVersion;
    CStatic m_stcSiteLabel;
    CStatic m_stcSalesLabel;
    CStatic m_stcSupportLabel;
    CBCGPButton m_btnOK;
    CBCGPButton m_btnOtherProducts;
    CBCGPButton m_btnSoftwareHomepage;

    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnSoftwareHomepage();
    afx_msg void OnOtherProducts();
    afx_msg void OnPaint();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()

private:
    // Gives the static a copy of its current font at that weight; the font is kept in `font`.
    static void SetFontWeight(CStatic& stc, CFont& font, LONG lWeight);

    // The bold label fonts outlive the controls that show them.
    CFont m_fontVersion;
    CFont m_fontSalesLabel;
    CFont m_fontSupportLabel;
    CFont m_fontSiteLabel;
};
