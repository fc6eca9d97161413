// Shared pieces of the benchmarks: the sample rows, the report grid as the report window sets it
// up, child processes, and the table of ours-versus-baseline pairs.
#pragma once

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "DirectoryConnection.h"
#include "GridCtrlEx1.h"
#include "support/directory_settings.h"
#include "support/report_grid.h"
#include "win/variant.h"

namespace ksbench {

using Clock = std::chrono::steady_clock;
inline double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One user as the directory's bulk users look: name, distinguished name, lastLogon (FILETIME).
struct SampleUser {
    std::u16string name;
    std::u16string dn;
    long long lastLogon;
};
// n users shaped like scripts/test-directory's bulk users.
const std::vector<SampleUser>& sampleUsers(int n);

// Rows for the grid benchmarks.
constexpr int kRows = 100000;

// The application state with a report grid created as the report window creates it, its queued
// layout pass already run so that no measurement includes it.
struct ReportGrid : kstest::ReportApp {
    ReportGrid();
};

// The search's own per-row work: CreateRow, the three SetValue calls, AddRow(TRUE).
void addUserRow(CBCGPGridCtrl& grid, const SampleUser& user);
// Runs the queued layout pass (and whatever else the event loop has pending).
void settle();
// A grid filled with the sample rows, laid out.
void fillGrid(CBCGPGridCtrl& grid, int rows);
// The display texts of one column, in row order.
std::vector<std::u16string> columnTexts(const CBCGPGridCtrl& grid, int column);

// Settings of the running test directory (its env file); empty when it is not there.
inline std::map<std::string, std::string> directoryEnv() { return kstest::ReadDirectorySettings(); }

// Runs argv (no shell) with stdout to /dev/null, or to a pipe whose text comes back in out;
// stderr stays unless quiet. Returns the exit status, -1 when it could not run.
int runProcess(const std::vector<std::string>& argv, std::string* out = nullptr, bool quiet = false);

// A folder for files the benchmarks write (KS_BENCH_DIR or the current directory).
std::string outputDir();

// The shared grid of kRows sample rows the filter, sort and export benchmarks use, made on first
// use; releaseSharedGrid() drops it before the application object goes.
ReportGrid& sharedGrid();
void releaseSharedGrid();
// The display texts of the sample rows, per column, as the grid makes them.
const std::vector<std::u16string>& sampleTexts(int column);

} // namespace ksbench
