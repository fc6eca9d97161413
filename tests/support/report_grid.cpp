/*
 * Sets up what widget tests need: one QApplication, made when none exists, and a report grid
 * placed and configured the way the report window does it. ReportApp makes such a grid and
 * installs it as the current report grid for as long as it lives.
 */
#include "support/report_grid.h"

#include <QApplication>

#include "resource.h"

namespace kstest {

void EnsureApplication()
{
    if (QApplication::instance())
        return;
    // These are static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "ks_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

bool CreateReportGrid(CBCGPGridCtrl& grid, CWnd* parent)
{
    // The placeholder's rectangle in the report window's client area.
    const RECT rc{12, 107, 555, 484};
    if (!grid.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, rc, parent, IDC_REPORT_GRID))
        return false;
    SetUpReportGrid(grid);
    return true;
}

ReportApp::ReportApp()
{
    CreateReportGrid(grid);
    m_pCurrentReportGrid = &grid;
}

ReportApp::~ReportApp() { m_pCurrentReportGrid = nullptr; }

} // namespace kstest
