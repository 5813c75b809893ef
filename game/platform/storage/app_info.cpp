/*
 * Turns two build-time macros into strings made once, on the first call, so callers may keep the
 * references; without either macro the build stops.
 */
#include "platform/storage/app_info.h"

#ifndef ZESTORY_APP_VERSION
#error "ZESTORY_APP_VERSION comes from the build (game/CMakeLists.txt)"
#endif
#ifndef ZESTORY_PACKAGE_ID
#error "ZESTORY_PACKAGE_ID comes from the build (game/CMakeLists.txt)"
#endif

namespace zs {

const std::string& AppInfo::Version() {
    static const std::string v = ZESTORY_APP_VERSION;
    return v;
}

const std::string& AppInfo::PackageId() {
    static const std::string id = ZESTORY_PACKAGE_ID;
    return id;
}

}  // namespace zs
