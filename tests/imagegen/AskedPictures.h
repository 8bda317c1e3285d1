#pragma once
// The pictures the app's sources ask the bundle for, read from the sources
// as a reviewer would: the names given to the bundle's look-up
// (`ui::Image::imageNamed`), directly or through any function that hands
// one of its parameters on to it (a button maker, a theme's look-up that
// adds its resource bundle's folder), as string literals, as either side of
// a choice, as named string constants, or as what a function returns or a
// local variable holds. A name built at run time counts by its literal
// start, and a name printed from a format ("guide_%d.png") by that format.
#include <set>
#include <string>
#include <vector>

namespace askedpictures {

struct Asked {
    // Whole names, as asked (".png" kept when the source has it).
    std::set<std::string> names;
    // The literal starts of names built at run time.
    std::set<std::string> prefixes;
    // printf formats whose printed names are asked for.
    std::set<std::string> formats;
    // The functions found handing a parameter on to the look-up.
    std::set<std::string> wrappers;
};

// One source file's text.
struct Source {
    std::string path;
    std::string text;
};

// Reads the .cpp and .h files below the folders of root.
std::vector<Source> readSources(const std::string& root, const std::vector<std::string>& folders);

Asked askedFor(const std::vector<Source>& sources);

}  // namespace askedpictures
