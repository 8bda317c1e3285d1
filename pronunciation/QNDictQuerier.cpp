/*
 * Finds the English word at a character position in a sentence and looks it up together with the
 * phrases around it. parseWithSentence cuts out the English run holding the position,
 * getWordFromSentence turns the position into a word number, and getWordGroup tries windows of
 * words around it in the phrase dictionary. Each accepted entry goes through parseInterp, which
 * fills a QNDictWord from its JSON text. If the index did not open, every sentence gives an empty
 * result.
 */
#include "pronunciation/QNDictQuerier.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <mutex>

#include <nlohmann/json.hpp>

#include "kit/StringAddition.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Url.h"
#include "platform/ui/TextUnits.h"

namespace {

constexpr int kLongestPhrase = 5;
constexpr int kLookupLimit = 1;

bool isAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isRunChar(char16_t c) { return isAsciiLetter(c) || c == ' ' || c == '\'' || c == '-'; }

// An English word run: starts and ends with an ASCII letter, holds only
// letters, spaces, apostrophes and hyphens, at least two characters.
struct Run {
    std::size_t location, length;
};

// Takes the longest stretch of run characters and then drops trailing ones that are not letters.
// In "go- 7" the stretch is "go- " and the run is "go", at location 0 with length 2. A one-letter
// word standing alone between other characters, as in "5 a 7", gives no run and so cannot be
// looked up.
std::vector<Run> englishRuns(const std::u16string& s) {
    std::vector<Run> runs;
    std::size_t p = 0;
    while (p < s.size()) {
        if (!isAsciiLetter(s[p])) {
            ++p;
            continue;
        }
        std::size_t e = p + 1;
        while (e < s.size() && isRunChar(s[e])) ++e;
        std::size_t last = e - 1;
        while (last > p && !isAsciiLetter(s[last])) --last;
        if (last == p) {
            p = e;  // a lone letter: nothing in this run can match
            continue;
        }
        runs.push_back({p, last - p + 1});
        p = last + 1;
    }
    return runs;
}

// Positions in a sentence count UTF-16 units, so a character above 0xFFFF must take two places or
// later positions would shift. For U+1F600 the rest is 0xF600, which gives the pair 0xD83D,
// 0xDE00.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (const auto& c : ui::textChars(text)) {
        if (c.code > 0xFFFF) {
            char32_t v = c.code - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c.code));
        }
    }
    return out;
}

// Every space splits, so doubled or trailing spaces give empty parts: "look up " becomes "look",
// "up" and "".
std::vector<std::string> splitAtSpaces(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = text.find(' ', pos);
        parts.push_back(text.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) break;
        pos = at + 1;
    }
    return parts;
}

// Lower case over all of Unicode, through the C library's UTF-8 tables.
std::string unicodeLower(const std::string& text) {
    // Created once and kept for the whole run. If the system has no such locale this is null, and
    // only A to Z are lowered below.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    for (const auto& c : ui::textChars(text)) {
        char32_t code = c.code;
        if (utf8)
            code = static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), utf8));
        else if (code >= 'A' && code <= 'Z')
            code += 'a' - 'A';
        out += ui::encodeUtf8(code);
    }
    return out;
}

}  // namespace

std::string QNDictQuerier::getResourceDir() { return sys::Bundle::main().resourcePath(); }

QNDictQuerier& QNDictQuerier::sharedInstance() {
    // Allocated and never deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static auto& instance = *new QNDictQuerier();
    return instance;
}

QNDictQuerier::QNDictQuerier() : QNDictQuerier(getResourceDir()) {}

QNDictQuerier::QNDictQuerier(const std::string& resourceDir) : parser_(std::make_unique<PhraseDictionary>()) {
    const std::string index = sys::joinPath(resourceDir, kIndexFileName);
    idxOpenSucessed_ = parser_->open(index.c_str(), resourceDir.c_str()) == PhraseDictionary::kOpenOK;
}

QNDictQuerier::Groups QNDictQuerier::parseWithSentence(const std::string& sentence, std::int32_t characterIndex) {
    // The negative check must come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (!idxOpenSucessed_ || characterIndex < 0) return {};
    const std::u16string s = utf16(sentence);
    const auto index = static_cast<std::size_t>(characterIndex);
    for (const Run& run : englishRuns(s)) {
        if (run.location <= index && index < run.location + run.length) {
            // The run is ASCII, so each unit is one byte.
            std::string text(s.begin() + run.location, s.begin() + run.location + run.length);
            // The added space gives the split an empty last part, so that getWordFromSentence
            // counts the space in front of the last real word as well.
            text += " ";
            int word = getWordFromSentence(text, static_cast<int>(index - run.location));
            if (word == -1) return {};
            return getWordGroup(word, text);
        }
    }
    return {};
}

int QNDictQuerier::getWordFromSentence(const std::string& text, int offset) {
    const auto parts = splitAtSpaces(text);
    const std::size_t n = parts.size();
    long sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<long>(ui::textLength(parts[i]));
        if (i > 0 && i + 1 < n) sum += 1;  // the space in front of it
        if (sum >= offset) return static_cast<int>(i);
    }
    return -1;
}

// Tries every window of i words that contains word w, shortest first; j is how many words the
// window reaches back. For "give it up " and w = 1, it looks up "it", then "it up" and "give it",
// then three-word windows such as "give it up". The result holds at most the single word's group
// and the first phrase found.
QNDictQuerier::Groups QNDictQuerier::getWordGroup(int w, const std::string& text) {
    const auto parts = splitAtSpaces(text);
    const int d = static_cast<int>(parts.size());
    Groups groups;
    if (w < 0 || w >= d) return groups;
    for (int i = 1; i <= kLongestPhrase; ++i) {
        for (int j = 0; j < i; ++j) {
            const int start = w - j, end = w + i - 1 - j;
            // Windows that would run past either end of the text are skipped.
            if (start < 0 || end > d - 1) continue;
            std::string window;
            for (int k = start; k <= end; ++k) window += (k > start ? " " : "") + parts[k];
            // Windows come from an ASCII-only run, so a window without
            // letters or digits holds only hyphens and apostrophes: there is
            // no Chinese text to bring to its simplified form.
            lookedUp_.push_back(window);
            std::vector<PhraseDictionary::Entry> pairs;
            int count = kLookupLimit;
            // count goes in as the limit and is read back as the number found.
            parser_->getWordGroup(window.c_str(), pairs, count);
            if (count == 0) {
                // When the word itself is not in the dictionary, no phrases are tried and the
                // result is empty.
                if (i == 1) return groups;
                continue;
            }
            QNDictWords group;
            const std::string wanted = unicodeLower(window);
            for (const auto& [key, value] : pairs) {
                if (!sys::isValidUtf8(key) || !sys::isValidUtf8(value) || isEmpty(value)) continue;
                // Only an entry whose key equals the window is kept, apart from case, so "Polish"
                // is accepted for "polish" but a neighbouring key is not.
                if (unicodeLower(key) != wanted) continue;
                auto word = QNDictWord::create();
                word->word = key;
                parseInterp(value, *word);
                group.push_back(std::move(word));
            }
            if (!group.empty()) {
                groups.push_back(std::move(group));
                if (i >= 2) return groups;
            }
        }
    }
    return groups;
}

// Reads the first object of the "word" array for the phonetic and speech fields, then builds one
// line per element of "trs". The text sits at tr, first element, l, i, where each item is a string
// or an object with "#text". Every level is checked for its type first, so an entry of another
// shape loses only the fields it lacks.
void QNDictQuerier::parseInterp(const std::string& entry, QNDictWord& word) {
    word.jsonTrs = entry;
    const auto root = sys::parseJson(entry);
    std::string lines;
    const nlohmann::json* first = nullptr;
    if (root.is_object()) {
        auto w = root.find("word");
        if (w != root.end() && w->is_array() && !w->empty() && (*w)[0].is_object()) first = &(*w)[0];
    }
    if (first) {
        word.ukphone = sys::textField(*first, "ukphone").value_or("");
        word.usphone = sys::textField(*first, "usphone").value_or("");
        word.phone = sys::textField(*first, "phone").value_or("");
        word.ukspeech = sys::textField(*first, "ukspeech").value_or("");
        word.usspeech = sys::textField(*first, "usspeech").value_or("");
        word.speech = sys::textField(*first, "speech").value_or("");
        auto trs = first->find("trs");
        if (trs != first->end() && trs->is_array()) {
            for (const auto& tr : *trs) {
                std::string line;
                if (tr.is_object()) {
                    auto list = tr.find("tr");
                    if (list != tr.end() && list->is_array() && !list->empty() && (*list)[0].is_object()) {
                        const auto& l = (*list)[0];
                        auto lo = l.find("l");
                        if (lo != l.end() && lo->is_object()) {
                            auto items = lo->find("i");
                            if (items != lo->end() && items->is_array()) {
                                for (const auto& item : *items) {
                                    if (item.is_string())
                                        line += item.get<std::string>();
                                    else if (item.is_object())
                                        line += sys::textField(item, "#text").value_or("");
                                }
                            }
                        }
                    }
                }
                // Lines "n. x" and "v. y" end up joined by one kLineSeparator. Empty lines ahead
                // of the first text add nothing, while a later empty one still adds a separator.
                lines += lines.empty() ? line : QNDictWord::kLineSeparator + line;
            }
        }
    }
    // An entry that yields no lines, such as plain text that is not JSON, is shown as it is.
    word.trs = lines.empty() ? entry : lines;
}
