// sunfall-imagegen <folder>: draws the app's pictures into the bundle's
// images folder (resources/images), one "@2x" PNG per name and one "@2x"
// GIF per animation.
#include <cstdio>
#include <string>

#include "tools/common/CommandLine.h"
#include "tools/imagegen/ImageCatalog.h"

int main(int argc, char** argv) {
    const auto line = toolargs::CommandLine::parse(argc, argv, 1, {});
    if (!line || line->words().size() != 1) {
        std::fprintf(stderr, "usage: sunfall-imagegen <folder>\n");
        return 2;
    }
    const std::string& folder = line->words()[0];
    std::string error;
    if (!imagegen::writeCatalog(folder, error)) {
        std::fprintf(stderr, "sunfall-imagegen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu pictures and %zu animations in %s\n", imagegen::catalog().size(), imagegen::animations().size(),
                folder.c_str());
    return 0;
}
