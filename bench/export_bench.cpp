// CSV and HTML export of 100,000 visible rows against one write() of the same bytes.
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include "ReportFiles.h"
#include "bench_common.h"

namespace ksbench {
namespace {

using Writer = void (*)(CStdioFile&, CBCGPGridCtrl&);

std::string reportPath(const char* name) { return outputDir() + "/" + name; }

// Untimed, after each write: the file goes to disk and away, so dirty pages from earlier
// iterations never throttle a later one (which hit the single write far more than ours).
void settleFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    ::unlink(path.c_str());
}

void exportReport(benchmark::State& state, Writer write, const char* name)
{
    ReportGrid& report = sharedGrid();
    const std::string path = reportPath(name);
    const CString cpath(QString::fromLocal8Bit(path.c_str()));
    for (auto _ : state) {
        ::unlink(path.c_str());
        const auto t0 = Clock::now();
        CStdioFile file;
        // If the file cannot be created, the run is marked as an error and the loop stops, and no
        // time is recorded for that iteration.
        if (!file.Open(cpath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) {
            state.SkipWithError("cannot create the report file");
            break;
        }
        write(file, report.grid);
        file.Close();
        const auto t1 = Clock::now();
        // With manual time only t0..t1 is counted, so the size query and settleFile after it stay
        // out of the figure.
        state.SetIterationTime(seconds(t0, t1));
        state.counters["bytes"] = static_cast<double>(QFile(QString::fromLocal8Bit(path.c_str())).size());
        settleFile(path);
    }
}

// The bytes our writer produces, made once.
const QByteArray& reportBytes(Writer write, const char* name)
{
    // The cache is keyed by file name, so the CSV and HTML writers each get their own bytes, made
    // once per program run.
    static std::map<std::string, QByteArray> cache;
    QByteArray& bytes = cache[name];
    // An empty entry counts as not yet made, so if the reference file could not be written or read
    // back, the work is tried again on the next call.
    if (bytes.isEmpty()) {
        // The ".ref" suffix keeps this untimed copy apart from the timed file of the same name in
        // the same directory.
        const std::string path = reportPath(name) + ".ref";
        CStdioFile file;
        if (file.Open(CString(QString::fromLocal8Bit(path.c_str())), CFile::modeCreate | CFile::modeWrite)) {
            write(file, sharedGrid().grid);
            file.Close();
        }
        QFile f(QString::fromLocal8Bit(path.c_str()));
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        ::unlink(path.c_str());
    }
    // The bytes stay in the static map for the rest of the run, so the returned reference stays
    // valid for the caller's loop.
    return bytes;
}

// This is the baseline for exportReport: the same bytes our writer produced, written with one
// open, write and close, timed over the same create-to-close span.
void singleWrite(benchmark::State& state, Writer write, const char* name)
{
    const QByteArray& bytes = reportBytes(write, name);
    const std::string path = reportPath(name) + ".base";
    for (auto _ : state) {
        ::unlink(path.c_str());
        const auto t0 = Clock::now();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const ssize_t n = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::close(fd);
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        // The check runs after the clock stops so it stays out of the figure; a failed open also
        // shows here as a failed write, because n is then -1.
        if (fd < 0 || n != bytes.size()) {
            state.SkipWithError("single write failed");
            break;
        }
        settleFile(path);
    }
    // Unlike exportReport, the byte counter is set once, from the cached bytes, and not from the
    // file on disk.
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_CsvOurs(benchmark::State& s) { exportReport(s, WriteCsvReport, "bench-report.csv"); }
void BM_CsvBaseline(benchmark::State& s) { singleWrite(s, WriteCsvReport, "bench-report.csv"); }
void BM_HtmlOurs(benchmark::State& s) { exportReport(s, WriteHtmlReport, "bench-report.html"); }
void BM_HtmlBaseline(benchmark::State& s) { singleWrite(s, WriteHtmlReport, "bench-report.html"); }

// Each benchmark runs one iteration, reported in milliseconds, using the time the function sets
// itself.
#define KS_BENCH(fn, name) BENCHMARK(fn)->Name(name)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

KS_BENCH(BM_CsvOurs, "csv/ours");
KS_BENCH(BM_CsvBaseline, "csv/baseline");
KS_BENCH(BM_HtmlOurs, "html/ours");
KS_BENCH(BM_HtmlBaseline, "html/baseline");

} // namespace
} // namespace ksbench
