#pragma once
// Dictionaries written by the builder into a test's app home.
#include <initializer_list>
#include <string>
#include <vector>

#include "pronunciation/PhraseDictionaryBuilder.h"
#include "pronunciation/QNDictWord.h"

namespace dicttest {

using Entry = PhraseDictionaryBuilder::Entry;

// A stored entry: {"word":[{"usphone":..,"ukphone":..,"trs":[one per line]}]}.
std::string entryJson(const std::string& usphone, std::initializer_list<std::string> lines);

// Writes files into dir (created); fails the test on a builder error.
void writeDictionary(const std::string& dir, const std::vector<PhraseDictionaryBuilder::DataFile>& files,
                     PhraseDictionaryBuilder::Options options = {});

// A word with only its key set.
QNDictWordPtr word(const std::string& text);

// Reads or replaces a whole file.
std::string readAll(const std::string& path);
void writeAll(const std::string& path, const std::string& bytes);

}  // namespace dicttest
