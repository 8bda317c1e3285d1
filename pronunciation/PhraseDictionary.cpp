/*
 * Looks keys up in sorted, compressed dictionary files. open reads the whole index into records_,
 * sizes the shared buffers from the largest values it names and keeps one stream open per record.
 * A look-up picks a block from the in-memory directory, inflates and parses its keys into
 * keyTable_, then inflates the matching values and copies them out. Key and value blocks share
 * inflated_, so keys must be parsed before the values are read. open has to succeed before
 * getWordGroup can find anything.
 */
#include "pronunciation/PhraseDictionary.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr char kKeyEnd = ';';
constexpr const char* kDataFileFormat = "%s/%x.qnd";

// Changes ASCII only and ignores the locale, so the order of keys is the same on every device.
// Bytes of UTF-8 sequences pass unchanged.
unsigned char lowered(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// Assembles the number byte by byte, lowest first, which works whatever the byte order of the
// machine. At most 4 bytes fit the result.
bool readLE(std::FILE* f, int bytes, std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < bytes; ++i) {
        int c = std::fgetc(f);
        if (c == EOF) return false;
        out |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return true;
}

bool validWidth(std::uint8_t w) { return w >= 1 && w <= 4; }

}  // namespace

void QNLowercaseASCII(char* text) {
    if (!text) return;
    for (; *text; ++text) *text = static_cast<char>(lowered(static_cast<unsigned char>(*text)));
}

int PhraseDictionary::compareKeys(const char* a, const char* b) {
    // Byte by byte over the lowered keys, as unsigned bytes; no copies.
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        unsigned char cx = lowered(*x), cy = lowered(*y);
        if (cx != cy) return cx < cy ? -1 : 1;
        // Both keys ended together, so they are equal. If only one ends, its 0 is the smaller byte
        // and the test above decides: "go" sorts before "gone".
        if (cx == 0) return 0;
    }
}

int PhraseDictionary::open(const char* indexPath, const char* dataDir) {
    if (!indexPath) return kOpenNoIndex;
    File index(std::fopen(indexPath, "rb"));
    if (!index) return kOpenNoIndex;
    std::FILE* f = index.get();
    // Records gather in a local list, so a damaged index does not replace the records already
    // held.
    std::vector<Record> read;
    for (;;) {
        std::uint32_t id;
        // Running out of bytes at the start of a record is the normal end of the index; within a
        // record it means damage.
        if (!readLE(f, 4, id)) break;
        Record r;
        r.fileId = id;
        std::uint32_t w1, w2, w3, maxEntries, n;
        if (!readLE(f, 4, r.keyBlockBase) || !readLE(f, 4, r.valueBlockBase) || !readLE(f, 4, r.maxInflated) ||
            !readLE(f, 4, r.maxCompressed) || !readLE(f, 1, w1) || !readLE(f, 1, w2) || !readLE(f, 1, w3) ||
            !readLE(f, 2, maxEntries) || !readLE(f, 2, n))
            return kOpenDamaged;
        r.offsetWidth = static_cast<std::uint8_t>(w1);
        r.valueOffsetWidth = static_cast<std::uint8_t>(w2);
        r.headerWidth = static_cast<std::uint8_t>(w3);
        r.maxEntries = static_cast<std::uint16_t>(maxEntries);
        // Widths outside 1..4 cannot be read into 32 bits: such a file is refused.
        if (!validWidth(r.offsetWidth) || !validWidth(r.valueOffsetWidth) || !validWidth(r.headerWidth))
            return kOpenDamaged;
        // keyBlockSpan subtracts these bases to find the end of the last key block, and an
        // inverted pair would wrap to a huge length.
        if (r.valueBlockBase < r.keyBlockBase) return kOpenDamaged;
        // The buffers are shared by all data files, so they must fit the largest block of any of
        // them.
        maxInflated_ = std::max(maxInflated_, r.maxInflated);
        maxCompressed_ = std::max(maxCompressed_, r.maxCompressed);
        maxEntries_ = std::max(maxEntries_, r.maxEntries);
        r.directory.resize(n);
        // Directory offsets are stored highest byte first, unlike the fixed fields above: with
        // width 2 the bytes 01 2C give 300.
        for (auto& [offset, key] : r.directory) {
            offset = 0;
            for (int i = 0; i < r.offsetWidth; ++i) {
                int c = std::fgetc(f);
                if (c == EOF) return kOpenDamaged;
                offset = (offset << 8) | static_cast<std::uint32_t>(c);
            }
            for (;;) {
                int c = std::fgetc(f);
                if (c == EOF) return kOpenDamaged;
                if (c == kKeyEnd) break;
                // A key of exactly kMaxKeyLength bytes passes; one more byte refuses the whole
                // index.
                if (key.size() >= kMaxKeyLength) return kOpenDamaged;
                key.push_back(static_cast<char>(c));
            }
        }
        read.push_back(std::move(r));
    }
    index.reset();
    // Searches run from the index's last record to its first.
    records_.assign(std::make_move_iterator(read.rbegin()), std::make_move_iterator(read.rend()));

    // These sizes also act as limits later: parseKeyBlock refuses more entries than keyTable_
    // holds, and readBlock refuses blocks larger than compressed_.
    keyTable_.assign(maxEntries_, {});
    compressed_.assign(maxCompressed_, 0);
    inflated_.assign(maxInflated_, 0);
    streams_.clear();
    // Streams are added in record order, so streams_[i] always belongs to records_[i].
    for (auto& r : records_) {
        char path[4096];
        // The id is written in lower-case hex without padding, so id 31 opens "1f.qnd". A path cut
        // short by the buffer is refused below.
        int len = std::snprintf(path, sizeof path, kDataFileFormat, dataDir ? dataDir : "", r.fileId);
        if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return kOpenDamaged;
        File data(std::fopen(path, "rb"));
        if (!data) return kOpenDamaged;
        int flag = std::fgetc(data.get());
        // The first byte of a data file tells which kind of keys it holds; getWordGroup compares
        // it with the script of the key.
        r.scriptFlag = flag == EOF ? 0 : static_cast<std::uint8_t>(flag);
        streams_.push_back(std::move(data));
    }
    opened_ = true;
    return kOpenOK;
}

// Needs n of at least 1, since the middle entry is read at once; getWordGroup skips empty
// directories. With first keys a, f, m and key h, the search visits 1, 2 and 1 again, then stops
// at 1, because h can only be in the block starting with f.
int PhraseDictionary::findBlock(const char* key, const std::vector<DirectoryEntry>& directory, int n) {
    int lo = 0, hi = n, mid = n / 2;
    for (;;) {
        int c = compareKeys(key, directory[mid].second.c_str());
        if (c == 0) return mid;
        int next;
        if (c < 0) {
            next = (mid + lo) / 2;
            hi = mid;
        } else {
            next = (mid + hi) / 2;
            lo = mid;
        }
        if (next == mid) return mid;
        mid = next;
    }
}

int PhraseDictionary::findKey(const char* key, const std::vector<KeyEntry>& table, int n) {
    // An empty block has nothing at or after the key.
    if (n <= 0) return 0;
    int lo = 0, hi = n, mid = n / 2;
    for (;;) {
        int c = compareKeys(key, table[mid].second.c_str());
        // Equal keys may repeat, and the search can land on any of them, so it steps back to the
        // first of the run.
        if (c == 0) {
            while (mid > 0 && compareKeys(key, table[mid - 1].second.c_str()) == 0) --mid;
            return mid;
        }
        int next;
        if (c < 0) {
            next = (mid + lo) / 2;
            hi = mid;
            if (next == mid) return mid;
        } else {
            next = (mid + hi) / 2;
            lo = mid;
            // The key sorts after entry mid, so its place is one further. With entries b, d, f,
            // key e gives 2 and key z gives 3, which equals n and means nothing follows.
            if (next == mid) return mid + 1;
        }
        mid = next;
    }
}

// Layout: offset and length of the value block, then for each entry a value offset and a key
// closed by ';'. Table slots past the returned count keep data of earlier blocks and must not be
// used.
int PhraseDictionary::parseKeyBlock(const Record& record, std::uint32_t length) {
    if (length > inflated_.size()) return -1;
    const unsigned char* p = inflated_.data();
    std::uint32_t pos = 0;
    auto readBE = [&](int width, std::uint64_t& out) {
        out = 0;
        for (int i = 0; i < width; ++i) {
            if (pos >= length) return false;
            out = (out << 8) | p[pos++];
        }
        return true;
    };
    // Both fields stay in members for the caller, which needs them to read the value block next.
    if (!readBE(record.headerWidth, valueBlockOffset_) || !readBE(record.headerWidth, valueBlockLength_)) return -1;
    int count = 0;
    while (pos < length) {
        // More entries than the index promised would overrun the table.
        if (static_cast<std::size_t>(count) >= keyTable_.size()) return -1;
        std::uint32_t offset = 0;
        for (int i = 0; i < record.valueOffsetWidth; ++i) {
            offset = (offset << 8) | p[pos++];
            // Checked after each step, so an offset must be followed by at least one more byte.
            // The first read is covered by the loop condition.
            if (pos >= length) return -1;
        }
        std::uint32_t start = pos;
        while (pos < length && p[pos] != kKeyEnd) ++pos;
        if (pos - start > kMaxKeyLength) return -1;
        keyTable_[count].first = offset;
        keyTable_[count].second.assign(reinterpret_cast<const char*>(p + start), pos - start);
        ++count;
        // The last key may end with the block instead of a ';'.
        if (pos < length) ++pos;  // the ';'
    }
    return count;
}

long PhraseDictionary::readBlock(std::size_t file, std::uint64_t position, std::uint64_t length) {
    // A block longer than the index's largest would overrun the read buffer.
    if (length == 0 || length > compressed_.size() || position > 0xFFFFFFFFull) return -1;
    std::FILE* f = streams_[file].get();
    if (std::fseek(f, static_cast<long>(position), SEEK_SET) != 0) return -1;
    // What was read is not counted: the inflate tells whether the buffer
    // holds a whole block.
    [[maybe_unused]] const std::size_t read = std::fread(compressed_.data(), 1, length, f);
    // On input this is the room in inflated_, on output the size produced. A block that would
    // inflate beyond that room fails instead of overrunning it.
    uLongf out = static_cast<uLongf>(inflated_.size());
    if (uncompress(inflated_.data(), &out, compressed_.data(), static_cast<uLong>(length)) != Z_OK) return -1;
    return static_cast<long>(out);
}

bool PhraseDictionary::keyBlockSpan(const Record& r, int b, std::uint64_t& position, std::uint64_t& length) const {
    // A block ends where the next begins, and the last one ends where the value blocks start. With
    // key base 1, value base 301 and offsets 0 and 120, block 0 is 120 bytes at 1 and block 1 is
    // 180 bytes at 121.
    const std::uint64_t own = r.directory[b].first;
    const std::uint64_t end = b + 1 < static_cast<int>(r.directory.size())
                                  ? r.directory[b + 1].first
                                  : static_cast<std::uint64_t>(r.valueBlockBase) - r.keyBlockBase;
    // Offsets must rise from block to block; an empty or backward span is refused.
    if (end <= own) return false;
    position = static_cast<std::uint32_t>(r.keyBlockBase + r.directory[b].first);
    length = end - own;
    return true;
}

// On success keyTable_ holds the keys and inflated_ the values of the same block, which is the
// state valueOf relies on.
bool PhraseDictionary::loadBlock(std::size_t file, int b, int& entries, long& valueLength) {
    const Record& r = records_[file];
    std::uint64_t position, length;
    if (!keyBlockSpan(r, b, position, length)) return false;
    long keyLength = readBlock(file, position, length);
    if (keyLength < 0) return false;
    entries = parseKeyBlock(r, static_cast<std::uint32_t>(keyLength));
    if (entries < 0) return false;
    // A key block without entries has no values to fetch, but is still a success, so the caller
    // moves on to the next block.
    if (entries == 0) {
        valueLength = 0;
        return true;
    }
    valueLength = readBlock(file, static_cast<std::uint32_t>(r.valueBlockBase + valueBlockOffset_), valueBlockLength_);
    return valueLength >= 0;
}

std::string PhraseDictionary::valueOf(int j, int entries, long valueLength, bool& inside) const {
    // Only start offsets are stored, so a value runs to the next start. Offsets 0, 5, 9 with 12
    // bytes of values give lengths 5, 4 and 3. Equal neighbours give an empty value that still
    // counts as inside.
    const std::uint64_t start = keyTable_[j].first;
    const std::uint64_t end = j + 1 < entries ? keyTable_[j + 1].first : static_cast<std::uint64_t>(valueLength);
    inside = start <= end && end <= static_cast<std::uint64_t>(valueLength);
    if (!inside) return {};
    return std::string(reinterpret_cast<const char*>(inflated_.data() + start), end - start);
}

bool PhraseDictionary::getWordGroup(const char* key, std::vector<Entry>& output, int& count) {
    // count comes in as the limit and goes out as the number taken, so the limit is saved before
    // count is overwritten.
    const int limit = count;
    if (!key) {
        count = 0;
        return false;
    }
    // One byte of 0x80 or above anywhere makes the key non-ASCII, and then only files flagged 1
    // are searched.
    std::uint8_t script = 0;
    for (const char* c = key; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80) script = 1;
    if (records_.empty() || !opened_) {
        count = 0;
        return true;
    }
    bool allExact = true;
    int collected = 0;
    for (std::size_t file = 0; file < records_.size() && file < streams_.size(); ++file) {
        const Record& r = records_[file];
        if (r.scriptFlag != script || r.directory.empty()) continue;
        const int n = static_cast<int>(r.directory.size());
        int block = findBlock(key, r.directory, n);
        std::uint64_t position, length;
        if (!keyBlockSpan(r, block, position, length)) return false;
        long keyLength = readBlock(file, position, length);
        if (keyLength < 0) return false;
        int entries = parseKeyBlock(r, static_cast<std::uint32_t>(keyLength));
        if (entries < 0) return false;
        int f = findKey(key, keyTable_, entries);
        if (f == entries) {
            // Nothing at or after the key in its block ends the whole look-up.
            count = 0;
            return true;
        }
        bool exact = compareKeys(keyTable_[f].second.c_str(), key) == 0;
        long valueLength = readBlock(file, static_cast<std::uint32_t>(r.valueBlockBase + valueBlockOffset_),
                                     valueBlockLength_);
        if (valueLength < 0) return false;
        // Starts again for each file, so output can receive up to limit entries from every file
        // searched while count reports just the last.
        collected = 0;
        for (int i = 0; f + i < entries && i < limit; ++i) {
            bool inside;
            std::string value = valueOf(f + i, entries, valueLength, inside);
            if (inside) output.emplace_back(keyTable_[f + i].second, std::move(value));
            // An entry whose value lies outside the block is not output but still uses up one
            // place of the limit.
            ++collected;
        }
        allExact = allExact && exact;
        while (collected < limit && block + 1 < n) {
            ++block;
            // A following block that cannot be read only ends the collecting from this file; what
            // was already taken stays and the look-up goes on.
            if (!loadBlock(file, block, entries, valueLength)) break;
            for (int j = 0; j < entries && collected < limit; ++j) {
                bool inside;
                std::string value = valueOf(j, entries, valueLength, inside);
                if (inside) output.emplace_back(keyTable_[j].second, std::move(value));
                ++collected;
            }
        }
    }
    count = collected;
    return allExact;
}
