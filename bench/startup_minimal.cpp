// The smallest Qt program that shows an empty modal dialog, with the same probe.
#include <QApplication>
#include <QDialog>

#include "shown_probe.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dlg;
    app.installEventFilter(new ksbench::ShownProbe([&dlg] { dlg.reject(); }, &app));
    dlg.exec();
    return 0;
}
