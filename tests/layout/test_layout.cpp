// The layout check on a small tree of its own, then on the project: no
// library includes a folder it may not link, ARCHITECTURE.md's table states
// the links the build has, and no file names a literal public address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/layout/LayoutCheck.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty text and no error, so callers have to notice the
// emptiness themselves.
std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh directory that is removed afterwards, so files written by one test cannot
// show up in another's scan.
class FixtureTree : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "layout-XXXXXX").string();
        // mkdtemp replaces the six X's in place, which is why it gets a writable buffer; root is
        // taken from the same string after that.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& name, const std::string& text) {
        // An ofstream does not create folders, so the parents have to exist before the file is
        // opened.
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    }
};

TEST_F(FixtureTree, NamesEachIncludeOfAFolderTheLibraryDoesNotReach) {
    // top links mid, mid links low; other stands apart; tests/ is no library.
    const layout::Links links = {{"low", {}}, {"mid", {"low"}}, {"top", {"mid"}}, {"other", {}}};
    // The link runs from mid to low and not back, so the third line is the one at fault; <vector>
    // has no folder part.
    write("low/a.h", "#include \"low/b.h\"\n#include <vector>\n#include \"mid/x.h\"\n");
    // The second line checks that blanks before and after "#" are accepted, the third that an
    // include behind "//" is not counted.
    write("mid/sub/c.cpp", "#include \"low/a.h\"\n  #  include \"other/o.h\"\n// #include \"top/t.h\"\n");
    // low is allowed through mid. The includes of tests/ and of the parent folder are reported,
    // and nlohmann is no folder of this tree.
    write("top/t.cpp",
          "#include \"low/a.h\"\n#include \"tests/support/x.h\"\n#include <nlohmann/json.hpp>\n#include \"../up.h\"\n");
    // The include would be forbidden, but a Markdown file is no source and is not opened.
    write("top/notes.md", "#include \"other/o.h\"\n");
    write("other/o.h", "#include \"other/p.h\"\n");
    write("tests/support/x.h", "#include \"top/t.h\"\n");  // outside every library: never scanned

    const auto found = layout::forbiddenIncludes(root, links);
    std::vector<std::string> seen;
    for (const auto& f : found) seen.push_back(f.file + ":" + std::to_string(f.line) + " " + f.folder + " " + f.library);
    // Libraries come in the order of the map, then files by path, then lines; mid's file is named
    // with its subfolder.
    EXPECT_EQ(seen, (std::vector<std::string>{"low/a.h:3 mid low", "mid/sub/c.cpp:2 other mid", "top/t.cpp:2 tests top",
                                              "top/t.cpp:4 .. top"}));
    // The next check reads the first element, so an empty result has to stop the test here.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(layout::describe(found[0], layout::reachable(links)),
              "low/a.h:3: includes mid/, which low may not link (it reaches low)");
}

TEST(LayoutTables, LinkLinesAndTheDocumentsTableReadAlikeAndDifferencesAreNamed) {
    const auto build = layout::parseLinkLines("platform: \nkit: platform\nspeech: scoring app\n");
    EXPECT_EQ(build, (layout::Links{{"platform", {}}, {"kit", {"platform"}}, {"speech", {"app", "scoring"}}}));
    // The opening line contains a bar but does not start with one, so it is no row. The blank line
    // before the second header ends the first table, which keeps "late" out of the result.
    const std::string doc = "Text | not a table\n\n"
                            "| floor | folder | holds | links |\n"
                            "|---|---|---|---|\n"
                            "| 1 | `platform/` | the platform | — |\n"
                            "| 2 | `kit/` | the kit | `platform` |\n"
                            "| 3 | `speech/` (+ `speech/AACRecorder/`) | recorders | scoring, app |\n"
                            "\n| folder | links |\n|---|---|\n| `late/` | kit |\n";
    EXPECT_EQ(layout::parseLinkTable(doc), build);

    layout::Links other = build;
    // The three edits give one case of each message: links that differ, a row missing from the
    // table, and a row the build does not know. platform stays equal and gives no line.
    other["kit"] = {};
    other.erase("speech");
    other["ghost"] = {"kit"};
    EXPECT_EQ(layout::differences(build, other),
              (std::vector<std::string>{"ghost: in the table but not a library of the build",
                                        "kit: links platform in the build, nothing in the table",
                                        "speech: links app, scoring in the build but has no row in the table"}));
    // app and scoring have no entries of their own, yet they are listed as reached, together with
    // speech itself.
    EXPECT_EQ(layout::reachable(build).at("speech"), (std::set<std::string>{"app", "scoring", "speech"}));
}

TEST_F(FixtureTree, NamesEachLiteralPublicAddressWithItsFileAndLine) {
    // The public ones are put together here, so that this file holds none.
    auto at = [](const char* a, const char* rest) { return std::string(a) + "." + rest; };
    // The public addresses sit close to the excluded blocks, such as a second octet of 32 just
    // past the private range that ends at 31. The last one is followed by a bracket and a full
    // stop, which must not hide it.
    write("app/Config.cpp",
          "const char* a = \"" + at("203.0.114", "37") + "\";\n"
          "const char* b = \"http://203.0.113.37/x\", *c = \"198.51.100.6\", *d = \"192.0.2.255\";\n"
          "10.0.0.1 172.16.0.9 172.31.255.1 192.168.1.5 127.0.0.1 169.254.0.0 0.0.0.0\n" +
              at("172.32.0", "1") + " " + at("192.0.3", "1") + " (" + at("11.0.0", "1") + ").\n");
    // The near misses are a version of five numbers, an octet of 999, three numbers alone and an
    // octet of 256; the four valid numbers at the end are the one hit.
    write("tests/notes.md", "version 1.2.3.4.5, 999.1.1.1, 1.2.3, 1.2.3.256, " + at("1.2.3", "4") + "\n");
    const std::string text = at("198.51.101", "1") + "\n";
    // The length of 7 is given because a string built from the bare literal would end at the first
    // NUL and leave the file looking like text.
    write("resources/sound.wav", std::string("RIFF\0\0 ", 7) + text);  // a NUL: not text
    write("build/debug/log.txt", text);
    write("build-asan/log.txt", text);
    write(".git/config", text);
    write(".cache/index", text);
    // A leading dot alone does not exclude a folder; just the listed names do.
    write(".ci/run", text);
    write("scripts/build/run", text);  // "build" only at the top is the build's

    std::vector<std::string> seen;
    for (const auto& f : layout::publicAddresses(root))
        seen.push_back(f.file + ":" + std::to_string(f.line) + " " + f.address);
    EXPECT_EQ(seen, (std::vector<std::string>{".ci/run:1 " + at("198.51.101", "1"),
                                              "app/Config.cpp:1 " + at("203.0.114", "37"),
                                              "app/Config.cpp:4 " + at("172.32.0", "1"),
                                              "app/Config.cpp:4 " + at("192.0.3", "1"),
                                              "app/Config.cpp:4 " + at("11.0.0", "1"),
                                              "scripts/build/run:1 " + at("198.51.101", "1"),
                                              "tests/notes.md:1 " + at("1.2.3", "4")}));
}

// The project itself, with the links its build has.
layout::Links buildLinks() { return layout::parseLinkLines(fileText(SUNFALL_LIBRARY_LINKS)); }

TEST(ProjectLayout, NoLibraryIncludesAFolderItMayNotLink) {
    const auto links = buildLinks();
    // An unreadable or empty links file would give no libraries to scan, and the test would pass
    // without having checked a thing.
    ASSERT_FALSE(links.empty()) << SUNFALL_LIBRARY_LINKS;
    // describe needs the extended map for its message, while the scan below takes the direct
    // links.
    const auto reach = layout::reachable(links);
    for (const auto& include : layout::forbiddenIncludes(SUNFALL_SOURCE_DIR, links))
        ADD_FAILURE() << layout::describe(include, reach);
}

// Hosts and addresses that code, tests and resources name are the project's
// own: a literal public address is some real service's.
TEST(ProjectLayout, NoFileNamesALiteralPublicAddress) {
    // ADD_FAILURE does not end the test, so one run lists all the addresses found.
    for (const auto& f : layout::publicAddresses(SUNFALL_SOURCE_DIR))
        ADD_FAILURE() << f.file << ":" << f.line << ": " << f.address
                      << " is a public address: use 192.0.2.0/24, 198.51.100.0/24 or 203.0.113.0/24";
}

TEST(ProjectLayout, ArchitectureTableStatesTheBuildsLinks) {
    // If the document could not be read, the table would be empty and each library of the build
    // would be reported as having no row.
    const auto table = layout::parseLinkTable(fileText(fs::path(SUNFALL_SOURCE_DIR) / "ARCHITECTURE.md"));
    for (const auto& difference : layout::differences(buildLinks(), table)) ADD_FAILURE() << difference;
}

}  // namespace
