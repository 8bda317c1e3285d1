/*
 * Turns key and value pairs into the data files and index that PhraseDictionary reads. write
 * checks the entries of each file, has build sort, cut and compress them, stores the data file and
 * appends its index record; the index is written last. Field order, widths and byte order here
 * must stay in step with PhraseDictionary::open and parseKeyBlock. Sorting uses the reader's own
 * compareKeys, since its binary searches depend on that order.
 */
#include "pronunciation/PhraseDictionaryBuilder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/sys/Files.h"
#include "platform/sys/Url.h"
#include "pronunciation/PhraseDictionary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Smallest number of bytes that holds largest: 255 takes 1 and 256 takes 2. It stops at 4, the
// widest the reader accepts, and minWidth can only raise the result.
int widthFor(std::uint64_t largest, int minWidth) {
    int w = 1;
    while (w < 4 && largest >= (std::uint64_t(1) << (8 * w))) ++w;
    return std::max(w, std::clamp(minWidth, 1, 4));
}

// Highest byte first: 300 in width 2 becomes 01 2C. Directory offsets and everything inside key
// blocks use this form, while putLE serves the fixed index fields.
void putBE(Bytes& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putLE(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes deflate(const Bytes& raw) {
    // compressBound gives the worst case, so the output always has room; the vector is cut to the
    // real size afterwards. Even empty input yields a few bytes, so a block of empty values never
    // has length 0, which the reader would refuse.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

bool sameKey(const std::string& a, const std::string& b) { return PhraseDictionary::compareKeys(a.c_str(), b.c_str()) == 0; }

}  // namespace

std::optional<std::string> PhraseDictionaryBuilder::checkEntry(const Entry& e) {
    const auto& [key, value] = e;
    if (key.empty()) return "empty key";
    if (key.size() > PhraseDictionary::kMaxKeyLength) return "key longer than 150 bytes: " + key.substr(0, 40);
    // A ';' would end the key early in the file, and a NUL would end it early in compareKeys.
    // Values may hold ';' because offsets bound them.
    if (key.find(';') != std::string::npos || key.find('\0') != std::string::npos)
        return "key holds ';' or NUL: " + key;
    if (!sys::isValidUtf8(key)) return "key is not UTF-8";
    if (value.find('\0') != std::string::npos || !sys::isValidUtf8(value)) return "value of " + key + " is not UTF-8 text";
    return std::nullopt;
}

std::vector<PhraseDictionaryBuilder::DataFile> PhraseDictionaryBuilder::splitByScript(std::vector<Entry> entries) {
    DataFile ascii{1, {}}, other{2, {}};
    for (auto& e : entries) {
        // Only the key decides, not the value. The reader searches just the files whose flag
        // matches the key, so the two kinds must not be mixed.
        bool high = std::any_of(e.first.begin(), e.first.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        (high ? other : ascii).entries.push_back(std::move(e));
    }
    std::vector<DataFile> files;
    if (!ascii.entries.empty()) files.push_back(std::move(ascii));
    if (!other.entries.empty()) files.push_back(std::move(other));
    return files;
}

PhraseDictionaryBuilder::Built PhraseDictionaryBuilder::build(const DataFile& file, const Options& options) {
    std::vector<Entry> entries = file.entries;
    // Keys differing only in letter case count as equal, and the stable sort keeps them in the
    // order given.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return PhraseDictionary::compareKeys(a.first.c_str(), b.first.c_str()) < 0;
    });
    const std::size_t perBlock = std::clamp<std::size_t>(options.blockEntries, 1, 65535);

    // Cut into blocks, keeping runs of equal keys together.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // [begin, end)
    for (std::size_t i = 0; i < entries.size();) {
        // The reader looks for the first equal key within a single block, so a run must not be
        // split. With 2 entries per block, keys a, b, B, c become one block of a, b, B and one of
        // c.
        std::size_t end = std::min(entries.size(), i + perBlock);
        while (end < entries.size() && end > i && sameKey(entries[end - 1].first, entries[end].first)) ++end;
        blocks.emplace_back(i, end);
        i = end;
    }

    // Value blocks first: their offsets and lengths go into the key blocks.
    std::vector<Bytes> valueBlocks;
    std::vector<std::vector<std::uint64_t>> valueOffsets;
    std::uint64_t largestValueOffset = 0, largestInflated = 0, largestCompressed = 0, largestEntries = 0;
    for (auto [b, e] : blocks) {
        Bytes raw;
        std::vector<std::uint64_t> offsets;
        for (std::size_t i = b; i < e; ++i) {
            // The offset is taken before the value is appended, so it marks where this value
            // starts in the inflated block.
            offsets.push_back(raw.size());
            largestValueOffset = std::max<std::uint64_t>(largestValueOffset, raw.size());
            raw.insert(raw.end(), entries[i].second.begin(), entries[i].second.end());
        }
        largestInflated = std::max<std::uint64_t>(largestInflated, raw.size());
        // The real block size is recorded, as a run of equal keys can push it past perBlock and
        // the reader sizes its key table from this number.
        largestEntries = std::max<std::uint64_t>(largestEntries, e - b);
        valueBlocks.push_back(deflate(raw));
        largestCompressed = std::max<std::uint64_t>(largestCompressed, valueBlocks.back().size());
        valueOffsets.push_back(std::move(offsets));
    }
    std::vector<std::uint64_t> valueStarts;
    std::uint64_t at = 0, largestHeader = 0;
    for (const auto& v : valueBlocks) {
        valueStarts.push_back(at);
        // Start and length of a value block are written with one shared width, so the larger of
        // the two counts.
        largestHeader = std::max({largestHeader, at, std::uint64_t(v.size())});
        at += v.size();
    }
    const int w2 = widthFor(largestValueOffset, options.minWidth);
    const int w3 = widthFor(largestHeader, options.minWidth);

    std::vector<Bytes> keyBlocks;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        Bytes raw;
        putBE(raw, valueStarts[k], w3);
        putBE(raw, valueBlocks[k].size(), w3);
        for (std::size_t i = blocks[k].first; i < blocks[k].second; ++i) {
            putBE(raw, valueOffsets[k][i - blocks[k].first], w2);
            raw.insert(raw.end(), entries[i].first.begin(), entries[i].first.end());
            raw.push_back(';');
        }
        // Key blocks count towards the same maxima as value blocks because the reader inflates
        // both into one buffer.
        largestInflated = std::max<std::uint64_t>(largestInflated, raw.size());
        keyBlocks.push_back(deflate(raw));
        largestCompressed = std::max<std::uint64_t>(largestCompressed, keyBlocks.back().size());
    }
    std::vector<std::uint64_t> keyStarts;
    at = 0;
    std::uint64_t largestKeyStart = 0;
    for (const auto& k : keyBlocks) {
        keyStarts.push_back(at);
        // Starts only grow, so the last one assigned is the largest.
        largestKeyStart = at;
        at += k.size();
    }
    const int w1 = widthFor(largestKeyStart, options.minWidth);

    Built out;
    bool high = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
        return std::any_of(e.first.begin(), e.first.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    });
    // The flag byte comes first, which makes keyBase 1. Value blocks must follow the key blocks
    // directly: the reader takes valueBase as the end of the last key block.
    out.data.push_back(high ? 1 : 0);
    const std::uint64_t keyBase = out.data.size();
    for (const auto& k : keyBlocks) out.data.insert(out.data.end(), k.begin(), k.end());
    const std::uint64_t valueBase = out.data.size();
    for (const auto& v : valueBlocks) out.data.insert(out.data.end(), v.begin(), v.end());

    Bytes& r = out.indexRecord;
    putLE(r, file.fileId, 4);
    putLE(r, keyBase, 4);
    putLE(r, valueBase, 4);
    putLE(r, largestInflated, 4);
    putLE(r, largestCompressed, 4);
    r.push_back(static_cast<std::uint8_t>(w1));
    r.push_back(static_cast<std::uint8_t>(w2));
    r.push_back(static_cast<std::uint8_t>(w3));
    putLE(r, largestEntries, 2);
    putLE(r, blocks.size(), 2);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        putBE(r, keyStarts[k], w1);
        // The first key of each block goes into the directory, which lets the reader choose a
        // block without inflating any.
        const std::string& first = entries[blocks[k].first].first;
        r.insert(r.end(), first.begin(), first.end());
        r.push_back(';');
    }
    return out;
}

std::string PhraseDictionaryBuilder::dataFilePath(const std::string& dir, std::uint32_t fileId) {
    char name[32];
    // Must give the same name as the reader's format, lower-case hex without padding.
    std::snprintf(name, sizeof name, "%x.qnd", fileId);
    return dir + "/" + name;
}

std::optional<std::string> PhraseDictionaryBuilder::write(const std::string& dir, const std::vector<DataFile>& files,
                                                          const Options& options) {
    std::vector<std::uint8_t> index;
    for (const auto& f : files) {
        for (const auto& e : f.entries)
            if (auto why = checkEntry(e)) return why;
        // The index stores the number of blocks in 2 bytes. Blocks other than the last hold at
        // least blockEntries entries, so with 100 per block up to 6553500 entries fit.
        if (f.entries.size() > 65535u * options.blockEntries) return "too many entries for one file";
        Built b = build(f, options);
        if (!sys::writeFile(dataFilePath(dir, f.fileId), std::string_view(reinterpret_cast<const char*>(b.data.data()), b.data.size())))
            return "cannot write " + dataFilePath(dir, f.fileId);
        // Records follow the order of files, and the reader searches them in reverse, so the last
        // file given is searched first.
        index.insert(index.end(), b.indexRecord.begin(), b.indexRecord.end());
    }
    // Written only after all data files succeeded; an earlier failure leaves the data files
    // already stored but does not touch the index.
    if (!sys::writeFile(dir + "/" + kIndexFileName, std::string_view(reinterpret_cast<const char*>(index.data()), index.size())))
        return "cannot write the index in " + dir;
    return std::nullopt;
}
