/*
 * Builds the stored entries and small dictionaries that the pronunciation tests look words up in.
 */
#include "tests/pronunciation/DictFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/sys/Files.h"

namespace dicttest {

std::string entryJson(const std::string& usphone, std::initializer_list<std::string> lines) {
    // Made an array explicitly, so that no lines give [] and not null.
    nlohmann::json trs = nlohmann::json::array();
    // One line becomes {"tr":[{"l":{"i":[line]}}]}, the nesting that QNDictQuerier::parseInterp
    // reads.
    for (const auto& l : lines) trs.push_back({{"tr", {{{"l", {{"i", {l}}}}}}}});
    nlohmann::json w = {{"usphone", usphone}, {"ukphone", "uk-" + usphone}, {"trs", trs}};
    return nlohmann::json{{"word", {w}}}.dump();
}

void writeDictionary(const std::string& dir, const std::vector<PhraseDictionaryBuilder::DataFile>& files,
                     PhraseDictionaryBuilder::Options options) {
    sys::createDirectory(dir);
    auto error = PhraseDictionaryBuilder::write(dir, files, options);
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_FALSE(error) << *error;
}

QNDictWordPtr word(const std::string& text) {
    auto w = QNDictWord::create();
    w->word = text;
    return w;
}

// A file that can't be read looks the same as an empty one.
std::string readAll(const std::string& path) { return sys::readFile(path).value_or(""); }
void writeAll(const std::string& path, const std::string& bytes) { ASSERT_TRUE(sys::writeFile(path, bytes)); }

}  // namespace dicttest
