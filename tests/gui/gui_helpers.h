// Driving the real dialogs from tests: steps run inside the modal loops, controls found by id.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "mfc/afxwin.h"

namespace ksgui {

// Runs `step` from the event loop once `ready` holds (checked every few milliseconds), so it acts
// inside whatever modal loop is running then.
void When(std::function<bool()> ready, std::function<void()> step);
// The dialog of ours in front, or null.
CDialog* ActiveDialog();
// True when our dialog with that template is the active modal window.
bool DialogUp(UINT nIDTemplate);
// Runs `step` once our dialog with that template is up.
void WhenDialog(UINT nIDTemplate, std::function<void(CDialog&)> step);
// The control with that id in the dialog, through the layer.
QWidget* Control(CDialog& dlg, int id);
template <class T> T* Control(CDialog& dlg, int id) { return qobject_cast<T*>(Control(dlg, id)); }
int ControlId(QWidget* w);
// Key press and release sent to the widget that has the focus (or to w).
void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Captures message boxes: text and type, answered with IDOK.
struct MessageBoxes {
    struct Box {
        QString text;
        UINT type;
    };
    std::vector<Box> shown;
    MessageBoxes();
    ~MessageBoxes();
};

// Captures what would be opened through the desktop (http, https, mailto, file).
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls();
    ~OpenedUrls() override;
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The settings of the running test directory, from the env file scripts/test-directory writes.
std::map<QString, QString> DirectoryEnv();

// From an open report window: saves CSV, then HTML, closing each saved-location dialog with OK.
// The paths those dialogs showed, in that order.
QStringList SaveBothReports(CDialog& report);

// Replaces the text of the edit with that id by typing.
void TypeInto(CDialog& dlg, int id, const QString& text);

// Presses the right mouse button on the widget (at `at`, else its centre) through the window
// system, as a mouse would, then closes whatever menu came up and releases the button. Returns
// "system" for the dialog's system menu, "own" for another menu, and an empty text for none.
QString RightClickMenu(QWidget* w, std::optional<QPoint> at = std::nullopt);

} // namespace ksgui
