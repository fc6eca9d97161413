/*
 * Declares the sign-in dialog: the three strings its edit boxes exchange into, the controls it
 * binds so they can be themed, and handlers for painting, the system menu, the report, the about
 * box and the banner.
 */
#pragma once

#include "bcg/bcgcbpro.h"
#include "mfc/afxwin.h"
#include "resource.h"

// The sign-in dialog, the program's main window.
class CKorvanSentaroDlg : public CBCGPDialog {
public:
    CKorvanSentaroDlg();
    ~CKorvanSentaroDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Loaded once in the constructor and used as the window icon, the minimised picture and the
    // drag cursor.
    HICON m_hIcon;
    CString m_strDomain;
    CString m_strUserName;
    CString m_strPassword;
    CStatic m_stcBanner;
    CStatic m_stcDomainLabel;
    CStatic m_stcPasswordLabel;
    CStatic m_stcUserNameLabel;
    CStatic m_stcLoginGroup;
    CBCGPButton m_btnGenerate;
    CBCGPButton m_btnExit;
    CBCGPURLLinkButton m_lnkSite;
    CBCGPButton m_btnAbout;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnGenerateReport();
    afx_msg void OnAbout();
    afx_msg void OnBannerClicked();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
