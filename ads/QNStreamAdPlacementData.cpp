/*
 * Keeps, for each section, where ads are placed in a list and where more are waited for, and
 * converts between row numbers with and without ads. Waits and placed ads each use two parallel
 * sorted arrays: original rows count content only, while insertion and adjusted rows count placed
 * ads too. insertAdData turns a wait into a placed ad, clearAdsInAdjustedRange turns ads back into
 * waits, and edits of items or sections shift or renumber the arrays. An index found in one array
 * is used in its partner, so paired arrays must change together.
 */
#include "ads/QNStreamAdPlacementData.h"

#include <algorithm>

#include "ads/QNAdLog.h"
#include "ads/QNAdPositioning.h"

using ui::IndexPath;

namespace {

using Paths = QNStreamAdPlacementData::Paths;

// Entries that compare less than x.
int below(const Paths& a, IndexPath x) { return int(std::lower_bound(a.begin(), a.end(), x) - a.begin()); }
// Entries that compare less than or equal to x.
int upTo(const Paths& a, IndexPath x) { return int(std::upper_bound(a.begin(), a.end(), x) - a.begin()); }
// The first entry equal to x, or -1.
int find(const Paths& a, IndexPath x) {
    if (x.row == QNNotFoundRow) return -1;
    auto it = std::lower_bound(a.begin(), a.end(), x);
    return it != a.end() && *it == x ? int(it - a.begin()) : -1;
}

void shiftFrom(Paths& a, std::size_t from, int by) {
    for (std::size_t i = from; i < a.size(); ++i) a[i].row += by;
}


template <class Map>
void copyArray(Map& map, int from, int to) {
    auto it = map.find(from);
    if (it != map.end()) map[to] = it->second;
}

}  // namespace

QNStreamAdPlacementData::QNStreamAdPlacementData(const QNAdPositioning* positioning) {
    initializeDesiredPositionsFromPositioning(positioning);
}

void QNStreamAdPlacementData::initializeDesiredPositionsFromPositioning(const QNAdPositioning* positioning) {
    desiredOriginalPositions_.clear();
    desiredInsertionPositions_.clear();
    if (!positioning) return;
    Paths fixed = positioning->fixedPositions();
    std::sort(fixed.begin(), fixed.end());
    for (auto p : fixed) insertDesiredPositionsForIndexPath(p);
    const unsigned interval = positioning->repeatingInterval();
    if (interval < 2) return;
    // Repeating positions go on after the last fixed one, in its section. Without fixed ones the
    // start is -1, so an interval of 5 gives rows 4, 9 and 14 in section 0; after a last fixed row
    // of 3 it gives 8, 13 and 18.
    const int section = fixed.empty() ? 0 : fixed.back().section;
    const long long start = fixed.empty() ? -1 : fixed.back().row;
    auto& originals = positioningArrayForSection(section, desiredOriginalPositions_);
    // originals refers to the array that each call appends to, which is what ends the loop. Fixed
    // positions of this section count towards the limit.
    for (long long i = 1; originals.size() < kMaximumRepeatingPositions; ++i)
        insertDesiredPositionsForIndexPath(IndexPath{section, int(start + i * interval)});
}

void QNStreamAdPlacementData::insertDesiredPositionsForIndexPath(IndexPath ip) {
    auto& originals = positioningArrayForSection(ip.section, desiredOriginalPositions_);
    // The configured row counts the ads before it, so those are taken off: rows 2 and 5 become 2
    // and 4. Both arrays start equal, as for a list without ads; placing the first ad later moves
    // the second insertion row from 4 to 5, the configured one. Rows of a section have to arrive
    // in ascending order.
    const IndexPath original{ip.section, ip.row - int(originals.size())};
    originals.push_back(original);
    positioningArrayForSection(ip.section, desiredInsertionPositions_).push_back(original);
}

int QNStreamAdPlacementData::adjustedNumberOfItems(int n, int section) {
    if (n <= 0) return 0;
    // An ad whose original row is n would stand after the last item and is not counted: with ads
    // at original rows 2 and 4, 5 items give 7 rows but 4 items give 5.
    return n + upTo(positioningArrayForSection(section, originalAdIndexPaths_), IndexPath{section, n - 1});
}

IndexPath QNStreamAdPlacementData::adjustedIndexPathForOriginalIndexPath(IndexPath ip) {
    if (ip.row == QNNotFoundRow) return ip;
    // An ad at the same original row stands in front of the item, hence upTo: with ads at original
    // rows 2 and 4, item 2 is shown at row 3 and item 4 at row 6.
    return IndexPath{ip.section, ip.row + upTo(positioningArrayForSection(ip.section, originalAdIndexPaths_), ip)};
}

std::optional<IndexPath> QNStreamAdPlacementData::originalIndexPathForAdjustedIndexPath(IndexPath ip) {
    if (ip.row == QNNotFoundRow) return ip;
    const auto& adjusted = positioningArrayForSection(ip.section, adjustedAdIndexPaths_);
    if (find(adjusted, ip) >= 0) return std::nullopt;
    return IndexPath{ip.section, ip.row - below(adjusted, ip)};
}

std::optional<IndexPath> QNStreamAdPlacementData::nextAdInsertionIndexPathForAdjustedIndexPath(IndexPath ip) {
    const int largest = largestSectionIndexContainingAds();
    // After the given section the search starts at row 0 of each later one. The previous-position
    // lookup, by contrast, stays within its section and looks strictly before its path.
    for (IndexPath p = ip; p.section <= largest; p = IndexPath{p.section + 1, 0}) {
        auto it = desiredInsertionPositions_.find(p.section);
        if (it == desiredInsertionPositions_.end()) continue;
        const int b = below(it->second, p);
        if (b < int(it->second.size())) return it->second[std::size_t(b)];
    }
    return std::nullopt;
}

std::optional<IndexPath> QNStreamAdPlacementData::previousAdInsertionIndexPathForAdjustedIndexPath(IndexPath ip) {
    const auto& insertions = positioningArrayForSection(ip.section, desiredInsertionPositions_);
    const int i = below(insertions, ip);
    if (i == 0) return std::nullopt;
    return insertions[std::size_t(i - 1)];
}

void QNStreamAdPlacementData::insertAdData(std::shared_ptr<QNNativeAdData> data, IndexPath ip) {
    const int s = ip.section;
    auto& insertions = positioningArrayForSection(s, desiredInsertionPositions_);
    const int i = find(insertions, ip);
    // The path has to equal a wait's current insertion row exactly; otherwise the ad is not
    // placed.
    if (i < 0) {
        QNLogWarn("Attempted to insert an ad at position %s, which is not in the desired array.", QNIndexPathText(ip).c_str());
        return;
    }
    auto& originals = positioningArrayForSection(s, desiredOriginalPositions_);
    const IndexPath u = originals[std::size_t(i)];
    const IndexPath v = insertions[std::size_t(i)];
    auto& placedOriginal = positioningArrayForSection(s, originalAdIndexPaths_);
    auto& placedAdjusted = positioningArrayForSection(s, adjustedAdIndexPaths_);
    auto& records = adDataObjects_[s];
    const int j = below(placedAdjusted, v);
    placedOriginal.insert(placedOriginal.begin() + j, u);
    placedAdjusted.insert(placedAdjusted.begin() + j, v);
    records.insert(records.begin() + j, std::move(data));
    originals.erase(originals.begin() + i);
    insertions.erase(insertions.begin() + i);
    // After the insert and the erase, j + 1 is the first ad behind the new one and i the first
    // wait behind it, and each from there on moves down a row. Original rows stay, since no
    // content was added: with waits at 2 and 4, placing an ad at 2 makes the other's insertion row
    // 5 and leaves its original row 4.
    shiftFrom(placedAdjusted, std::size_t(j + 1), 1);
    shiftFrom(insertions, std::size_t(i), 1);
}

Paths QNStreamAdPlacementData::adjustedAdIndexPathsInAdjustedRange(int location, int length, int section) {
    Paths out;
    for (auto p : positioningArrayForSection(section, adjustedAdIndexPaths_))
        if (p.row >= location && p.row < location + length) out.push_back(p);
    return out;
}

void QNStreamAdPlacementData::clearAdsInAdjustedRange(int location, int length, int section) {
    auto& placedAdjusted = positioningArrayForSection(section, adjustedAdIndexPaths_);
    auto& placedOriginal = positioningArrayForSection(section, originalAdIndexPaths_);
    auto& records = adDataObjects_[section];
    auto& originals = positioningArrayForSection(section, desiredOriginalPositions_);
    auto& insertions = positioningArrayForSection(section, desiredInsertionPositions_);
    std::vector<std::size_t> inRange;
    for (std::size_t k = 0; k < placedAdjusted.size(); ++k)
        if (placedAdjusted[k].row >= location && placedAdjusted[k].row < location + length) inRange.push_back(k);
    // Last ad first, so that a wait put back is still moved up by each earlier ad that goes. Ads
    // at rows 2 and 5 come back as a wait at 5, then as waits at 2 and 4; in the other order the
    // second would stay at 5.
    for (auto k = inRange.rbegin(); k != inRange.rend(); ++k) {
        const IndexPath r = placedOriginal[*k], a = placedAdjusted[*k];
        // Waits at or before the ad's row stay where they are; only those
        // after it move up. (Counting waits by original position instead
        // would also move a wait that stands in front of the ad at the same
        // original position, and leave the waits out of order.)
        const int x = upTo(insertions, a);
        shiftFrom(insertions, std::size_t(x), -1);
        originals.insert(originals.begin() + x, r);
        insertions.insert(insertions.begin() + x, a);
    }
    // Backwards again, as erasing an entry renumbers those behind it.
    for (auto k = inRange.rbegin(); k != inRange.rend(); ++k) {
        placedAdjusted.erase(placedAdjusted.begin() + long(*k));
        placedOriginal.erase(placedOriginal.begin() + long(*k));
        if (*k < records.size()) records.erase(records.begin() + long(*k));
    }
}

bool QNStreamAdPlacementData::isAdAtAdjustedIndexPath(IndexPath ip) {
    return find(positioningArrayForSection(ip.section, adjustedAdIndexPaths_), ip) >= 0;
}

const Paths& QNStreamAdPlacementData::adjustedIndexPathsWithAdsInSection(int section) {
    return positioningArrayForSection(section, adjustedAdIndexPaths_);
}

std::shared_ptr<QNNativeAdData> QNStreamAdPlacementData::adDataAtAdjustedIndexPath(IndexPath ip) {
    const int i = find(positioningArrayForSection(ip.section, adjustedAdIndexPaths_), ip);
    auto& records = adDataObjects_[ip.section];
    if (i < 0 || std::size_t(i) >= records.size()) return nullptr;
    return records[std::size_t(i)];
}

int QNStreamAdPlacementData::largestSectionIndexContainingAds() const {
    // A section whose waits have all been placed keeps its key with an empty array, so it still
    // counts here.
    return desiredInsertionPositions_.empty() ? 0 : desiredInsertionPositions_.rbegin()->first;
}

void QNStreamAdPlacementData::clearPositioningArraysInDictionariesAtSection(int section) {
    desiredInsertionPositions_.erase(section);
    desiredOriginalPositions_.erase(section);
    adjustedAdIndexPaths_.erase(section);
    originalAdIndexPaths_.erase(section);
    adDataObjects_.erase(section);
}

// The two sections must differ, as the source is erased at the end. The section inside each path
// is rewritten as well, because lookups compare it along with the row.
void QNStreamAdPlacementData::moveAllPositioningArraysInDictionariesAtSection(int from, int to) {
    copyArray(desiredInsertionPositions_, from, to);
    copyArray(desiredOriginalPositions_, from, to);
    copyArray(adjustedAdIndexPaths_, from, to);
    copyArray(originalAdIndexPaths_, from, to);
    copyArray(adDataObjects_, from, to);
    updateAllSectionsForPositioningArraysAtSection(to);
    clearPositioningArraysInDictionariesAtSection(from);
}

void QNStreamAdPlacementData::updateAllSectionsForPositioningArraysAtSection(int section) {
    for (auto* map : {&desiredInsertionPositions_, &desiredOriginalPositions_, &adjustedAdIndexPaths_,
                      &originalAdIndexPaths_}) {
        auto it = map->find(section);
        if (it == map->end()) continue;
        for (auto& p : it->second) p.section = section;
    }
}

void QNStreamAdPlacementData::insertSections(std::vector<int> sections) {
    std::sort(sections.begin(), sections.end());
    for (int a : sections) {
        const int largest = largestSectionIndexContainingAds();
        if (largest < a) continue;
        // From the last section down, so that s + 1 has already been vacated: inserting at 1 among
        // sections 0 to 2 moves 2 to 3 and then 1 to 2.
        for (int s = largest; s >= a; --s)
            if (desiredInsertionPositions_.count(s)) moveAllPositioningArraysInDictionariesAtSection(s, s + 1);
    }
}

void QNStreamAdPlacementData::deleteSections(std::vector<int> sections) {
    // Highest first, so removing one section does not renumber those still to be removed. After
    // each removal the later sections move up in ascending order, each into the slot just emptied.
    std::sort(sections.rbegin(), sections.rend());
    for (int a : sections) {
        const int largest = largestSectionIndexContainingAds();
        clearPositioningArraysInDictionariesAtSection(a);
        if (largest <= a) continue;
        for (int c = a + 1; c <= largest; ++c)
            if (desiredInsertionPositions_.count(c)) moveAllPositioningArraysInDictionariesAtSection(c, c - 1);
    }
}

void QNStreamAdPlacementData::moveSection(int from, int to) {
    // Copied out before deleteSections erases them. The target counts sections after the removal:
    // moving 0 to 2 among three sections first makes the others 0 and 1, and then nothing has to
    // make way at 2.
    Paths insertions = positioningArrayForSection(from, desiredInsertionPositions_);
    Paths originals = positioningArrayForSection(from, desiredOriginalPositions_);
    Paths placedAdjusted = positioningArrayForSection(from, adjustedAdIndexPaths_);
    Paths placedOriginal = positioningArrayForSection(from, originalAdIndexPaths_);
    auto records = adDataObjects_[from];
    deleteSections({from});
    insertSections({to});
    desiredInsertionPositions_[to] = std::move(insertions);
    desiredOriginalPositions_[to] = std::move(originals);
    adjustedAdIndexPaths_[to] = std::move(placedAdjusted);
    originalAdIndexPaths_[to] = std::move(placedOriginal);
    adDataObjects_[to] = std::move(records);
    updateAllSectionsForPositioningArraysAtSection(to);
}

void QNStreamAdPlacementData::insertItemsAtIndexPaths(Paths paths) {
    std::sort(paths.begin(), paths.end());
    for (auto p : paths) {
        auto& originals = positioningArrayForSection(p.section, desiredOriginalPositions_);
        auto& insertions = positioningArrayForSection(p.section, desiredInsertionPositions_);
        // Entries at the inserted row move too, so the new item goes in front of an ad that stood
        // there. With ads at original rows 2 and 4, shown at 2 and 5, inserting at 3 gives
        // original rows 2 and 5, shown at 2 and 6.
        const int d = below(originals, p);
        shiftFrom(originals, std::size_t(d), 1);
        shiftFrom(insertions, std::size_t(d), 1);
        auto& placedOriginal = positioningArrayForSection(p.section, originalAdIndexPaths_);
        auto& placedAdjusted = positioningArrayForSection(p.section, adjustedAdIndexPaths_);
        const int a = below(placedOriginal, p);
        shiftFrom(placedOriginal, std::size_t(a), 1);
        shiftFrom(placedAdjusted, std::size_t(a), 1);
    }
}

void QNStreamAdPlacementData::deleteItemsAtIndexPaths(Paths paths) {
    std::sort(paths.begin(), paths.end());
    int section = paths.empty() ? 0 : paths.front().section;
    int handled = 0;
    for (auto p : paths) {
        if (p.section != section) {
            section = p.section;
            handled = 0;
        }
        // The paths use the numbering from before the batch, so rows already removed from this
        // section are taken off: rows 1 and 3 are handled as 1 and 2, and an ad at original row 4
        // ends at 2.
        const IndexPath h{p.section, p.row - handled};
        auto& originals = positioningArrayForSection(p.section, desiredOriginalPositions_);
        auto& insertions = positioningArrayForSection(p.section, desiredInsertionPositions_);
        // upTo leaves an entry at the deleted row where it is: it then stands in front of the item
        // that followed.
        const int d = upTo(originals, h);
        shiftFrom(originals, std::size_t(d), -1);
        shiftFrom(insertions, std::size_t(d), -1);
        auto& placedOriginal = positioningArrayForSection(p.section, originalAdIndexPaths_);
        auto& placedAdjusted = positioningArrayForSection(p.section, adjustedAdIndexPaths_);
        const int a = upTo(placedOriginal, h);
        shiftFrom(placedOriginal, std::size_t(a), -1);
        shiftFrom(placedAdjusted, std::size_t(a), -1);
        ++handled;
    }
}

void QNStreamAdPlacementData::moveItemAtIndexPath(IndexPath from, IndexPath to) {
    // The target row is read in the numbering left after the item has been taken out.
    deleteItemsAtIndexPaths({from});
    insertItemsAtIndexPaths({to});
}

std::string QNIndexPathText(ui::IndexPath ip) {
    return "<section " + std::to_string(ip.section) + ", row " + std::to_string(ip.row) + ">";
}
