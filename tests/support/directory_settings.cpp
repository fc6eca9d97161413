/*
 * Finds the env file for the running test directory and reads its export lines into a map from
 * name to value. When the file cannot be opened, the reason goes into the optional `why`. On
 * success `why` is cleared.
 */
#include "support/directory_settings.h"

#include <cstdlib>
#include <fstream>

namespace kstest {

std::string DirectorySettingsFile()
{
    const char* dir = std::getenv("KS_TESTDIR");
    return std::string(dir && *dir ? dir : "/tmp/ks-testdir") + "/env";
}

std::map<std::string, std::string> ReadDirectorySettings(std::string* why)
{
    std::map<std::string, std::string> settings;
    const std::string path = DirectorySettingsFile();
    std::ifstream in(path);
    if (!in) {
        if (why)
            *why = path + " not found: run scripts/test-directory start (or ctest, whose fixture does)";
        return settings;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Only lines that begin with "export " count; anything else is skipped, and so is an
        // export line with no '='.
        if (line.rfind("export ", 0) != 0)
            continue;
        line = line.substr(7);
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        // One pair of surrounding single quotes is stripped, so export A='x y' gives A = x y. A
        // value with a single quote at one end only is kept as it is. When a name appears twice,
        // the later line wins.
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        settings[line.substr(0, eq)] = value;
    }
    if (why)
        why->clear();
    return settings;
}

} // namespace kstest
