#pragma once
// The layout check: a library may include only its own folder and the
// folders of the libraries it links, directly or through them. The links
// come from the build (the file the configure step writes, see
// sunfall_write_library_links in cmake/Sunfall.cmake); ARCHITECTURE.md's
// table must state the same ones.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layout {

// Each library and the libraries it links directly.
using Links = std::map<std::string, std::set<std::string>>;

// The build's "library: link link" lines.
Links parseLinkLines(const std::string& text);
// The rows of the first Markdown table with a "folder" and a "links"
// column: the folder's first `name/`, the links separated by commas ("—"
// for none).
Links parseLinkTable(const std::string& markdown);

// Each library with every library it reaches through its links, itself
// included.
Links reachable(const Links& links);

// An include of a top folder of the tree that the including library does
// not reach.
struct ForbiddenInclude {
    std::string file;  // relative to the tree's root
    int line = 0;
    std::string folder;
    std::string library;
};
// Every .h and .cpp below each library's folder under root, each include
// line whose path starts with a top folder of root (a library's or any
// other, such as tests/) outside what the library reaches.
std::vector<ForbiddenInclude> forbiddenIncludes(const std::filesystem::path& root, const Links& links);
// "kit/X.h:12: includes cards/, which kit may not link (it reaches kit, platform)".
std::string describe(const ForbiddenInclude& include, const Links& reach);

// One line for each library whose links differ between the two tables.
std::vector<std::string> differences(const Links& build, const Links& document);

// A literal IPv4 address of the public network: four dotted numbers of 0 to
// 255, standing alone, outside the blocks that are no service's (loopback,
// private, link-local, 0.0.0.0 and the three reserved for documentation:
// 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24).
struct PublicAddress {
    std::string file;  // relative to the tree's root
    int line = 0;
    std::string address;
};
// Those in a text, with their line numbers (file left empty).
std::vector<PublicAddress> publicAddressesIn(const std::string& text);
// Those in every file below root but git's (".git") and those of the build
// and the editors at its top ("build", "build-*", ".cache"); a file holding
// a NUL byte is no text and left out.
std::vector<PublicAddress> publicAddresses(const std::filesystem::path& root);

}  // namespace layout
