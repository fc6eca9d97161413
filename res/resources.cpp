// The program's dialog templates and string table, in dialog units and template order.
#include "resource.h"

#include "images.h"
#include "mfc/dialog.h"

namespace {

// Visible child style. The report placeholder alone leaves out WS_VISIBLE (and is WS_DISABLED), so
// it stays hidden under the grid created in its place.
constexpr DWORD CHILD = WS_CHILD | WS_VISIBLE;

// Array order is template order, which sets the tab order: the domain, user and password fields in
// turn. The group box spans x 52–326 and y 61–198, enclosing the labels, the fields and Generate
// Report. The etched line at y 213 sets the About, Cancel and site-link row apart.
const DLGITEM_DATA kSignInItems[] = {
    {IDC_BANNER, u"Static", u"", CHILD | SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY, 0, 0, 376, 47, IDB_BANNER},
    {IDC_STATIC, u"Static", u"", CHILD | SS_ETCHEDHORZ, 0, 213, 376, 1},
    {IDC_ABOUT, u"Button", u"", CHILD | BS_PUSHBUTTON | WS_TABSTOP, 308, 224, 25, 16},
    {IDC_SITE_LINK, u"Button", KS_MAKER_SITE_HOST, CHILD | BS_PUSHBUTTON | WS_TABSTOP, 9, 229, 67, 11},
    {IDC_DOMAIN_LABEL, u"Static", u"Domain Name / IP :", CHILD | SS_LEFT | WS_GROUP, 80, 90, 62, 8},
    {IDC_DOMAIN, u"Edit", u"", CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 159, 88, 133, 16},
    {IDC_USERNAME, u"Edit", u"", CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 159, 114, 133, 16},
    {IDC_USERNAME_LABEL, u"Static", u"User Login Name :", CHILD | SS_LEFT | WS_GROUP, 80, 118, 59, 8},
    {IDC_PASSWORD_LABEL, u"Static", u"Password :", CHILD | SS_LEFT | WS_GROUP, 80, 145, 36, 8},
    {IDC_PASSWORD, u"Edit", u"", CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 159, 141, 133, 16},
    {IDCANCEL, u"Button", u"", CHILD | BS_PUSHBUTTON | WS_TABSTOP, 335, 224, 25, 16},
    {IDC_GENERATE_REPORT, u"Button", u"Generate Report", CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP, 178, 172, 95, 16},
    {IDC_LOGIN_GROUP, u"Button",
     u"Please enter login details and click Generate Report to get users last logon report.", CHILD | BS_GROUPBOX,
     52, 61, 274, 137},
};

// The box is 376 × 247 units, and WS_EX_APPWINDOW gives the sign-in window its own taskbar button.
const DLGTEMPLATE_DATA kSignIn = {
    IDD_KORVANSENTARO_DIALOG, u"Korvan Sentaro", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SHELLFONT, WS_EX_APPWINDOW,
    0, 0, 376, 247, u"MS Shell Dlg", 8, 400, kSignInItems, std::size(kSignInItems)};

// Ids 1004, 1008 and 1010 also serve the sign-in dialog, since ids need only be unique within one
// template. The icon buttons have no text because OnInitDialog sets their icons. Close ends at x
// 347 + 23 = 370, level with the placeholder's right edge at 8 + 362.
const DLGITEM_DATA kReportItems[] = {
    {IDC_SAVE_HTML, u"Button", u"", CHILD | BS_ICON | WS_TABSTOP, 191, 320, 41, 22},
    {IDC_REPORT_PLACEHOLDER, u"SysListView32", u"", WS_CHILD | WS_DISABLED | WS_TABSTOP | LVS_ALIGNLEFT, 8, 66, 362, 232},
    {IDC_STATIC, u"Static", u"Last Logon Details", CHILD | SS_LEFT | WS_GROUP, 8, 54, 59, 8},
    {IDC_CLOSE_REPORT, u"Button", u"", CHILD | BS_ICON | WS_TABSTOP, 347, 325, 23, 17},
    {IDC_STATIC, u"Static", u"", CHILD | SS_BITMAP | SS_RIGHTJUST, 0, 0, 377, 46, IDB_BANNER},
    {IDC_SAVE_CSV, u"Button", u"", CHILD | BS_ICON | WS_TABSTOP, 144, 320, 41, 22},
    {IDC_STATIC, u"Static", u"Last Logon Report Generated . Use filters to find specific user's details.",
     CHILD | SS_LEFT | WS_GROUP, 8, 299, 229, 8},
};

// It is the only template carrying WS_VISIBLE, with a modal frame, at 377 × 345 units.
const DLGTEMPLATE_DATA kReport = {
    IDD_SEARCH_DIALOG, u"Korvan Sentaro",
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, 0,
    0, 0, 377, 345, u"MS Shell Dlg", 8, 400, kReportItems, std::size(kReportItems)};

// OnInitDialog sets the path button's text, and the message text for HTML or CSV. The path item is
// 24 units high, which leaves room to wrap once the link is made multiline.
const DLGITEM_DATA kSavedItems[] = {
    {IDC_SAVED_MESSAGE, u"Static", u" ", CHILD | WS_GROUP | SS_LEFT, 25, 18, 243, 16},
    {IDOK, u"Button", u"OK", CHILD | WS_TABSTOP | BS_PUSHBUTTON, 137, 57, 41, 15},
    {IDC_SAVED_PATH, u"Button", u"Button1", CHILD | BS_LEFT, 23, 32, 264, 24},
};

// WS_THICKFRAME makes this box resizable, and WS_EX_TOOLWINDOW gives it a tool-window caption.
const DLGTEMPLATE_DATA kSaved = {
    IDD_GENERATING_REPORT, u"Saved Report Location",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT | DS_FIXEDSYS, WS_EX_TOOLWINDOW,
    0, 0, 319, 75, u"MS Shell Dlg", 8, 400, kSavedItems, std::size(kSavedItems)};

// The links are wide enough for the maker's addresses in the desktop's sans-serif font.
const DLGITEM_DATA kAboutItems[] = {
    {IDC_ABOUT_PICTURE, u"Static", u"", CHILD | SS_BITMAP, -1, 0, 251, 198, IDB_ABOUT},
    {IDC_STATIC, u"Static", u"", CHILD | SS_BLACKFRAME, 2, 159, 248, 1},
    {IDC_COPYRIGHT, u"Static", u"\u00A9 2012 Korvan Software Ltd.", CHILD | SS_LEFT | WS_GROUP, 35, 68, 209, 10},
    {IDC_SITE_LABEL, u"Static", u"Company Website :", CHILD | SS_LEFT | WS_GROUP, 35, 84, 90, 9},
    {IDC_SALES_LABEL, u"Static", u"Sales Email :", CHILD | SS_LEFT | WS_GROUP, 36, 101, 88, 9},
    {IDC_SUPPORT_LABEL, u"Static", u"Support Email :", CHILD | SS_LEFT | WS_GROUP, 35, 116, 92, 9},
    {IDC_ABOUT_SITE_LINK, u"Button", KS_MAKER_SITE_HOST, CHILD | BS_PUSHBUTTON, 126, 84, 72, 14},
    {IDC_SALES_LINK, u"Button", KS_MAKER_SALES_MAIL, CHILD | BS_PUSHBUTTON, 126, 99, 80, 14},
    {IDC_SUPPORT_LINK, u"Button", KS_MAKER_SUPPORT_MAIL, CHILD | BS_PUSHBUTTON, 126, 114, 88, 14},
    {IDC_ABOUT_OK, u"Button", u"OK", CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 166, 50, 14},
    {IDC_SOFTWARE_HOMEPAGE, u"Button", u"Software Homepage", CHILD | BS_PUSHBUTTON | WS_TABSTOP, 47, 135, 72, 15},
    {IDC_OTHER_PRODUCTS, u"Button", u"Other Products", CHILD | BS_PUSHBUTTON | WS_TABSTOP, 136, 134, 72, 15},
    {IDC_VERSION, u"Static", u"Version 12.07.01", CHILD | SS_LEFT | WS_GROUP, 35, 51, 95, 8},
};

// The picture runs from x -1 to 250, past both sides of this 248-wide box, over its full 198-unit
// height.
const DLGTEMPLATE_DATA kAbout = {
    IDD_ABOUTBOX, u"Korvan Sentaro", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, 0,
    0, 0, 248, 198, u"MS Shell Dlg", 8, 0, kAboutItems, std::size(kAboutItems)};

} // namespace

// Its body runs once per process. The function-local static is set on the first call, and each
// later call, one per file including resource.h, returns the stored true.
bool KsRegisterResources()
{
    static const bool done = [] {
        // Images are registered before the templates whose bitmap items name IDB_BANNER and
        // IDB_ABOUT.
        KsInitResources();
        AfxRegisterDialogTemplate(&kSignIn);
        AfxRegisterDialogTemplate(&kReport);
        AfxRegisterDialogTemplate(&kSaved);
        AfxRegisterDialogTemplate(&kAbout);
        // This is the only string-table entry: the About item's text, with & marking its access
        // key.
        AfxRegisterString(IDS_ABOUTBOX, u"&About Korvan Sentaro");
        return true;
    }();
    return done;
}
