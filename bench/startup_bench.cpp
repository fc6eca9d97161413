// Start-up until the sign-in dialog is on screen, against the same dialog written directly with Qt
// widgets and, for information, that dialog loading the directory side's shared libraries too and
// a Qt program showing an empty dialog; all as whole processes on the offscreen platform.
#include <QCoreApplication>

#include <cstdio>

#include "bench_common.h"

namespace ksbench {
namespace {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void startup(benchmark::State& state, const char* program)
{
    const std::string exe = QCoreApplication::applicationDirPath().toStdString() + "/" + program;
    double process = 0;
    for (auto _ : state) {
        std::string out;
        const long long start = nowNs();
        const int rc = runProcess({exe}, &out, true);
        const long long end = nowNs();
        long long shown = 0, painted = 0;
        if (rc != 0 || std::sscanf(out.c_str(), "shown %lld painted %lld", &shown, &painted) != 2 || painted <= 0) {
            state.SkipWithError(("no dialog painted by " + exe + ": " + out).c_str());
            break;
        }
        state.SetIterationTime(static_cast<double>(painted - start) / 1e9);
        process = static_cast<double>(end - start) / 1e6;
    }
    state.counters["process_ms"] = process;
}

void BM_StartupOurs(benchmark::State& s) { startup(s, "ks_bench_startup_app"); }
void BM_StartupBaseline(benchmark::State& s) { startup(s, "ks_bench_startup_qt"); }
void BM_StartupEmpty(benchmark::State& s) { startup(s, "ks_bench_startup_minimal"); }
void BM_StartupQtLibs(benchmark::State& s) { startup(s, "ks_bench_startup_qt_libs"); }

BENCHMARK(BM_StartupOurs)->Name("startup/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupBaseline)->Name("startup/baseline")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupEmpty)->Name("startup/empty")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupQtLibs)->Name("startup/qt_libs")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ksbench
