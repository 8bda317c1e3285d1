#pragma once
// A folder of a test's own under the system's temporary folder.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

// Makes a new folder named PREFIX-XXXXXX (the X's unique); its path, or
// empty where none could be made.
inline std::string makeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace testsupport
