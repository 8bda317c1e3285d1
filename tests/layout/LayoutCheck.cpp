/*
 * Reads library links from the build's lines and from a Markdown table, reports includes that go
 * beyond them, and separately finds literal public IPv4 addresses in a tree. Both parsers give the
 * same map, so differences can compare the two sources set by set. forbiddenIncludes takes the
 * direct links and works out the reachable ones itself, while describe expects a map that
 * reachable has already extended. The address search has one function that works on a text and one
 * that walks the tree and calls it for each file. Files are sorted before they are read, so
 * reports come in a stable order.
 */
#include "tests/layout/LayoutCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace layout {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    // A blank text has to return here; past this point a last non-blank character is certain to
    // exist. Stripping "\r" lets files with Windows line ends read the same.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// "`kit/`" or "kit/" -> "kit".
std::string folderName(std::string cell) {
    cell = trimmed(cell);
    const auto tick = cell.find('`');
    if (tick != std::string::npos) {
        // The first pair of backticks decides, so "`speech/` (+ `speech/AACRecorder/`)" gives
        // "speech". Without a closing tick the rest of the cell is taken.
        const auto end = cell.find('`', tick + 1);
        cell = cell.substr(tick + 1, end == std::string::npos ? std::string::npos : end - tick - 1);
    } else {
        // Without backticks the name ends at the first space; if there is none, find returns npos
        // and substr keeps the whole cell.
        cell = cell.substr(0, cell.find(' '));
    }
    while (!cell.empty() && cell.back() == '/') cell.pop_back();
    return cell;
}

std::vector<std::string> tableCells(const std::string& line) {
    std::vector<std::string> cells;
    std::string row = trimmed(line);
    // A line that does not start with a bar gives no cells, which parseLinkTable takes as the end
    // of the table.
    if (row.empty() || row.front() != '|') return cells;
    row = row.substr(1);
    // The outer bars are removed before splitting, since the leading one would add an empty cell
    // and shift the column numbers.
    if (!row.empty() && row.back() == '|') row.pop_back();
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(trimmed(cell));
    return cells;
}

std::string lowered(std::string s) {
    // std::tolower is undefined for negative values other than EOF, so bytes of UTF-8 text must
    // arrive as unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? "nothing" : out;
}

bool isSource(const std::filesystem::path& file) {
    const auto ext = file.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".c" || ext == ".cc" || ext == ".cpp";
}

}  // namespace

Links parseLinkLines(const std::string& text) {
    Links links;
    for (const auto& line : lines(text)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Indexing creates the entry even when no links follow, so "platform: " makes a known
        // library with an empty set. A second line for the same library would add to the first.
        auto& own = links[trimmed(line.substr(0, colon))];
        std::istringstream rest(line.substr(colon + 1));
        for (std::string name; rest >> name;) own.insert(name);
    }
    return links;
}

Links parseLinkTable(const std::string& markdown) {
    Links links;
    // -1 stands for a column not yet seen; rows are read once both numbers are set.
    int folderColumn = -1, linksColumn = -1;
    bool inTable = false;
    for (const auto& line : lines(markdown)) {
        const auto cells = tableCells(line);
        if (inTable) {
            // The first line after the header that is no table row ends the reading, so later
            // tables are not looked at.
            if (cells.empty()) break;
            if (cells.front().find_first_not_of("-: ") == std::string::npos) continue;  // the rule under the header
            // A row too short to hold both columns is passed over, which keeps the two index
            // accesses below in range.
            if (int(cells.size()) <= std::max(folderColumn, linksColumn)) continue;
            // The entry is made before the links are read, so a folder whose cell holds a dash is
            // still listed, with an empty set.
            auto& own = links[folderName(cells[size_t(folderColumn)])];
            std::istringstream in(cells[size_t(linksColumn)]);
            for (std::string name; std::getline(in, name, ',');) {
                name = folderName(name);
                if (!name.empty() && name != "—" && name != "-") own.insert(name);
            }
            continue;
        }
        for (size_t i = 0; i < cells.size(); ++i) {
            if (lowered(cells[i]) == "folder") folderColumn = int(i);
            if (lowered(cells[i]) == "links") linksColumn = int(i);
        }
        inTable = folderColumn >= 0 && linksColumn >= 0;
    }
    return links;
}

Links reachable(const Links& links) {
    Links reach;
    for (const auto& [library, direct] : links) {
        // The result set doubles as the record of visited libraries. The walk begins with the
        // library itself, which is how it comes to be included. With top linking mid and mid
        // linking low, top ends with low, mid and top.
        auto& seen = reach[library];
        std::vector<std::string> todo = {library};
        while (!todo.empty()) {
            const std::string next = todo.back();
            todo.pop_back();
            // A name already present is not expanded again, so the walk ends even when libraries
            // link each other in a circle.
            if (!seen.insert(next).second) continue;
            // A linked name without an entry of its own still counts as reached; it just leads no
            // further.
            if (auto it = links.find(next); it != links.end()) todo.insert(todo.end(), it->second.begin(), it->second.end());
        }
    }
    return reach;
}

std::vector<ForbiddenInclude> forbiddenIncludes(const std::filesystem::path& root, const Links& links) {
    namespace fs = std::filesystem;
    // ".." is treated as a top folder that no library normally reaches, so a path climbing out
    // with "../" is reported as well.
    std::set<std::string> topFolders = {".."};
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory()) topFolders.insert(entry.path().filename().string());
    const Links reach = reachable(links);
    // The pattern is anchored at the line's start and allows blanks around "#", so an indented "#
    // include" matches while one behind "//" does not. Being static, it is compiled once.
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    std::vector<ForbiddenInclude> found;
    for (const auto& [library, allowed] : reach) {
        const fs::path folder = root / library;
        // A library named in the links need not have a folder under root; iterating over a missing
        // one would throw.
        if (!fs::is_directory(folder)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
        // Directory iteration has no specified order, so sorting is what makes the reports
        // repeatable.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file);
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                // Counting comes before the skips below, so the number stays that of the line in
                // the file, starting from 1.
                ++number;
                std::smatch m;
                // The plain search comes first because it is far cheaper than the regular
                // expression, and few lines contain the word.
                if (line.find("include") == std::string::npos || !std::regex_search(line, m, include)) continue;
                const std::string path = m[1];
                const auto slash = path.find('/');
                // A path without a slash, such as <vector>, names no folder and cannot be judged.
                if (slash == std::string::npos) continue;
                const std::string top = path.substr(0, slash);
                // A first part that is no folder of the tree, such as nlohmann, belongs to
                // something outside it and is ignored. The library's own folder passes because
                // reachable includes it.
                if (topFolders.count(top) && !allowed.count(top))
                    found.push_back({fs::relative(file, root).generic_string(), number, top, library});
            }
        }
    }
    return found;
}

std::string describe(const ForbiddenInclude& include, const Links& reach) {
    const auto it = reach.find(include.library);
    return include.file + ":" + std::to_string(include.line) + ": includes " + include.folder + "/, which " +
           include.library + " may not link (it reaches " + joined(it == reach.end() ? std::set<std::string>{} : it->second) +
           ")";
}

std::vector<std::string> differences(const Links& build, const Links& document) {
    std::set<std::string> libraries;
    for (const auto& [library, _] : build) libraries.insert(library);
    for (const auto& [library, _] : document) libraries.insert(library);
    std::vector<std::string> out;
    // The set merges the names of both sides, so each library gets at most one line, in
    // alphabetical order, and a name missing from one map is certain to be in the other.
    for (const auto& library : libraries) {
        const auto b = build.find(library);
        const auto d = document.find(library);
        if (b == build.end()) {
            out.push_back(library + ": in the table but not a library of the build");
        } else if (d == document.end()) {
            out.push_back(library + ": links " + joined(b->second) + " in the build but has no row in the table");
        } else if (b->second != d->second) {
            out.push_back(library + ": links " + joined(b->second) + " in the build, " + joined(d->second) +
                          " in the table");
        }
    }
    return out;
}

namespace {

// The dotted quad at text[at], with where it ends; none when the numbers
// there are not four of 0 to 255 standing alone (a version "1.2.3.4.5", an
// octet "256").
std::optional<std::pair<std::array<int, 4>, size_t>> dottedQuadAt(const std::string& text, size_t at) {
    auto digit = [&](size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
    std::array<int, 4> octets{};
    size_t i = at;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        const size_t start = i;
        int value = 0;
        while (digit(i) && i - start < 4) value = value * 10 + (text[i++] - '0');
        // Up to four digits are read so that a longer number is seen as too long instead of being
        // cut to its first three. That also bounds the value at 9999, far from overflowing an int.
        if (i == start || i - start > 3 || value > 255) return std::nullopt;
        octets[size_t(k)] = value;
    }
    // A dot followed by a digit means a fifth number and rules the text out, while a dot that ends
    // a sentence is accepted.
    if (digit(i) || (i < text.size() && text[i] == '.' && digit(i + 1))) return std::nullopt;
    return std::pair{octets, i};
}

bool isServiceAddress(const std::array<int, 4>& o) {
    const bool none = o[0] == 0 && o[1] == 0 && o[2] == 0 && o[3] == 0;
    const bool loopback = o[0] == 127;
    // The middle block spans second octets 16 to 31, so 15 and 32 are already public.
    const bool privateNet = o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
    const bool linkLocal = o[0] == 169 && o[1] == 254;
    const bool documentation = (o[0] == 192 && o[1] == 0 && o[2] == 2) || (o[0] == 198 && o[1] == 51 && o[2] == 100) ||
                               (o[0] == 203 && o[1] == 0 && o[2] == 113);
    return !(none || loopback || privateNet || linkLocal || documentation);
}

}  // namespace

std::vector<PublicAddress> publicAddressesIn(const std::string& text) {
    static constexpr const char* kDigits = "0123456789";
    std::vector<PublicAddress> found;
    int line = 1;
    // Newlines are counted from the previous find onwards, not from the start each time, so a long
    // text is counted through at most once.
    size_t counted = 0;  // lines counted up to here
    // Each run of digits and dots that starts with a digit, taken whole.
    for (size_t i = text.find_first_of(kDigits); i != std::string::npos; i = text.find_first_of(kDigits, i)) {
        // A number right after a dot is not the start of an address standing alone.
        const bool alone = i == 0 || text[i - 1] != '.';
        const auto quad = alone ? dottedQuadAt(text, i) : std::nullopt;
        if (quad && isServiceAddress(quad->first)) {
            line += int(std::count(text.begin() + std::ptrdiff_t(counted), text.begin() + std::ptrdiff_t(i), '\n'));
            counted = i;
            found.push_back({"", line, text.substr(i, quad->second - i)});
        }
        // The whole run is skipped whether or not it matched. Moving on by one number instead
        // would find four valid ones in the tail of a five-part version. At the end of the text
        // this gives npos, and the loop's next search then ends it.
        i = text.find_first_not_of("0123456789.", i);
    }
    return found;
}

std::vector<PublicAddress> publicAddresses(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        const bool top = it.depth() == 0;
        // The git folder is left out at whatever depth it stands, the other names only directly
        // under root, so "scripts/build" is still searched.
        if (name == ".git" || (top && (name == ".cache" || name == "build" || name.starts_with("build-")))) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so links need their own test; without it a linked file
        // would be reported under a second name.
        if (!it->is_symlink() && it->is_regular_file()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<PublicAddress> found;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string text(fs::file_size(file), '\0');
        in.read(text.data(), std::streamsize(text.size()));
        // Cutting the text to what was really read keeps a short or failed read from leaving zero
        // bytes that would pass for file content.
        text.resize(size_t(in.gcount()));
        if (text.find('\0') != std::string::npos) continue;
        for (auto address : publicAddressesIn(text)) {
            address.file = fs::relative(file, root).generic_string();
            found.push_back(std::move(address));
        }
    }
    return found;
}

}  // namespace layout
