// Bind and last-logon search into the report grid, against ldapsearch asking the same directory
// the same question: once against the test domain controller, whose own per-user cost hides the
// client's, and once against a fast slapd holding 100,000 users, where wall and CPU time show it.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <sys/resource.h>

#include "bench_common.h"

namespace ksbench {
namespace {

bool directorySettings(benchmark::State& state, std::map<std::string, std::string>& env)
{
    // An empty KS_DC_HOST skips the benchmark with a hint on starting the directory. A missing key
    // counts as empty, because operator[] inserts an empty string.
    env = directoryEnv();
    if (env["KS_DC_HOST"].empty()) {
        state.SkipWithError("the test directory is not running (scripts/test-directory start --users 10000)");
        return false;
    }
    // libldap's own setting: both sides trust the test CA the same way.
    setenv("LDAPTLS_CACERT", env["LDAPTLS_CACERT"].c_str(), 1);
    return true;
}

// Converts a UTF-8 setting to CString by way of QString.
CString cs(const std::string& s) { return CString(QString::fromUtf8(s.c_str())); }

void BM_DirectoryOurs(benchmark::State& state)
{
    std::map<std::string, std::string> env;
    if (!directorySettings(state, env))
        return;
    int rows = 0;
    // Each iteration builds a fresh report state, so no rows or connection carry over. Building it
    // and converting the settings happen before t0 and are not timed.
    for (auto _ : state) {
        auto report = std::make_unique<ReportGrid>();
        const CString host = cs(env["KS_DC_HOST"]), user = cs(env["KS_USER"]), pass = cs(env["KS_USER_PASS"]);
        const auto t0 = Clock::now();
        const HRESULT bound = report->m_directory.ConnectDirectory(host, user, pass);
        if (bound == S_OK)
            FillLastLogonGrid(report->m_directory);
        // Layout and the pending-event drain fall inside the timed span, because showing the
        // report includes them.
        report->grid.AdjustLayout();
        settle();
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        rows = report->grid.GetRowCount();
        // A failed bind or fewer than 10,000 rows marks the run as an error and stops the loop;
        // the last row count is still reported.
        if (bound != S_OK || rows < 10000) {
            char why[128];
            // For example, a successful bind that returns 9,500 rows reads "bind 0x00000000, 9500
            // rows (want 10,000 or more)".
            std::snprintf(why, sizeof why, "bind 0x%08x, %d rows (want 10,000 or more)", static_cast<unsigned>(bound), rows);
            state.SkipWithError(why);
            break;
        }
    }
    state.counters["rows"] = rows;
}

void BM_DirectoryBaseline(benchmark::State& state)
{
    std::map<std::string, std::string> env;
    if (!directorySettings(state, env))
        return;
    // -ZZ requires StartTLS, -x is a simple bind, -LLL prints LDIF without comments or a version
    // line, and -E pr=1000/noprompt pages the results 1,000 at a time without pausing.
    const std::vector<std::string> argv = {
        "ldapsearch", "-LLL", "-ZZ", "-x", "-H", "ldap://" + env["KS_DC_HOST"],
        "-D", env["KS_USER"] + "@" + env["KS_DNS_DOMAIN"], "-w", env["KS_USER_PASS"],
        "-b", env["KS_BASE_DN"], "-E", "pr=1000/noprompt",
        "(&(cn=*)(objectClass=user))", "name", "distinguishedName", "lastLogon"};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Output goes to /dev/null, so the time covers starting ldapsearch, the bind, the search
        // and the exit, but no parsing.
        const int rc = runProcess(argv);
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        if (rc != 0) {
            state.SkipWithError("ldapsearch failed");
            break;
        }
    }
}

// The benchmark slapd's settings, exported by scripts/bench from `test-directory bench env`.
struct BenchSlapd {
    std::string host, port, base, bindDn, pass;
    // Parsed with atoi, so a missing or non-numeric value becomes 0 and the benchmark is skipped.
    int users = 0;
};

bool benchSlapdSettings(benchmark::State& state, BenchSlapd& s)
{
    std::map<std::string, std::string> env;
    // The main test directory's settings are required too, and reading them sets LDAPTLS_CACERT
    // before any connection is made.
    if (!directorySettings(state, env))
        return false;
    const auto get = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    s = {get("KS_BENCH_SLAPD_HOST"), get("KS_BENCH_SLAPD_PORT"), get("KS_BENCH_SLAPD_BASE_DN"),
         get("KS_BENCH_SLAPD_BIND_DN"), get("KS_BENCH_SLAPD_BIND_PASS"), std::atoi(get("KS_BENCH_SLAPD_USERS").c_str())};
    if (s.host.empty() || s.users <= 0) {
        state.SkipWithError("no benchmark slapd settings (scripts/bench starts it: test-directory bench start)");
        return false;
    }
    return true;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // CPU time of the whole process, all threads included, in seconds.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// User + system time of the children reaped so far.
double childCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    // Counts only children that have already been waited for, which is why the baseline reads it
    // after runProcess has reaped ldapsearch.
    const auto sec = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// Why the filled grid is not the benchmark slapd's users, or empty when it is: every user a
// row, and the dates filled (lastLogon read as a large integer), not left empty.
std::string wrongFill(const CBCGPGridCtrl& grid, int users)
{
    const int rows = grid.GetRowCount();
    int dates = 0, never = 0;
    for (int r = 0; r < rows; ++r) {
        const CBCGPGridItem* item = grid.GetRow(r)->GetItem(2);
        // A cell counts as a date only if it holds a VT_DATE with a non-empty label; any other
        // cell not labelled "Never logon" is counted in neither group.
        if (item->GetValueType() == VT_DATE && !item->GetLabel().IsEmpty())
            ++dates;
        else if (item->GetLabel() == CString(u"Never logon"))
            ++never;
    }
    // One user in ten is expected never to have logged on: 100,000 users want 90,000 dates and
    // 10,000 "Never logon" cells, and integer division rounds other counts down.
    const int wantNever = users / 10;
    if (rows == users && dates == users - wantNever && never == wantNever)
        return {};
    char why[160];
    std::snprintf(why, sizeof why, "%d rows, %d dates, %d \"Never logon\" (want %d, %d, %d)", rows, dates, never, users,
                  users - wantNever, wantNever);
    return why;
}

void BM_SlapdOurs(benchmark::State& state)
{
    BenchSlapd s;
    if (!benchSlapdSettings(state, s))
        return;
    // "host:port" is passed to ConnectDirectory as the host string and is built once, outside the
    // loop.
    const CString host = cs(s.host + ":" + s.port), user = cs(s.bindDn), pass = cs(s.pass);
    for (auto _ : state) {
        auto report = std::make_unique<ReportGrid>();
        const auto t0 = Clock::now();
        // Wall time and CPU time cover the same span; the CPU figure includes every thread of this
        // process.
        const double cpu0 = processCpuSeconds();
        const HRESULT bound = report->m_directory.ConnectDirectory(host, user, pass);
        if (bound == S_OK)
            FillLastLogonGrid(report->m_directory);
        report->grid.AdjustLayout();
        settle();
        const double cpu1 = processCpuSeconds();
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        state.counters["cpu_ms"] = (cpu1 - cpu0) * 1000.0;
        // After a failed bind the grid is not checked; otherwise the row and date check must pass
        // or the run stops with an error.
        const std::string wrong = bound == S_OK ? wrongFill(report->grid, s.users) : "bind failed";
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
}

void BM_SlapdBaseline(benchmark::State& state)
{
    BenchSlapd s;
    if (!benchSlapdSettings(state, s))
        return;
    const std::vector<std::string> argv = {
        "ldapsearch", "-LLL", "-ZZ", "-x", "-H", "ldap://" + s.host + ":" + s.port, "-D", s.bindDn, "-w", s.pass,
        "-b", s.base, "-E", "pr=1000/noprompt", "(&(cn=*)(objectClass=user))", "name", "distinguishedName", "lastLogon"};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The child's CPU is the growth in reaped-children time, so it counts ldapsearch's own
        // work and not this process's spawning.
        const double cpu0 = childCpuSeconds();
        const int rc = runProcess(argv);
        const double cpu1 = childCpuSeconds();
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        state.counters["cpu_ms"] = (cpu1 - cpu0) * 1000.0;
        if (rc != 0) {
            state.SkipWithError("ldapsearch failed");
            break;
        }
    }
}

// Each benchmark runs one iteration per repetition and supplies its own timing; the number of
// repetitions comes from main's default flags.
BENCHMARK(BM_DirectoryOurs)->Name("directory/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryBaseline)->Name("directory/baseline")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlapdOurs)->Name("slapd100k/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlapdBaseline)->Name("slapd100k/baseline")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ksbench
