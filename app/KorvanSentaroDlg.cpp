/*
 * Runs the sign-in dialog, which is the program's main window. It takes a domain, a user name and
 * a password, and refuses an empty one. It then connects the application's shared directory
 * connection with them and, if that succeeds, shows the report dialog modally. It also adds an
 * about item to the system menu, gives its buttons 16-pixel icons and tips, and keeps Enter and
 * Escape from closing it.
 */
#include "KorvanSentaroDlg.h"

#include "DirectoryConnection.h"
#include "SentaroSearchDlg.h"
#include "ShowAboutDialog.h"
#include "MinimisedIcon.h"

BEGIN_MESSAGE_MAP(CKorvanSentaroDlg, CBCGPDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_GENERATE_REPORT, &CKorvanSentaroDlg::OnGenerateReport)
    ON_BN_CLICKED(IDC_ABOUT, &CKorvanSentaroDlg::OnAbout)
    ON_STN_CLICKED(IDC_BANNER, &CKorvanSentaroDlg::OnBannerClicked)
END_MESSAGE_MAP()

CKorvanSentaroDlg::CKorvanSentaroDlg() : CBCGPDialog(IDD_KORVANSENTARO_DIALOG, nullptr)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    // Built before any other window, so this look is the whole program's.
    CBCGPVisualManager::SetDefaultManager(RUNTIME_CLASS(CBCGPVisualManager2007));
    EnableVisualManagerStyle(TRUE, FALSE);
}

CKorvanSentaroDlg::~CKorvanSentaroDlg() = default;

void CKorvanSentaroDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_DOMAIN, m_strDomain);
    DDX_Text(pDX, IDC_USERNAME, m_strUserName);
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
    DDX_Control(pDX, IDC_BANNER, m_stcBanner);
    DDX_Control(pDX, IDC_DOMAIN_LABEL, m_stcDomainLabel);
    DDX_Control(pDX, IDC_PASSWORD_LABEL, m_stcPasswordLabel);
    DDX_Control(pDX, IDC_USERNAME_LABEL, m_stcUserNameLabel);
    DDX_Control(pDX, IDC_LOGIN_GROUP, m_stcLoginGroup);
    DDX_Control(pDX, IDC_GENERATE_REPORT, m_btnGenerate);
    DDX_Control(pDX, IDCANCEL, m_btnExit);
    DDX_Control(pDX, IDC_SITE_LINK, m_lnkSite);
    DDX_Control(pDX, IDC_ABOUT, m_btnAbout);
}

BOOL CKorvanSentaroDlg::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        // The item is added only when the string resource loads and is not empty; otherwise the
        // system menu is left unchanged.
        if (AfxLoadString(IDS_ABOUTBOX, strAboutMenu) && !strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    auto loadIcon16 = [](UINT id) {
        // With LR_SHARED the system owns these icons, so they are never destroyed here, and
        // loading one again returns the same handle.
        return static_cast<HICON>(LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_SHARED));
    };
    HICON hGenerate = loadIcon16(IDI_GENERATE);
    HICON hExit = loadIcon16(IDI_EXIT);
    HICON hAbout = loadIcon16(IDI_ABOUT);

    m_btnGenerate.SetImage(hGenerate, FALSE);
    m_btnGenerate.SetTooltip(u"Click to generate last logon report.");
    m_btnExit.SetImage(hExit, FALSE);
    m_btnExit.SetTooltip(u"Exit");
    m_btnAbout.SetTooltip(u"About");
    m_btnAbout.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hAbout));

    return TRUE;
}

BOOL CKorvanSentaroDlg::PreTranslateMessage(MSG* pMsg)
{
    // Swallowing these keys keeps the dialog open while the user types; it closes through the Exit
    // button (IDCANCEL) or the window frame instead.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CBCGPDialog::PreTranslateMessage(pMsg);
}

void CKorvanSentaroDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // Windows uses the low four bits of system command IDs itself, so they are masked off first;
    // IDM_ABOUTBOX must have those bits clear to match.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
        ShowAboutDialog();
    else
        CBCGPDialog::OnSysCommand(nID, lParam);
}

void CKorvanSentaroDlg::OnAbout() { ShowAboutDialog(); }

void CKorvanSentaroDlg::OnPaint()
{
    if (!PaintIconWhileMinimised(*this, m_hIcon))
        CBCGPDialog::OnPaint();
}

HCURSOR CKorvanSentaroDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CKorvanSentaroDlg::OnBannerClicked()
{
    ShellExecuteW(nullptr, u"open", KS_PRODUCT_PAGE, nullptr, nullptr, SW_SHOWNORMAL);
}

void CKorvanSentaroDlg::OnGenerateReport()
{
    // Without this step the checks would see the strings from the last exchange, not what is typed
    // now.
    UpdateData(TRUE);

    // The checks run in field order and stop at the first empty field, so each click shows at most
    // one message.
    if (m_strDomain == u"") {
        AfxMessageBox(u" Please enter Domain Name or IP address.", 0, 0);
        return;
    }
    if (m_strUserName == u"") {
        AfxMessageBox(u"Please enter User Name.", 0, 0);
        return;
    }
    if (m_strPassword == u"") {
        AfxMessageBox(u"Please enter the Password.", 0, 0);
        return;
    }

    CSentaroSearchDlg dlgReport;
    CDirectoryConnection& directory = CSentaroAppState::Get()->m_directory;
    // Any HRESULT other than zero counts as failure, including success codes other than S_OK.
    const HRESULT hr = directory.ConnectDirectory(m_strDomain, m_strUserName, m_strPassword);
    if (hr != 0) {
        AfxMessageBox(u"Report generation failed, please check login details.", 0, 0);
        return;
    }
    // This blocks until the report dialog closes; afterwards the sign-in dialog stays open for
    // another run.
    dlgReport.DoModal();
}
