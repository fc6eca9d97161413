// The settings of the running test directory, from the env file scripts/test-directory writes.
#pragma once

#include <map>
#include <string>

namespace kstest {

// $KS_TESTDIR/env, /tmp/ks-testdir/env without KS_TESTDIR.
std::string DirectorySettingsFile();
// The NAME='value' pairs of its "export" lines. Empty, with the reason in `why`, when the file
// cannot be read.
std::map<std::string, std::string> ReadDirectorySettings(std::string* why = nullptr);

} // namespace kstest
