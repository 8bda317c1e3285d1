#pragma once
// Reader of the bundled phrase dictionary: the index "qndict.idx" and its
// data files "<dir>/<id in hex>.qnd", each holding keys sorted for binary
// search in zlib key blocks and their entries in zlib value blocks. Keys
// compare with ASCII capitals lowered, so a look-up ignores letter case and
// gives back the key as stored.
//
// One reader serves one thread at a time; it keeps its data files open and
// reuses its block buffers for every look-up. No platform code is used.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Lowers 'A'..'Z' in place; every other byte stays.
void QNLowercaseASCII(char* text);

class PhraseDictionary {
public:
    // Open results.
    static constexpr int kOpenOK = 0;
    static constexpr int kOpenNoIndex = -1;   // no path, or the index does not open
    static constexpr int kOpenDamaged = -2;   // truncated or malformed index, or a data file missing
    // Longest key the files may hold.
    static constexpr std::size_t kMaxKeyLength = 150;

    using Entry = std::pair<std::string, std::string>;          // key as stored, entry text
    using DirectoryEntry = std::pair<std::uint32_t, std::string>;  // block offset, first key
    using KeyEntry = std::pair<std::uint32_t, std::string>;        // value offset, key

    // One data file as the index describes it.
    struct Record {
        std::uint8_t scriptFlag = 0;  // 1: keys with bytes of 0x80 and above
        std::uint32_t fileId = 0;
        std::uint32_t keyBlockBase = 0;
        std::uint32_t valueBlockBase = 0;
        std::uint32_t maxInflated = 0;
        std::uint32_t maxCompressed = 0;
        std::uint8_t offsetWidth = 0;       // W1: directory offsets
        std::uint8_t valueOffsetWidth = 0;  // W2: an entry's value offset
        std::uint8_t headerWidth = 0;       // W3: the key block's two header fields
        std::uint16_t maxEntries = 0;
        std::vector<DirectoryEntry> directory;
    };

    PhraseDictionary() = default;
    ~PhraseDictionary() = default;
    PhraseDictionary(const PhraseDictionary&) = delete;
    PhraseDictionary& operator=(const PhraseDictionary&) = delete;

    // Reads the index and opens every data file; one of the open results.
    int open(const char* indexPath, const char* dataDir);

    // Appends up to count entries from each searched data file, starting at
    // the first key not less than key, and sets count to the number taken
    // from the last file searched. True when every searched file held the
    // key itself (or when a file's block had nothing at or after the key);
    // false for a null key or a block that does not read or inflate.
    bool getWordGroup(const char* key, std::vector<Entry>& output, int& count);

    // <0, 0, >0 as a is below, equal to or above b with ASCII case ignored.
    static int compareKeys(const char* a, const char* b);
    // The block whose first key is the greatest not above key (0 when key
    // sorts first).
    static int findBlock(const char* key, const std::vector<DirectoryEntry>& directory, int n);
    // Parses the inflated key block (length bytes of the inflate buffer) into
    // the key table; the number of entries, or -1 when malformed.
    int parseKeyBlock(const Record& record, std::uint32_t length);
    // The first of the entries equal to key, else where key would go (0..n).
    static int findKey(const char* key, const std::vector<KeyEntry>& table, int n);

    // Records in search order (the reverse of the index file).
    const std::vector<Record>& records() const { return records_; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { if (f) std::fclose(f); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;

    // Reads and inflates length bytes at base + offset of file i into the
    // inflate buffer; the inflated length, or -1.
    long readBlock(std::size_t file, std::uint64_t position, std::uint64_t length);
    // Position and compressed length of key block b of record r; false when
    // the directory does not describe a sane block.
    bool keyBlockSpan(const Record& r, int b, std::uint64_t& position, std::uint64_t& length) const;
    // Reads key block b of file i and its value block; false on any failure.
    bool loadBlock(std::size_t file, int b, int& entries, long& valueLength);
    std::string valueOf(int j, int entries, long valueLength, bool& inside) const;

    std::vector<Record> records_;
    std::vector<File> streams_;
    std::vector<KeyEntry> keyTable_;
    std::vector<unsigned char> compressed_;
    std::vector<unsigned char> inflated_;
    std::uint32_t maxInflated_ = 0;
    std::uint32_t maxCompressed_ = 0;
    std::uint16_t maxEntries_ = 0;
    std::uint64_t valueBlockOffset_ = 0;
    std::uint64_t valueBlockLength_ = 0;
    bool opened_ = false;
};
