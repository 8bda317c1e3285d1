// sunfall-phrasedict [--block N] [--width W] <word list> <folder>
//
// Writes the phrase dictionary ("qndict.idx" and its data files, one for
// ASCII keys and one for the others) into the folder. The word list is
// UTF-8: either lines "key<TAB>entry" (empty lines and lines starting with
// "#" are skipped) or, when it starts with "[" or "{", a JSON array of
// [key, entry] pairs or an object of key: entry members; an entry that is
// not a string is stored as its JSON text.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "pronunciation/PhraseDictionary.h"
#include "pronunciation/PhraseDictionaryBuilder.h"
#include "tools/common/CommandLine.h"

namespace {

using Entry = PhraseDictionaryBuilder::Entry;

// Returns the status as well as printing, so main can leave with "return usage()". A bad command
// line gives 2, while failures in reading, checking or writing give 1.
int usage() {
    std::fprintf(stderr, "usage: sunfall-phrasedict [--block N] [--width W] <word list> <folder>\n");
    return 2;
}

// A JSON string is stored without its quotes, anything else as its serialized text: "abc" gives
// abc, 5 gives 5 and ["a",1] gives ["a",1].
std::string entryText(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Appends the pairs to out in the order they are read. On false, error holds the reason and out
// may already hold the pairs before the bad one, so the caller must not use it.
bool parseList(const std::string& text, std::vector<Entry>& out, std::string& error) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // The first character that is not white space picks the format, so leading blank lines do not
    // hide a JSON list. An empty text falls through to the line loop and yields no entries, which
    // counts as success.
    if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) {
        auto json = sys::parseJson(text);
        if (json.is_discarded()) {
            error = "the word list is not valid JSON";
            return false;
        }
        if (json.is_object()) {
            for (auto it = json.begin(); it != json.end(); ++it) out.emplace_back(it.key(), entryText(it.value()));
            return true;
        }
        for (const auto& pair : json) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) {
                error = "every element must be a [key, entry] pair";
                return false;
            }
            out.emplace_back(pair[0].get<std::string>(), entryText(pair[1]));
        }
        return true;
    }
    // line counts skipped rows too, so the number in the error message is the one an editor shows.
    std::size_t pos = 0, line = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(pos, end - pos);
        // Steps over the newline. For a last row without one, end is text.size(), so pos lands
        // past it and the loop ends.
        pos = end + 1;
        ++line;
        // Takes off the carriage return of a CRLF file, which would otherwise end up in the entry
        // and keep blank rows from looking empty.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.empty() || row[0] == '#') continue;
        const auto tab = row.find('\t');
        if (tab == std::string::npos) {
            error = "line " + std::to_string(line) + " has no tab";
            return false;
        }
        // Only the first tab separates: "a<TAB>b<TAB>c" gives key "a" and entry "b<TAB>c".
        out.emplace_back(row.substr(0, tab), row.substr(tab + 1));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const auto line = toolargs::CommandLine::parse(argc, argv, 1, {{"--block", true}, {"--width", true}});
    if (!line || line->words().size() != 2) return usage();
    PhraseDictionaryBuilder::Options options;
    // Without the option, the default in Options stays. A value that integerWord does not accept
    // for 1 to 65535 ends in the usage message before any file is read.
    if (const auto block = line->value("--block")) {
        const auto v = toolargs::integerWord(*block, 1, 65535);
        if (!v) return usage();
        options.blockEntries = static_cast<std::size_t>(*v);
    }
    if (const auto width = line->value("--width")) {
        const auto v = toolargs::integerWord(*width, 1, 4);
        if (!v) return usage();
        options.minWidth = static_cast<int>(*v);
    }
    const std::vector<std::string>& args = line->words();
    auto text = sys::readFile(args[0]);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
        return 1;
    }
    std::vector<Entry> entries;
    std::string error;
    if (!parseList(*text, entries, error)) {
        std::fprintf(stderr, "%s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    // Every entry is checked before the folder is created or written to, so a rejected list leaves
    // the output untouched.
    for (const auto& e : entries) {
        if (auto why = PhraseDictionaryBuilder::checkEntry(e)) {
            std::fprintf(stderr, "%s\n", why->c_str());
            return 1;
        }
    }
    const auto files = PhraseDictionaryBuilder::splitByScript(entries);
    sys::createDirectory(args[1]);
    if (auto why = PhraseDictionaryBuilder::write(args[1], files, options)) {
        std::fprintf(stderr, "%s\n", why->c_str());
        return 1;
    }
    // Read every key back through the reader.
    PhraseDictionary check;
    const std::string index = args[1] + "/" + PhraseDictionaryBuilder::kIndexFileName;
    if (check.open(index.c_str(), args[1].c_str()) != PhraseDictionary::kOpenOK) {
        std::fprintf(stderr, "the written dictionary does not open\n");
        return 1;
    }
    for (const auto& [key, value] : entries) {
        std::vector<PhraseDictionary::Entry> found;
        int count = 1;
        check.getWordGroup(key.c_str(), found, count);
        bool ok = false;
        // Keys are matched with compareKeys, the dictionary's own comparison, not by string
        // equality. The stored entry text is not compared.
        for (const auto& f : found) ok = ok || PhraseDictionary::compareKeys(f.first.c_str(), key.c_str()) == 0;
        if (!ok) {
            std::fprintf(stderr, "key not found after writing: %s\n", key.c_str());
            return 1;
        }
    }
    std::printf("%zu entries in %zu data files written to %s\n", entries.size(), files.size(), args[1].c_str());
    return 0;
}
