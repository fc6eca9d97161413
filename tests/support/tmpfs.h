// Small file systems the tests mount to make a folder read-only or full.
#pragma once

#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace kstest {

// Mounts a fresh tmpfs at `at` and remembers it in `mounts`; false when this machine refuses.
inline bool MountTmpfs(const std::string& at, unsigned long flags, const char* options, std::vector<std::string>& mounts)
{
    std::filesystem::create_directories(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", flags, options) != 0)
        return false;
    mounts.push_back(at);
    return true;
}

} // namespace kstest
