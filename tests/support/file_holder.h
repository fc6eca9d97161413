// Another process that holds files open for reading until it is destroyed: a peer the report
// files' sharing check must notice.
#pragma once

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// posix_spawn below is given the parent's own environment through this.
extern char** environ;

namespace kstest {

class FileHolder {
public:
    // Spawns /bin/sh, which opens each path for reading on a descriptor of its own, writes "ready"
    // into the pipe and then sleeps. The constructor blocks until it can read those five bytes, so
    // ready() is true only once every file is open in the child.
    explicit FileHolder(const std::vector<std::string>& paths)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // One descriptor from 3 up per path, given to the shell as $0, $1, ...
        std::string script = "exec";
        for (size_t i = 0; i < paths.size(); ++i)
            script += " " + std::to_string(3 + i) + "<\"$" + std::to_string(i) + "\"";
        script += " && echo ready && exec sleep 600";
        std::vector<const char*> argv{"/bin/sh", "-c", script.c_str()};
        for (const std::string& p : paths)
            argv.push_back(p.c_str());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end, so the read below sees end-of-file, rather than
        // blocking, if the shell exits without echoing.
        close(fds[1]);
        char buf[6] = {};
        ready_ = pid_ > 0 && read(fds[0], buf, 5) == 5 && std::string(buf) == "ready";
        close(fds[0]);
    }
    explicit FileHolder(const std::string& path) : FileHolder(std::vector<std::string>{path}) {}
    // SIGTERM ends the sleep, and waitpid reaps the child so that no zombie is left. A failed
    // spawn leaves pid_ at -1, which skips both calls.
    ~FileHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace kstest
