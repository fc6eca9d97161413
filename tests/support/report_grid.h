// The report grid as the report window makes it, for tests, benchmarks and fuzz targets.
#pragma once

#include "DirectoryConnection.h"
#include "GridCtrlEx1.h"

namespace kstest {

// A QApplication for the widgets, made once when none exists yet.
void EnsureApplication();

// Creates the grid where the report window puts it (over the placeholder, id IDC_REPORT_GRID) and
// sets it up with the report's own function. False when the window could not be made.
bool CreateReportGrid(CBCGPGridCtrl& grid, CWnd* parent = nullptr);

// The application state while a report window is up: a report grid in the current-report-grid
// slot, where the search writes its rows.
class ReportApp : public CSentaroAppState {
public:
    ReportApp();
    ~ReportApp();
    ReportApp(const ReportApp&) = delete;
    ReportApp& operator=(const ReportApp&) = delete;
    CBCGPGridCtrlEx1 grid;
};

} // namespace kstest
