#include "SentaroSearchDlg.h"

#include <ctime>
#include <optional>

#include "DirectoryConnection.h"
#include "ReportFiles.h"
#include "winui/shell.h"
#include "MinimisedIcon.h"

BEGIN_MESSAGE_MAP(CSentaroSearchDlg, CBCGPDialog)
    ON_BN_CLICKED(IDC_SAVE_CSV, &CSentaroSearchDlg::OnSaveCsv)
    ON_BN_CLICKED(IDC_SAVE_HTML, &CSentaroSearchDlg::OnSaveHtml)
    ON_BN_CLICKED(IDC_CLOSE_REPORT, &CBCGPDialog::OnCancel)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CSentaroSearchDlg::CSentaroSearchDlg() : CBCGPDialog(IDD_SEARCH_DIALOG, nullptr)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CSentaroSearchDlg::~CSentaroSearchDlg() = default;

void CSentaroSearchDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_REPORT_PLACEHOLDER, m_lstPlaceholder);
    DDX_Control(pDX, IDC_CLOSE_REPORT, m_btnClose);
    DDX_Control(pDX, IDC_SAVE_CSV, m_btnSaveCsv);
    DDX_Control(pDX, IDC_SAVE_HTML, m_btnSaveHtml);
}

BOOL CSentaroSearchDlg::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    EnableVisualManagerStyle(TRUE, FALSE);

    // The grid takes the hidden placeholder's place.
    RECT rectGrid;
    m_lstPlaceholder.GetWindowRect(&rectGrid);
    ScreenToClient(&rectGrid);
    m_wndGrid.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, rectGrid, this, IDC_REPORT_GRID);
    SetUpReportGrid(m_wndGrid);

    CSentaroAppState* app = CSentaroAppState::Get();
    app->m_pCurrentReportGrid = &m_wndGrid;
    FillLastLogonGrid(app->m_directory);
    m_wndGrid.AdjustLayout();

    auto loadIcon = [](UINT id, int size) {
        return static_cast<HICON>(LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED));
    };
    HICON hClose = loadIcon(IDI_EXIT, 16);
    HICON hHtml = loadIcon(IDI_SAVE_HTML, 32);
    HICON hCsv = loadIcon(IDI_SAVE_CSV, 32);

    m_btnClose.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hClose));
    m_btnClose.SetTooltip(u"Close report");
    m_btnSaveCsv.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hCsv));
    m_btnSaveCsv.SetTooltip(u"Save report in CSV format");
    m_btnSaveHtml.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hHtml));
    m_btnSaveHtml.SetTooltip(u"Save report in HTML format");

    return TRUE;
}

BOOL CSentaroSearchDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CBCGPDialog::PreTranslateMessage(pMsg);
}

void CSentaroSearchDlg::OnPaint()
{
    if (!PaintIconWhileMinimised(*this, m_hIcon))
        CBCGPDialog::OnPaint();
}

void CSentaroSearchDlg::OnSaveCsv() { SaveReport(u".csv", u"CSV", WriteCsvReport); }

void CSentaroSearchDlg::OnSaveHtml() { SaveReport(u".html", u"HTML", WriteHtmlReport); }

void CSentaroSearchDlg::SaveReport(const WCHAR* lpszExtension, const WCHAR* lpszFileType, ReportWriter write)
{
    // The stamp is the moment the button was pressed, however long the folder choice takes. It
    // has minutes only, so a second save of one kind within the minute replaces the first: the
    // file names are kept as the program has always made them.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const CString strStamp = FormatTimeStamp(now);

    BROWSEINFOW bi{};
    bi.lpszTitle = u"Select folder to save the report.";
    bi.ulFlags = BIF_EDITBOX | BIF_NEWDIALOGSTYLE | BIF_UAHINT;
    CString strFolder;
    if (PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi)) {
        WCHAR szPath[MAX_PATH] = {};
        if (SHGetPathFromIDListW(pidl, szPath))
            strFolder = szPath;
        IMalloc* pMalloc = nullptr;
        if (SUCCEEDED(SHGetMalloc(&pMalloc))) {
            pMalloc->Free(pidl);
            pMalloc->Release();
        }
    }
    // Cancel, or a place that is no folder on disk.
    if (strFolder.IsEmpty())
        return;

    // A folder that already ends in the separator, as "/" does, gets no second one: "//name"
    // would read as a host in the file's address.
    const CString strPath = strFolder + (strFolder.Right(1) == u"/" ? u"" : u"/") + strStamp + lpszExtension;
    m_dlgGeneratingReport.m_strFilePath = strPath;
    m_dlgGeneratingReport.m_strFileType = lpszFileType;

    std::optional<CFileException> error;
    {
        CStdioFile file;
        CFileException fe;
        if (!file.Open(strPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &fe)) {
            error = fe;
        } else {
            try {
                write(file, m_wndGrid);
                file.Close();
            } catch (const CFileException& e) {
                error = e;
            }
        }
        // Leaving the scope closes a file that failed half-way, before the error is shown.
    }
    if (error) {
        AfxMessageBox(error->GetErrorMessage(), MB_ICONSTOP | MB_OK);
        return;
    }
    m_dlgGeneratingReport.DoModal();
}
