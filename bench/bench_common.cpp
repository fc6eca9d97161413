/*
 * Supplies fixtures shared by the benchmarks. These are cached synthetic users, rows added to a
 * report grid the same way the search adds them, and an event drain so that queued layout is not
 * left out of a measurement. There is also a child-process runner, and one grid of kRows rows
 * built on first use, whose column texts are cached in turn.
 */
#include "bench_common.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "win/filetime.h"

extern char** environ;

namespace ksbench {

const std::vector<SampleUser>& sampleUsers(int n)
{
    // Keeps one vector per requested size in a std::map, whose elements never move, so a returned
    // reference stays valid across later calls. For n of zero or less the vector stays empty and
    // is rebuilt, empty, on each call.
    static std::map<int, std::vector<SampleUser>> cache;
    auto& users = cache[n];
    if (!users.empty())
        return users;
    users.reserve(static_cast<size_t>(n));
    char buf[128];
    for (int i = 1; i <= n; ++i) {
        SampleUser u;
        std::snprintf(buf, sizeof buf, "Bulk User %05d", i);
        u.name = QString::fromLatin1(buf).toStdU16String();
        std::snprintf(buf, sizeof buf, "CN=Bulk User %05d,OU=Bulk,DC=sentaro,DC=test", i);
        u.dn = QString::fromLatin1(buf).toStdU16String();
        // Every tenth user (i = 10, 20, …) gets 0, which is shown as "Never logon"; the others
        // grow by a fixed step per index, so i = 1 gets the base plus one step.
        u.lastLogon = i % 10 == 0 ? 0 : 133000000000000000LL + static_cast<long long>(i) * 36000000000LL;
        users.push_back(std::move(u));
    }
    return users;
}

ReportGrid::ReportGrid() { settle(); }

namespace {

// The cell writes exactly as the search makes them.
void setText(CBCGPGridItem* item, const WCHAR* text)
{
    if (!item)
        return;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = SysAllocString(text);
    item->SetValue(var, TRUE);
    VariantClear(&var);
}

void setLastLogon(CBCGPGridItem* item, long long value)
{
    if (value == 0) {
        setText(item, u"Never logon");
        return;
    }
    FILETIME ft;
    // Splits the 64-bit count into FILETIME's two 32-bit halves, low half first.
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    FILETIME local;
    SYSTEMTIME st;
    // If either conversion rejects the value, the cell is left untouched instead of getting a
    // wrong date.
    if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToSystemTime(&local, &st))
        return;
    DATE date = 0.0;
    SystemTimeToVariantTime(&st, &date);
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_DATE;
    var.date = date;
    item->SetValue(var, TRUE);
    VariantClear(&var);
}

} // namespace

void addUserRow(CBCGPGridCtrl& grid, const SampleUser& user)
{
    // The row gets one item per grid column, and items 0 to 2 are written, so the grid needs at
    // least three columns.
    CBCGPGridRow* row = grid.CreateRow(grid.GetColumnCount());
    setText(row->GetItem(0), user.name.c_str());
    setText(row->GetItem(1), user.dn.c_str());
    setLastLogon(row->GetItem(2), user.lastLogon);
    grid.AddRow(row, TRUE);
}

void settle()
{
    // Handles posted events first, then everything else that is pending, so the layout request
    // queued by AdjustLayout is done before the caller stops timing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void fillGrid(CBCGPGridCtrl& grid, int rows)
{
    for (const SampleUser& u : sampleUsers(rows))
        addUserRow(grid, u);
    grid.AdjustLayout();
    settle();
}

std::vector<std::u16string> columnTexts(const CBCGPGridCtrl& grid, int column)
{
    std::vector<std::u16string> out;
    out.reserve(static_cast<size_t>(grid.GetRowCount()));
    for (int r = 0; r < grid.GetRowCount(); ++r) {
        // Reads the label, which is the text the grid displays, so dates come back formatted as
        // shown.
        const CString& s = grid.GetRow(r)->GetItem(column)->GetLabel();
        out.emplace_back(s.GetString(), static_cast<size_t>(s.GetLength()));
    }
    return out;
}

int runProcess(const std::vector<std::string>& argv, std::string* out, bool quiet)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child, except the copy made by dup2 onto stdout,
    // because dup2 clears that flag on the copy.
    if (out && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // The parent's write end must be closed first; otherwise read would never reach
        // end-of-file after the child exits.
        close(fds[1]);
        if (rc == 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(fds[0], buf, sizeof buf)) > 0)
                out->append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
    }
    // A failed spawn returns -1 without waiting, because no child exists.
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A child killed by a signal also returns -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string outputDir()
{
    const char* dir = std::getenv("KS_BENCH_DIR");
    return dir && *dir ? dir : ".";
}

namespace {
std::unique_ptr<ReportGrid>& sharedSlot()
{
    static std::unique_ptr<ReportGrid> grid;
    return grid;
}
} // namespace

ReportGrid& sharedGrid()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<ReportGrid>();
        // The grid is filled only when it is first created; later callers get the same object, in
        // whatever state earlier callers left it.
        fillGrid(slot->grid, kRows);
    }
    return *slot;
}

void releaseSharedGrid() { sharedSlot().reset(); }

const std::vector<std::u16string>& sampleTexts(int column)
{
    static std::vector<std::u16string> texts[3];
    // Valid columns are 0 to 2 only. Each column's texts are read once from the shared grid and
    // are kept even after releaseSharedGrid.
    auto& t = texts[column];
    if (t.empty())
        t = columnTexts(sharedGrid().grid, column);
    return t;
}

} // namespace ksbench
