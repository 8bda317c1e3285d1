#pragma once
// The bundle's resources folder: SUNFALL_RESOURCES when set, else the
// project's resources/ folder. Header-only, so a command that needs only
// the folder's path (the scoring command) does without the platform's
// libraries; SUNFALL_DEFAULT_RESOURCES comes from the platform's build.
#include <cstdlib>
#include <string>

#ifndef SUNFALL_DEFAULT_RESOURCES
#define SUNFALL_DEFAULT_RESOURCES "resources"
#endif

namespace sys {

inline std::string defaultResourcesFolder() {
    if (const char* r = std::getenv("SUNFALL_RESOURCES"); r && *r) return r;
    return SUNFALL_DEFAULT_RESOURCES;
}

}  // namespace sys
