/*
 * Connects the framework's application object to Qt. AfxWinInit creates the QApplication once,
 * installs a key filter and takes the title and help path from argv[0]; AfxWinMain then calls
 * InitInstance and either Run, which is the Qt event loop, or ExitInstance. Each key press in one
 * of the program's dialogs becomes a MSG key-down record and goes to the application's
 * PreTranslateMessage before the dialog's own shortcuts. Message boxes go through DoMessageBox,
 * which a test handler can replace. The current application is one global pointer, set by the
 * CWinApp constructor.
 */
#include "winapp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>

#include "dialog_p.h"

namespace {
// Holds the most recently constructed application and is the only state AfxGetApp and
// AfxGetMainWnd read.
CWinApp* g_app = nullptr;
// A function-local static is built on first use, so it exists before any caller needs it. While
// the std::function is empty, DoMessageBox shows a real box.
AfxMessageBoxHandler& MessageBoxHandler()
{
    static AfxMessageBoxHandler handler;
    return handler;
}

// Letters and digits map to their ASCII codes, so Qt::Key_C gives 'C'. F-keys use contiguous
// ranges, so Key_F4 gives VK_F1 + 3. Any other key gives 0, and that 0 still reaches
// pre-translation as wParam.
UINT VirtualKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

// Turns key presses aimed at the program's own dialogs into key-down messages for the
// application's pre-translation. Message boxes, menus and the folder chooser are other windows
// and keep their own keys.
class KeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes the event so Qt delivers it no further; false lets Qt carry on as
    // usual.
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() != QEvent::KeyPress || !obj->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(obj);
        auto* dlg = dynamic_cast<ks::Dialog*>(w->window());
        if (!dlg)
            return false;
        // Qt offers an unhandled key to each parent in turn; the message is made only once.
        auto* ke = static_cast<QKeyEvent*>(ev);
        // A resend is the same event pointer with the same timestamp, where the earlier receiver
        // is a descendant of this widget. If the earlier receiver was deleted, the QPointer is
        // null, the test fails and a fresh message is made.
        if (ev == m_lastEvent && ke->timestamp() == m_lastTimestamp && m_lastReceiver && m_lastReceiver != w &&
            w->isAncestorOf(m_lastReceiver))
            return false;
        // Recorded after the check, so the next offering of this same event to a parent is
        // recognised.
        m_lastEvent = ev;
        m_lastTimestamp = ke->timestamp();
        m_lastReceiver = w;
        const bool alt = ke->modifiers() & Qt::AltModifier;
        const UINT vk = VirtualKey(ke->key());
        MSG msg{};
        msg.hwnd = reinterpret_cast<HWND>(w);
        msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
        msg.wParam = vk;
        // The bits follow the Windows key-down layout: bit 30 for a repeat, bit 29 for Alt, and a
        // repeat count of 1. For example, Alt held without repeat gives 0x20000001.
        msg.lParam = (ke->isAutoRepeat() ? (1 << 30) : 0) | (alt ? (1 << 29) : 0) | 1;
        CWinApp* app = AfxGetApp();
        // The application sees the key before the built-in shortcuts below, so a TRUE from it also
        // suppresses F1, Alt+Space and Alt+F4.
        if (app && app->PreTranslateMessage(&msg))
            return true;
        CWnd* pDlg = dlg->owner();
        // Alt makes the message WM_SYSKEYDOWN, so only plain F1 reaches this branch. Shift+F1 or
        // Ctrl+F1 falls through to Qt.
        if (msg.message == WM_KEYDOWN && vk == VK_F1 && !(ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            pDlg->SendMessage(WM_HELP, 0, 0);
            return true;
        }
        if (alt && vk == VK_SPACE) {
            pDlg->ShowSystemMenu();
            return true;
        }
        // Sends the same close command as the title bar. Every other key goes on to Qt unchanged.
        if (alt && vk == VK_F4) {
            pDlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        return false;
    }

private:
    // This pointer is only compared, never dereferenced. A later event can reuse a freed address,
    // which is why the timestamp is compared too.
    const QEvent* m_lastEvent = nullptr;
    quint64 m_lastTimestamp = 0;
    QPointer<QWidget> m_lastReceiver;
};
} // namespace

// ---- CWinThread ----

BOOL CWinThread::InitInstance() { return FALSE; }

// Without a QApplication there is no loop to run. qApp exists once AfxWinInit has been called.
int CWinThread::Run() { return qApp ? QApplication::exec() : 0; }

int CWinThread::ExitInstance() { return 0; }

BOOL CWinThread::PreTranslateMessage(MSG* pMsg)
{
    CWnd* main = AfxGetMainWnd();
    // A missing main window passes a null handle to the walk.
    if (CWnd::WalkPreTranslateTree(main ? main->GetSafeHwnd() : nullptr, pMsg))
        return TRUE;
    // Windows owned by the main window get its pre-translation last.
    if (main && main->widget()) {
        // KeyFilter stores the target QWidget pointer in hwnd, so it is cast back here.
        auto* target = reinterpret_cast<QWidget*>(pMsg->hwnd);
        if (target && target->window() != main->widget())
            return main->PreTranslateMessage(pMsg);
    }
    return FALSE;
}

// ---- CWinApp ----

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    // Keeping a copy lets m_pszAppName point into the application's own string. A null name is
    // filled in later by AfxWinInit from the executable name.
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName.GetString();
    }
    g_app = this;
}

CWinApp::~CWinApp()
{
    // The pointer is cleared only if this object is still the registered one, so destroying an
    // older instance leaves a newer one in place.
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(nIDResource)); }

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT)
{
    // If no icon is given, OK and OK/Cancel boxes get the exclamation icon and Yes/No boxes the
    // question icon; for example, MB_YESNO becomes MB_YESNO | MB_ICONQUESTION. Other types stay
    // without an icon. The test handler receives the type with this icon added.
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            nType |= MB_ICONEXCLAMATION;
            break;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        default:
            break;
        }
    }
    const CString text(lpszPrompt);
    if (MessageBoxHandler())
        return MessageBoxHandler()(text, nType);

    // The owner is the innermost modal window, else the main window's widget, else no owner.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner && AfxGetMainWnd())
        owner = AfxGetMainWnd()->widget();
    QMessageBox box(owner);
    box.setWindowTitle(m_strAppName.qt());
    box.setText(text.qt());
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // Each Qt button is paired with the ID returned for it. The first entry of each list becomes
    // the default button.
    struct Choice {
        QMessageBox::StandardButton button;
        int id;
    };
    std::vector<Choice> choices;
    switch (nType & MB_TYPEMASK) {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_RETRYCANCEL:
        choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        choices = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices)
        buttons |= c.button;
    box.setStandardButtons(buttons);
    box.setDefaultButton(choices.front().button);
    // A box with only OK closes with Escape too, as on Windows.
    if (choices.size() == 1)
        box.setEscapeButton(choices.front().button);
    box.exec();
    // A close that matches none of the listed buttons returns IDOK for a one-button box and
    // IDCANCEL for any other box, including Yes/No.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Choice& c : choices)
        if (c.button == clicked)
            return c.id;
    return choices.size() == 1 ? IDOK : IDCANCEL;
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd)
{
    CWnd* main = AfxGetMainWnd();
    // The help path is the one AfxWinInit built from the executable. A failure is reported through
    // AfxMessageBox, so a test handler sees it as well.
    if (!::WinHelpW(main ? main->GetSafeHwnd() : nullptr, m_pszHelpFilePath, nCmd, dwData))
        AfxMessageBox(AFX_FAILED_TO_LAUNCH_HELP);
}

void CWinApp::OnHelp()
{
    // The context is that of the dialog in front: the innermost modal one.
    DWORD context = 0;
    // If there is neither a modal dialog nor a main CDialog, context 0 is sent.
    if (auto* dlg = dynamic_cast<ks::Dialog*>(QApplication::activeModalWidget()))
        context = HID_BASE_RESOURCE + dlg->owner()->m_nIDHelp;
    else if (auto* main = dynamic_cast<CDialog*>(AfxGetMainWnd()))
        context = HID_BASE_RESOURCE + main->m_nIDHelp;
    WinHelp(context, HELP_CONTEXT);
}

CWinApp* AfxGetApp() { return g_app; }

// Returns null until an application exists and has set its main window.
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp)
{
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(lpszText, nType, nIDHelp);
    // With no application there is nothing to show, and the caller gets IDOK.
    return IDOK;
}

void AfxEnableControlContainer(void*) {}

void AfxSetMessageBoxHandler(AfxMessageBoxHandler handler) { MessageBoxHandler() = std::move(handler); }

BOOL AfxWinInit(int argc, char** argv)
{
    // These are static because QApplication keeps referring to argc and argv, so both must outlive
    // this call.
    static int s_argc = 0;
    static char** s_argv = nullptr;
    if (!qApp) {
        // The program takes nothing from its command line, Qt's own options included.
        s_argc = argc > 0 ? 1 : 0;
        s_argv = argv;
        new QApplication(s_argc, s_argv);
    }
    // Created only once and parented to qApp, so repeated calls install no second filter.
    static KeyFilter* filter = nullptr;
    if (!filter) {
        filter = new KeyFilter(qApp);
        qApp->installEventFilter(filter);
    }
    if (CWinApp* app = AfxGetApp()) {
        // If argv[0] is "/opt/tool/Editor.bin", the title is "Editor" and the help file is
        // "/opt/tool/Editor.HLP". completeBaseName drops only the last suffix. A relative argv[0]
        // is resolved against the current directory.
        QFileInfo exe(argc > 0 && argv && argv[0] ? QString::fromLocal8Bit(argv[0]) : QCoreApplication::applicationFilePath());
        // A name passed to the constructor is kept, but the help path is rebuilt on every call.
        if (app->m_strAppName.IsEmpty()) {
            app->m_strAppName = CString(exe.completeBaseName());
            app->m_pszAppName = app->m_strAppName.GetString();
        }
        app->m_strHelpFilePath = CString(exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".HLP"));
        app->m_pszHelpFilePath = app->m_strHelpFilePath.GetString();
        QCoreApplication::setApplicationName(app->m_strAppName.qt());
    }
    return TRUE;
}

int AfxWinMain(int argc, char** argv)
{
    AfxWinInit(argc, argv);
    CWinApp* app = AfxGetApp();
    // Returns -1 when no CWinApp object was constructed before this call.
    if (!app)
        return -1;
    int code = 0;
    if (!app->InitInstance()) {
        // When start-up fails, the main window's widget is deleted so no window is left behind,
        // and ExitInstance supplies the exit code.
        if (app->m_pMainWnd && app->m_pMainWnd->widget())
            delete app->m_pMainWnd->widget();
        code = app->ExitInstance();
    } else {
        code = app->Run();
    }
    return code;
}
