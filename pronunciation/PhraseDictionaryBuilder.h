#pragma once
// Writes phrase dictionary files that PhraseDictionary reads: the index
// "qndict.idx" and one data file per group of entries. Used by the
// dictionary tool that makes the bundled dictionary and by tests that need
// dictionaries of a given shape.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PhraseDictionaryBuilder {
public:
    using Entry = std::pair<std::string, std::string>;  // key, entry text

    static constexpr const char* kIndexFileName = "qndict.idx";

    struct Options {
        // Most entries in one key block (1..65535). A run of keys equal
        // without regard to ASCII case is never split over two blocks.
        std::size_t blockEntries = 64;
        // Smallest width of every offset field (1..4); 4 makes files with
        // the widest fields.
        int minWidth = 1;
    };

    // One data file to write.
    struct DataFile {
        std::uint32_t fileId = 0;
        std::vector<Entry> entries;  // any order; sorted on writing
    };

    // The bytes of one data file and its index record.
    struct Built {
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> indexRecord;
    };

    // A reason the entry cannot be stored, or nothing: keys must be 1 to 150
    // bytes without ';' or NUL, values valid UTF-8 without NUL.
    static std::optional<std::string> checkEntry(const Entry& entry);

    // The entries split by script: keys all below 0x80 go to file 1, the
    // others to file 2; an empty group makes no file.
    static std::vector<DataFile> splitByScript(std::vector<Entry> entries);

    static Built build(const DataFile& file, const Options& options);

    // Writes the index and every data file into dir (index records in the
    // order given). An error text, or nothing on success.
    static std::optional<std::string> write(const std::string& dir, const std::vector<DataFile>& files,
                                            const Options& options);

    // The path of a data file in dir.
    static std::string dataFilePath(const std::string& dir, std::uint32_t fileId);
};
