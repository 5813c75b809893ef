#pragma once
// The app's own identity as the build gave it: its version text and its
// package identifier (both set in game/CMakeLists.txt, never written in code).
#include <string>

namespace zs {

struct AppInfo {
    // The version text the app reports, compared whole with the server's.
    static const std::string& Version();
    // The package identifier the store knows the app by.
    static const std::string& PackageId();
};

}  // namespace zs
