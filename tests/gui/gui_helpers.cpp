/*
 * Drives the application's dialogs from tests by scheduling steps on the Qt event loop, so the
 * steps run inside whatever modal loop DoModal or a message box has started. When polls a
 * readiness check on a timer. WhenDialog and DialogUp build on ActiveDialog, which maps the active
 * modal widget back to its CDialog. Control and ControlId translate between dialog ids and
 * widgets. MessageBoxes and OpenedUrls install process-wide handlers for their lifetime, so they
 * must be created before the dialog flow they observe and outlive it; a second live instance
 * replaces the first one's handler.
 */
#include "gui_helpers.h"

#include "GeneratingReport.h"
#include "resource.h"
#include "support/directory_settings.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace ksgui {

void When(std::function<bool()> ready, std::function<void()> step)
{
    // A liveness bound only: a step that never becomes ready fails instead of hanging the run.
    auto tries = std::make_shared<int>(3000);
    // The closure holds a shared pointer to itself, so it outlives When's return; clearing it once
    // finished breaks that cycle.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [ready, step, tries, poll] {
        if (ready()) {
            step();
            *poll = nullptr;
        } else if (--*tries > 0) {
            // Each retry goes back through the event loop, which lets the running modal loop
            // process the events that make the step ready.
            QTimer::singleShot(5, *poll);
        } else {
            ADD_FAILURE() << "a dialog step never became ready";
            // Closing the modal window ends its loop, so DoModal returns and the test can finish
            // and report the failure.
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
            *poll = nullptr;
        }
    };
    // A zero delay defers the first check until control is back in an event loop, normally after
    // the caller has entered DoModal.
    QTimer::singleShot(0, *poll);
}

CDialog* ActiveDialog()
{
    QWidget* w = QApplication::activeModalWidget();
    // The widget pointer is used as the window handle here. dynamic_cast yields null for a modal
    // widget that is not a CDialog, such as a QMessageBox.
    return w ? dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(reinterpret_cast<HWND>(w))) : nullptr;
}

bool DialogUp(UINT nIDTemplate)
{
    CDialog* d = ActiveDialog();
    // Requiring the dialog to be visible and active keeps steps from acting on a dialog that
    // exists but is not yet shown or focused.
    return d && d->m_nIDTemplate == nIDTemplate && d->widget()->isVisible() && d->widget()->isActiveWindow();
}

void WhenDialog(UINT nIDTemplate, std::function<void(CDialog&)> step)
{
    When([nIDTemplate] { return DialogUp(nIDTemplate); }, [step] { step(*ActiveDialog()); });
}

QWidget* Control(CDialog& dlg, int id)
{
    CWnd* p = dlg.GetDlgItem(id);
    // Null when the dialog has no control with that id.
    return p ? p->widget() : nullptr;
}

int ControlId(QWidget* w)
{
    CWnd* p = w ? CWnd::FromWidget(w) : nullptr;
    // 0 when the widget has no CWnd, for example a child widget created inside a control.
    return p ? p->GetDlgCtrlID() : 0;
}

void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QTest::keyClick(w ? w : QApplication::focusWidget(), key, mods);
}

MessageBoxes::MessageBoxes()
{
    // Every box is recorded and answered with IDOK without being shown, so the flow that raised it
    // continues at once.
    AfxSetMessageBoxHandler([this](const CString& text, UINT type) {
        shown.push_back({text.qt(), type});
        return IDOK;
    });
}

MessageBoxes::~MessageBoxes() { AfxSetMessageBoxHandler(nullptr); }

OpenedUrls::OpenedUrls()
{
    // Qt calls the slot by its name, so `open` must stay a slot with that name.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

OpenedUrls::~OpenedUrls()
{
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

std::map<QString, QString> DirectoryEnv()
{
    std::map<QString, QString> env;
    for (const auto& [name, value] : kstest::ReadDirectorySettings())
        env[QString::fromStdString(name)] = QString::fromStdString(value);
    return env;
}

QStringList SaveBothReports(CDialog& report)
{
    QStringList paths;
    for (int id : {IDC_SAVE_CSV, IDC_SAVE_HTML}) {
        // Registered before the click because the click blocks inside the generating-report
        // dialog's modal loop; the step runs there and presses OK to end it.
        WhenDialog(IDD_GENERATING_REPORT, [&](CDialog& saved) {
            paths << static_cast<CGeneratingReport&>(saved).m_strFilePath.qt();
            QTest::mouseClick(Control(saved, IDOK), Qt::LeftButton);
        });
        // CSV first, then HTML, so the returned paths come in that order.
        QTest::mouseClick(Control(report, id), Qt::LeftButton);
    }
    return paths;
}

void TypeInto(CDialog& dlg, int id, const QString& text)
{
    auto* e = qobject_cast<QLineEdit*>(Control(dlg, id));
    e->setFocus();
    // Selecting everything first makes the typed text replace the current contents instead of
    // adding to them.
    e->selectAll();
    QTest::keyClicks(e, text);
}

QString RightClickMenu(QWidget* w, std::optional<QPoint> at)
{
    QWidget* top = w->window();
    // `at` is in w's own coordinates. For a 100×20 widget at (10,30) in its window, the centre
    // (49,9) maps to (59,39).
    const QPoint pos = w->mapTo(top, at.value_or(w->rect().center()));
    // Sending the press to the window handle lets the window system hit-test the point, as it
    // would for a real mouse.
    QTest::mousePress(top->windowHandle(), Qt::RightButton, {}, pos);
    // Lets the popup open and become the active popup before it is looked for.
    QApplication::processEvents();
    QString kind;
    if (QWidget* popup = QApplication::activePopupWidget()) {
        kind = popup->objectName() == QLatin1String("ksSystemMenu") ? QStringLiteral("system") : QStringLiteral("own");
        popup->close();
        // The close is processed before the release, so the release does not land on the menu.
        QApplication::processEvents();
    }
    QTest::mouseRelease(top->windowHandle(), Qt::RightButton, {}, pos);
    return kind;
}

} // namespace ksgui
