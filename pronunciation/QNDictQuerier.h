#pragma once
// Turns a tap on a character of an English sentence into dictionary words:
// the word under the finger and the shortest phrase of two to five words
// around it that the bundled phrase dictionary holds. Each querier opens the
// dictionary when created and closes it when destroyed; callers make one per
// tap, on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pronunciation/PhraseDictionary.h"
#include "pronunciation/QNDictWord.h"

class QNDictQuerier {
public:
    static constexpr const char* kIndexFileName = "qndict.idx";

    // Groups of words: the tapped word's entries, then a phrase's.
    using Groups = std::vector<QNDictWords>;

    // The folder holding the index and the data files: the app bundle's
    // resources.
    static std::string getResourceDir();
    // A shared querier; callers normally make their own.
    static QNDictQuerier& sharedInstance();

    QNDictQuerier();
    // Opens the dictionary of another folder (tests, tools).
    explicit QNDictQuerier(const std::string& resourceDir);

    bool idxOpenSucessed() const { return idxOpenSucessed_; }

    // The groups for the character (UTF-16 index) of the sentence; empty
    // when nothing is found or the dictionary did not open.
    Groups parseWithSentence(const std::string& sentence, std::int32_t characterIndex);
    // The index of the space-separated word holding the offset, or -1.
    static int getWordFromSentence(const std::string& text, int offset);
    // The groups for the word at that index of the text.
    Groups getWordGroup(int wordIndex, const std::string& text);
    // Fills the word from a stored entry (JSON text).
    static void parseInterp(const std::string& entry, QNDictWord& word);

    // The windows looked up so far, in order (for diagnostics and tests).
    const std::vector<std::string>& lookedUp() const { return lookedUp_; }

private:
    std::unique_ptr<PhraseDictionary> parser_;
    bool idxOpenSucessed_ = false;
    std::vector<std::string> lookedUp_;
};
