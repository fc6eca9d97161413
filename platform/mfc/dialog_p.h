// Qt widgets behind dialogs and their controls (layer-internal).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

#include "dialog.h"

namespace ks {

// Property names kept on every control widget.
inline constexpr const char* kIdProperty = "ksId";
inline constexpr const char* kStyleProperty = "ksStyle";
inline constexpr const char* kTextProperty = "ksText";
inline constexpr const char* kCWndProperty = "ksCWnd";

class Dialog : public QDialog {
public:
    Dialog(CDialog* owner, QWidget* parent);
    CDialog* owner() const { return m_owner; }
    void setInitialFocus(QWidget* w) { m_initialFocus = w; }
    void finish(int result);

protected:
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void showEvent(QShowEvent* e) override;

public:
    // Escape and the default-button logic of QDialog end up here: route them as commands.
    void reject() override;
    void accept() override;

private:
    CDialog* m_owner;
    QPointer<QWidget> m_initialFocus;
    bool m_finishing = false;
};

// A push button that can also draw itself as the kit's URL link.
class Button : public QPushButton {
public:
    explicit Button(QWidget* parent) : QPushButton(parent) {}
    bool link = false;
    bool multiLine = false;
    // Called for a link on Enter key-up; Space does nothing on a link.
    std::function<void()> onLinkKeyClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool m_hover = false;
};

// A static control; with SS_NOTIFY it reports clicks and, apart from them, double-clicks.
class Label : public QLabel {
public:
    explicit Label(QWidget* parent) : QLabel(parent) {}
    std::function<void()> onClick;
    std::function<void()> onDoubleClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool m_pressed = false;
};

// Finds the control with that id among the widget's descendants.
QWidget* FindControl(const QWidget* parent, int id);
int ControlId(const QWidget* w);
std::optional<int> ControlIdOrNone(const QWidget* w);
DWORD ControlStyle(const QWidget* w);
QString ControlText(const QWidget* w);
void SetControlText(QWidget* w, const QString& text);
// The template's dialog font: "MS Shell Dlg" is the desktop's sans-serif font.
QFont DialogFont(const DLGTEMPLATE_DATA& t);
// Builds the controls of the template on the dialog and sizes it from the dialog units.
void BuildDialog(Dialog* dlg, const DLGTEMPLATE_DATA& t);
// The visual manager's look, applied to a dialog's background or to one kit button.
void ApplyVisualManagerLook(QWidget* w);
bool VisualManagerActive();

} // namespace ks
