#pragma once
// The phrase dictionary the card panels look tapped words up in, written
// into a test's app home and made the bundle's.
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "pronunciation/QNDictWord.h"
#include "tests/pronunciation/DictFixture.h"

namespace carddict {

// Writes a dictionary holding the keys, each with one line of meaning, into
// the folder.
inline void writeDictionary(const std::string& dir, std::initializer_list<std::string> keys) {
    std::vector<dicttest::Entry> entries;
    for (const auto& k : keys) entries.push_back({k, dicttest::entryJson("", {"n. " + k})});
    dicttest::writeDictionary(dir, PhraseDictionaryBuilder::splitByScript(entries));
}

// Such a dictionary in the bundle the test uses, for the test's length: the
// bundle outlives the test, so its index goes again at the end.
class BundledDictionary {
public:
    explicit BundledDictionary(std::initializer_list<std::string> keys) { writeDictionary(dir_, keys); }
    ~BundledDictionary() { sys::removeItem(sys::joinPath(dir_, PhraseDictionaryBuilder::kIndexFileName)); }
    BundledDictionary(const BundledDictionary&) = delete;
    BundledDictionary& operator=(const BundledDictionary&) = delete;

private:
    std::string dir_ = sys::Bundle::main().resourcePath();
};

// Bundles such a dictionary from the test's app home.
inline void bundleDictionary(const std::string& home, std::initializer_list<std::string> keys) {
    const std::string dir = home + "/bundle";
    writeDictionary(dir, keys);
    sys::Bundle::main().setResourcePath(dir);
}

// Words with only their keys set.
inline QNDictWords words(std::initializer_list<std::string> keys) {
    QNDictWords out;
    for (const auto& k : keys) out.push_back(dicttest::word(k));
    return out;
}

// The keys of the words, in order.
inline std::vector<std::string> keys(const QNDictWords& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w->word.value_or("?"));
    return out;
}

}  // namespace carddict
