// sunfall-imagegen <folder>: draws the app's pictures into the bundle's
// images folder (resources/images), one "@2x" PNG per name.
#include <cstdio>
#include <string>

#include "tools/imagegen/ImageCatalog.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sunfall-imagegen <folder>\n");
        return 2;
    }
    std::string error;
    if (!imagegen::writeCatalog(argv[1], error)) {
        std::fprintf(stderr, "sunfall-imagegen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu pictures in %s\n", imagegen::catalog().size(), argv[1]);
    return 0;
}
