// Runs every benchmark, ours and its baseline interleaved in random order over several
// repetitions, and prints one table of median ratios (ours / baseline from this same run).
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"

namespace {

// Collects each repetition's time and counters; prints a dot per run to stderr.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the run continue; the context is not printed.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Only per-repetition iteration runs are kept; aggregate runs are skipped, so the
            // medians are computed here from the raw repetitions.
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                // A failing benchmark keeps only its latest message and adds nothing to times, so
                // its cells in the table show "-".
                errors[name] = run.error_message;
                std::fprintf(stderr, "\n%s: %s\n", name.c_str(), run.error_message.c_str());
                continue;
            }
            // Manual time, in seconds per iteration.
            times[name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            // Counter values are kept per repetition, keyed by benchmark and then by counter name,
            // so counter() can take their median.
            for (const auto& [key, counter] : run.counters)
                counters[name][key].push_back(counter.value);
            std::fprintf(stderr, ".");
            std::fflush(stderr);
        }
    }
    void Finalize() override { std::fprintf(stderr, "\n"); }

    // Sorts a copy, so the stored order is unchanged. An empty list gives NaN, an odd count gives
    // the middle value, and an even count gives the mean of the two middle values: {3,1,2,4} sorts
    // to {1,2,3,4} and gives 2.5.
    static double median(std::vector<double> v)
    {
        if (v.empty())
            return NAN;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    // Median seconds per iteration, or NaN for a benchmark that never reported.
    double time(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() ? NAN : median(it->second);
    }
    // Fastest repetition, for the rows that ask for it, or NaN when there is none.
    double best(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() || it->second.empty() ? NAN : *std::min_element(it->second.begin(), it->second.end());
    }
    // NaN when either the benchmark or the counter is unknown.
    double counter(const std::string& name, const std::string& key) const
    {
        auto it = counters.find(name);
        if (it == counters.end())
            return NAN;
        auto c = it->second.find(key);
        return c == it->second.end() ? NAN : median(c->second);
    }
    std::size_t reps(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() ? 0 : it->second.size();
    }

    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;
    std::map<std::string, std::string> errors;
};

// One line of the table: which benchmarks and which figure to compare, and the limit that the
// ratio must not exceed, or the value itself when there is no baseline.
struct Row {
    const char* what;
    const char* ours;        // benchmark
    const char* base;        // benchmark; null for a figure of ours alone
    const char* counter;     // null: the time
    double target;           // 0: shown for information
    const char* unit;        // how the values are shown
    bool baseTime = false;   // the baseline's time even though ours is a counter
    bool best = false;       // the fastest repetition of each instead of the median
};

// Lines print in this order. An indented label is a detail of the line above: it reuses those
// benchmarks with another counter or statistic.
const Row kRows[] = {
    {"bind + search, 10,000 users, into the grid (vs ldapsearch)", "directory/ours", "directory/baseline", nullptr, 1.3, "ms"},
    {"bind + search + fill, 100,000 users from slapd (vs ldapsearch)", "slapd100k/ours", "slapd100k/baseline", nullptr, 1.1, "ms"},
    {"  client CPU time, user + sys", "slapd100k/ours", "slapd100k/baseline", "cpu_ms", 1.3, "ms"},
    {"fill grid, 100,000 rows + layout (vs vector append)", "fill/ours", "fill/baseline", nullptr, 10, "ms"},
    {"  grid heap per row beyond the text", "fill/ours", nullptr, "bytes_per_row", 400, "B"},
    {"filter keystroke + repaint, 1 letter \"U\" (vs search loop)", "filter1/ours", "filter1/baseline", nullptr, 10, "ms"},
    {"  of which the re-filter before the repaint", "filter1/ours", "filter1/baseline", "key_ms", 0, "ms", true},
    {"filter keystroke + repaint, 5 letters \"eR 42\" (vs loop)", "filter5/ours", "filter5/baseline", nullptr, 10, "ms"},
    {"  of which the re-filter before the repaint", "filter5/ours", "filter5/baseline", "key_ms", 0, "ms", true},
    {"header sort, First Name (vs stable_sort)", "sort0/ours", "sort0/baseline", nullptr, 10, "ms"},
    {"header sort, Common Name (vs stable_sort)", "sort1/ours", "sort1/baseline", nullptr, 10, "ms"},
    {"header sort, Last Logon (vs stable_sort)", "sort2/ours", "sort2/baseline", nullptr, 10, "ms"},
    // Judged on medians; the single write now and then stalls for 20-30 ms in the kernel, so the
    // fastest repetitions are shown beside them.
    {"CSV export, 100,000 rows (vs one write)", "csv/ours", "csv/baseline", nullptr, 1.5, "ms"},
    {"  fastest repetitions", "csv/ours", "csv/baseline", nullptr, 0, "ms", false, true},
    {"HTML export, 100,000 rows (vs one write)", "html/ours", "html/baseline", nullptr, 1.5, "ms"},
    {"  fastest repetitions", "html/ours", "html/baseline", nullptr, 0, "ms", false, true},
    {"start-up to sign-in dialog painted (vs same dialog in plain Qt)", "startup/ours", "startup/baseline", nullptr, 1.3, "ms"},
    {"  start-up, whole process until exit", "startup/ours", "startup/baseline", "process_ms", 0, "ms"},
    {"  against the plain Qt dialog loading the directory's libraries", "startup/ours", "startup/qt_libs", nullptr, 0, "ms"},
    {"  against an empty Qt dialog", "startup/ours", "startup/empty", nullptr, 0, "ms"},
};

// Takes the text after the colon on the first "model name" line; without the file or such a line,
// the result is "unknown".
std::string cpuModel()
{
    QFile f("/proc/cpuinfo");
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("model name")) {
                const int colon = static_cast<int>(line.indexOf(':'));
                return line.mid(colon + 1).trimmed().toStdString();
            }
    return "unknown";
}

std::string value(double v, const char* unit)
{
    char buf[64];
    if (std::isnan(v))
        return "-";
    if (std::strcmp(unit, "ms") == 0)
        std::snprintf(buf, sizeof buf, v < 10 ? "%.2f ms" : "%.0f ms", v);
    else
        std::snprintf(buf, sizeof buf, "%.0f %s", v, unit);
    return buf;
}

void printTable(const Collector& c)
{
    std::printf("\nMachine: %u CPUs (nproc), %s; %s; %s\n", std::thread::hardware_concurrency(), cpuModel().c_str(),
                QSysInfo::prettyProductName().toStdString().c_str(),
                QDateTime::currentDateTime().toString(Qt::ISODate).toStdString().c_str());
    // The repetition count in the header is the largest that any benchmark reached.
    std::size_t reps = 0;
    for (const auto& [name, t] : c.times)
        reps = std::max(reps, t.size());
    std::printf("Medians of %zu repetitions, ours and baseline interleaved in one run; "
                "ratio = ours / baseline.\n\n",
                reps);
    std::printf("| %-64s | %10s | %10s | %7s | %7s | %-4s |\n", "what", "ours", "baseline", "ratio", "target", "ok");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(66, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
                std::string(6, '-').c_str());
    for (const Row& r : kRows) {
        // A true `time` forces the timing even on a counter row. Times are stored in seconds and
        // scaled to milliseconds here; counter values are used as they are.
        const auto get = [&](const char* name, bool time) -> double {
            if (!name)
                return NAN;
            if (r.counter && !time)
                return c.counter(name, r.counter);
            return (r.best ? c.best(name) : c.time(name)) * 1000.0;
        };
        const double ours = get(r.ours, false);
        // baseTime rows set ours, a counter such as key_ms, against the baseline's whole time per
        // iteration.
        const double base = get(r.base, r.baseTime);
        std::string ratio = "-", target = "-", ok = "";
        if (r.base) {
            // A ratio needs both values and a positive baseline, so there is never a division by
            // zero. As an example, 12 ms over 10 ms prints "1.20x", and against a 1.3x target the
            // ok column says "yes".
            if (!std::isnan(ours) && !std::isnan(base) && base > 0) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2fx", ours / base);
                ratio = buf;
                if (r.target > 0)
                    ok = ours / base <= r.target ? "yes" : "NO";
            }
            if (r.target > 0) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.1fx", r.target);
                target = buf;
            }
        } else if (r.target > 0) {
            target = value(r.target, r.unit);
            if (!std::isnan(ours))
                ok = ours <= r.target ? "yes" : "NO";
        }
        // "err" appears only when no yes or no verdict could be worked out.
        if ((c.errors.count(r.ours) || (r.base && c.errors.count(r.base))) && ok.empty())
            ok = "err";
        std::printf("| %-64s | %10s | %10s | %7s | %7s | %-4s |\n", r.what, value(ours, r.unit).c_str(),
                    r.base ? value(base, r.unit).c_str() : "", ratio.c_str(), target.c_str(), ok.c_str());
    }
    // The per-benchmark listing is turned on only by a value whose first character is '1'.
    if (const char* v = std::getenv("KS_BENCH_VERBOSE"); v && *v == '1') {
        std::printf("\nEvery benchmark (median, min, max over repetitions; counters as medians):\n");
        for (const auto& [name, t] : c.times) {
            std::printf("  %-20s %9.3f ms  [%9.3f .. %9.3f]", name.c_str(), Collector::median(t) * 1000,
                        *std::min_element(t.begin(), t.end()) * 1000, *std::max_element(t.begin(), t.end()) * 1000);
            if (auto it = c.counters.find(name); it != c.counters.end())
                for (const auto& [key, vals] : it->second)
                    std::printf("  %s=%.3f", key.c_str(), Collector::median(vals));
            std::printf("\n");
        }
    }
    // The user count comes from the directory benchmark's rows counter and is printed only if that
    // benchmark recorded it.
    const double rows = c.counter("directory/ours", "rows");
    if (!std::isnan(rows))
        std::printf("\nThe directory search returned %.0f users.\n", rows);
    for (const auto& [name, msg] : c.errors)
        std::printf("%s failed: %s\n", name.c_str(), msg.c_str());
}

// Matches by prefix, so both "--flag=value" and a bare "--flag" count; argv[0] is skipped.
bool hasFlag(int argc, char** argv, const char* prefix)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

} // namespace

// Qt's notes about the offscreen platform would only clutter the table.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // Debug, info and warning messages are dropped; only critical and fatal ones reach stderr.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, because the platform is chosen then; the offscreen
    // platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quietMessages);
    std::vector<char*> args(argv, argv + argc);
    // These strings live until main returns, because args holds pointers into them.
    std::string reps = "--benchmark_repetitions=11";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // A default is added only when the caller didn't pass that flag, so a value on the command
    // line wins.
    if (!hasFlag(argc, argv, "--benchmark_repetitions"))
        args.push_back(reps.data());
    if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
        args.push_back(interleave.data());
    // n counts the arguments only; the null pointer pushed next ends the array without being
    // counted.
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);

    QApplication app(n, args.data());
    // Initialize removes the flags it knows from args and lowers n; whatever is left is reported,
    // and the run ends with status 2.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 2;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // The shared grid is dropped while the QApplication still exists.
    ksbench::releaseSharedGrid();
    printTable(collector);
    benchmark::Shutdown();
    // Exits with status 1 when any benchmark reported an error, otherwise 0.
    return collector.errors.empty() ? 0 : 1;
}
