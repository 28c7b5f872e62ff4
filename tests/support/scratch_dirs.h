#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh, empty folder `prefix_<pid>_<name>` under the temporary directory, for one test's
// files. The folders a test program makes are removed when it exits after every test passed,
// so that a whole suite's runs do not pile up gigabytes of recordings under TMPDIR; a failed
// run keeps them to look into.
std::filesystem::path scratch_dir(const std::string& prefix, const std::string& name);

}  // namespace test_support
