/*
 * Runs the about dialog. The constructor loads the main icon and a white brush, data exchange
 * binds the controls, and OnInitDialog boldens the labels, themes the three buttons and points the
 * links at the maker's site and mail addresses. Every control-colour request gets that one brush,
 * and the two page buttons hand an address to the shell.
 */
#include "AboutDlg.h"
#include "MinimisedIcon.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CBCGPDialog)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_SOFTWARE_HOMEPAGE, &CAboutDlg::OnSoftwareHomepage)
    ON_BN_CLICKED(IDC_ABOUT_OK, &CBCGPDialog::OnOK)
    ON_BN_CLICKED(IDC_OTHER_PRODUCTS, &CAboutDlg::OnOtherProducts)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CBCGPDialog(IDD_ABOUTBOX, nullptr)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    m_brBackground.CreateSolidBrush(RGB(255, 255, 255));
}

CAboutDlg::~CAboutDlg()
{
    m_brBackground.DeleteObject();
    m_fontVersion.DeleteObject();
    m_fontSalesLabel.DeleteObject();
    m_fontSupportLabel.DeleteObject();
    m_fontSiteLabel.DeleteObject();
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_ABOUT_SITE_LINK, m_lnkSite);
    DDX_Control(pDX, IDC_SALES_LINK, m_lnkSales);
    DDX_Control(pDX, IDC_SUPPORT_LINK, m_lnkSupport);
    DDX_Control(pDX, IDC_VERSION, m_stcVersion);
    DDX_Control(pDX, IDC_SITE_LABEL, m_stcSiteLabel);
    DDX_Control(pDX, IDC_SALES_LABEL, m_stcSalesLabel);
    DDX_Control(pDX, IDC_SUPPORT_LABEL, m_stcSupportLabel);
    DDX_Control(pDX, IDC_ABOUT_OK, m_btnOK);
    DDX_Control(pDX, IDC_OTHER_PRODUCTS, m_btnOtherProducts);
    DDX_Control(pDX, IDC_SOFTWARE_HOMEPAGE, m_btnSoftwareHomepage);
}

void CAboutDlg::SetFontWeight(CStatic& stc, CFont& font, LONG lWeight)
{
    // Starts from the font the static already has, so only the weight changes; if it has no font
    // or its font can't be read, the static is left alone and `font` stays empty.
    auto hFont = reinterpret_cast<HFONT>(stc.SendMessage(WM_GETFONT));
    LOGFONTW lf{};
    if (!hFont || GetObjectW(hFont, sizeof(lf), &lf) == 0)
        return;
    lf.lfWeight = lWeight;
    // If CreateFontIndirectW fails, the null handle makes Attach fail and the static keeps its old
    // font.
    if (!font.Attach(CreateFontIndirectW(&lf)))
        return;
    // FALSE means no redraw, because OnInitDialog calls this before the dialog is shown.
    stc.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(font)), FALSE);
}

BOOL CAboutDlg::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    SetFontWeight(m_stcVersion, m_fontVersion, FW_BOLD);
    SetFontWeight(m_stcSalesLabel, m_fontSalesLabel, FW_BOLD);
    SetFontWeight(m_stcSupportLabel, m_fontSupportLabel, FW_BOLD);
    SetFontWeight(m_stcSiteLabel, m_fontSiteLabel, FW_EXTRABOLD);

    // The dialog itself keeps plain statics; only these buttons take the theme.
    m_btnSoftwareHomepage.m_bVisualManagerStyle = TRUE;
    m_btnOtherProducts.m_bVisualManagerStyle = TRUE;
    m_btnOK.m_bVisualManagerStyle = TRUE;

    m_lnkSite.SetURL(KS_MAKER_SITE_HOST);
    // With the prefix in front of the address, the sales and support links open a mail client
    // instead of a web page; the site link has no prefix.
    m_lnkSales.SetURLPrefix(u"mailto:");
    m_lnkSales.SetURL(KS_MAKER_SALES_MAIL);
    m_lnkSupport.SetURLPrefix(u"mailto:");
    m_lnkSupport.SetURL(KS_MAKER_SUPPORT_MAIL);

    return TRUE;
}

HBRUSH CAboutDlg::OnCtlColor(CDC*, CWnd*, UINT)
{
    // White like the picture's body, under every static and the dialog itself.
    return m_brBackground;
}

void CAboutDlg::OnPaint()
{
    // Normal dialog painting runs only when the helper reports that it drew nothing.
    if (!PaintIconWhileMinimised(*this, m_hIcon))
        CBCGPDialog::OnPaint();
}

void CAboutDlg::OnSoftwareHomepage()
{
    // The shell picks the program that opens the page; nothing here waits for it or reads its
    // result.
    ShellExecuteW(nullptr, u"open", KS_MAKER_HOME_PAGE, nullptr, nullptr, SW_SHOWNORMAL);
}

void CAboutDlg::OnOtherProducts()
{
    ShellExecuteW(nullptr, u"open", KS_MAKER_PRODUCTS_PAGE, nullptr, nullptr, SW_SHOWNORMAL);
}
