// Each test process gets a home of its own, so whatever it or Qt keeps there (settings, the folder
// chooser's history, caches) never lands in the user's home. Linked into every test executable;
// it runs before main, while the process has no threads yet.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PrivateHome {
public:
    PrivateHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-home.XXXXXX";
        if (!mkdtemp(dir.data())) {
            std::perror("ks tests: cannot make a private home");
            std::abort();
        }
        m_dir = dir;
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/.cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir + "/.local/state").c_str(), 1);
        // Qt would otherwise make /tmp/runtime-$USER and leave it behind.
        const std::string runtime = dir + "/.runtime";
        if (mkdir(runtime.c_str(), 0700) == 0)
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~PrivateHome()
    {
        // A forked child that exits normally must not pull the home from under its parent.
        if (getpid() != m_owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::string m_dir;
    pid_t m_owner = getpid();
};

const PrivateHome g_home;

} // namespace
