#include "GeneratingReport.h"

IMPLEMENT_DYNAMIC(CGeneratingReport, CBCGPDialog)

BEGIN_MESSAGE_MAP(CGeneratingReport, CBCGPDialog)
    ON_BN_CLICKED(IDOK, &CGeneratingReport::OnBnClickedOk)
END_MESSAGE_MAP()

CGeneratingReport::CGeneratingReport() : CBCGPDialog(IDD_GENERATING_REPORT, nullptr)
{
    // Only recorded here: the background and the message take the kit's colours when it opens.
    EnableVisualManagerStyle(TRUE, FALSE);
}

CGeneratingReport::~CGeneratingReport() = default;

void CGeneratingReport::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_SAVED_PATH, m_lnkFilePath);
}

BOOL CGeneratingReport::OnInitDialog()
{
    // The class library's own initialisation: the message and OK stay standard controls.
    CDialog::OnInitDialog();

    m_lnkFilePath.SetMultilineText(TRUE);
    m_lnkFilePath.ModifyStyle(0, BS_LEFT);
    // Without a URL of its own the link opens what it shows: the saved file.
    m_lnkFilePath.SetWindowText(m_strFilePath);

    if (m_strFileType == u"HTML") {
        SetDlgItemText(IDC_SAVED_MESSAGE, u"HTML file has been saved at following location. \r\n");
        GetDlgItem(IDC_SAVED_MESSAGE)->ShowWindow(SW_SHOWNORMAL);
    }
    if (m_strFileType == u"CSV") {
        SetDlgItemText(IDC_SAVED_MESSAGE, u"CSV file has been saved at following location. \r\n");
        GetDlgItem(IDC_SAVED_MESSAGE)->ShowWindow(SW_SHOWNORMAL);
    }
    return TRUE;
}

void CGeneratingReport::OnBnClickedOk() { CDialog::OnOK(); }
