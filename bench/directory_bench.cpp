// Bind and last-logon search of the local domain controller into the report grid, against
// ldapsearch asking the same directory the same question.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_common.h"

namespace ksbench {
namespace {

bool directorySettings(benchmark::State& state, std::map<std::string, std::string>& env)
{
    env = directoryEnv();
    if (env["KS_DC_HOST"].empty()) {
        state.SkipWithError("the test directory is not running (scripts/test-directory start --users 10000)");
        return false;
    }
    // libldap's own setting: both sides trust the test CA the same way.
    setenv("LDAPTLS_CACERT", env["LDAPTLS_CACERT"].c_str(), 1);
    return true;
}

CString cs(const std::string& s) { return CString(QString::fromUtf8(s.c_str())); }

void BM_DirectoryOurs(benchmark::State& state)
{
    std::map<std::string, std::string> env;
    if (!directorySettings(state, env))
        return;
    int rows = 0;
    for (auto _ : state) {
        auto report = std::make_unique<ReportGrid>();
        const CString host = cs(env["KS_DC_HOST"]), user = cs(env["KS_USER"]), pass = cs(env["KS_USER_PASS"]);
        const auto t0 = Clock::now();
        const HRESULT bound = report->m_directory.ConnectDirectory(host, user, pass);
        if (bound == S_OK)
            FillLastLogonGrid(report->m_directory);
        report->grid.AdjustLayout();
        settle();
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        rows = report->grid.GetRowCount();
        if (bound != S_OK || rows < 10000) {
            char why[128];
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
    const std::vector<std::string> argv = {
        "ldapsearch", "-LLL", "-ZZ", "-x", "-H", "ldap://" + env["KS_DC_HOST"],
        "-D", env["KS_USER"] + "@" + env["KS_DNS_DOMAIN"], "-w", env["KS_USER_PASS"],
        "-b", env["KS_BASE_DN"], "-E", "pr=1000/noprompt",
        "(&(cn=*)(objectClass=user))", "name", "distinguishedName", "lastLogon"};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int rc = runProcess(argv);
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        if (rc != 0) {
            state.SkipWithError("ldapsearch failed");
            break;
        }
    }
}

BENCHMARK(BM_DirectoryOurs)->Name("directory/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryBaseline)->Name("directory/baseline")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ksbench
