// The version of the programs, set once in the top-level CMakeLists.txt.
#pragma once

#include <string>

namespace platform {

// "0.1.0".
const char* version();

// The git commit the programs were built from, abbreviated, with "-dirty"
// when tracked files had uncommitted changes; empty for a build outside a
// git checkout.
const char* versionCommit();

// "0.1.0 (git 0123456789ab)", or "0.1.0" outside a checkout.
std::string versionText();

}  // namespace platform
