/*
 * Places loaded ads at the waiting positions around the visible rows and keeps them consistent
 * while the content changes. Item counts and the considered range use original paths, while
 * waiting positions, ad rows and everything told to the delegate use adjusted ones. New visible
 * rows or a finished ad request start a fill, which takes ads from the source until the range ends
 * or the source has none. Content edits go to the placement data first and then, except for an
 * item move, to the section counts. Loading an ad unit swaps the placement data for a new one, so
 * the paths of ads already shown must be collected before that.
 */
#include "ads/QNStreamAdPlacer.h"

#include <algorithm>
#include <set>

#include "ads/QNAdLog.h"
#include "ads/QNAdPositioning.h"
#include "ads/QNInstanceProvider.h"
#include "ads/QNNativePositionSource.h"

using ui::IndexPath;


// Leaves the ad source and the placement data null; placerWithViewController fills in both before
// anyone else gets the object.
QNStreamAdPlacer::QNStreamAdPlacer(std::weak_ptr<ui::ViewController> vc, const QNAdPositioning& positioning,
                                   QNAdRenderingClass renderingClass)
    : viewController(std::move(vc)),
      adPositioning_(positioning.copy()),
      defaultAdRenderingClass_(std::move(renderingClass)) {}

std::shared_ptr<QNStreamAdPlacer> QNStreamAdPlacer::placerWithViewController(
    std::weak_ptr<ui::ViewController> viewController, const QNAdPositioning& positioning,
    QNAdRenderingClass defaultAdRenderingClass) {
    // The source takes the placer as its delegate through a shared pointer, so the placer must be
    // owned by one before the source can be built.
    std::shared_ptr<QNStreamAdPlacer> placer(
        new QNStreamAdPlacer(std::move(viewController), positioning, std::move(defaultAdRenderingClass)));
    auto& provider = QNInstanceProvider::sharedProvider();
    placer->adSource_ =
        provider.buildNativeAdSourceWithDelegate(std::static_pointer_cast<QNNativeAdSourceDelegate>(placer));
    placer->adPlacementData_ = provider.buildStreamAdPlacementDataWithPositioning(placer->adPositioning_.get());
    return placer;
}

QNStreamAdPlacer::~QNStreamAdPlacer() {
    if (positioningSource_) positioningSource_->cancel();
}

// Looks up without operator[], which would create an entry. The walks below stop at a section
// without an entry, so a stray zero entry would change where they end.
int QNStreamAdPlacer::countOf(int section) const {
    auto it = sectionCounts_.find(section);
    return it == sectionCounts_.end() ? 0 : it->second;
}

void QNStreamAdPlacer::setVisibleIndexPaths(std::vector<IndexPath> paths) {
    // With no range set, a fill returns at once, so a finished request places nothing until rows
    // are visible again.
    if (paths.empty()) {
        visibleIndexPaths_.clear();
        topConsideredIndexPath_.reset();
        bottomConsideredIndexPath_.reset();
        return;
    }
    std::sort(paths.begin(), paths.end());
    visibleIndexPaths_ = std::move(paths);
    topConsideredIndexPath_ = visibleIndexPaths_.front();
    // With 5 visible rows ending at row 9, the walk takes 5 + 3 = 8 steps and ends at row 17 if
    // the section has that many items. The top stays at the first visible row, so positions above
    // it are not filled.
    bottomConsideredIndexPath_ = furthestValidIndexPathAfterIndexPath(
        visibleIndexPaths_.back(), int(visibleIndexPaths_.size()) + kExtraConsideredRows);
    fillAdsInConsideredRange();
}

// With counts {0: 3, 1: 0, 2: 4}, three steps from (0, 1) go to (0, 2), (2, 0) and (2, 1). If the
// content ends early, the last path reached is returned.
IndexPath QNStreamAdPlacer::furthestValidIndexPathAfterIndexPath(IndexPath ip, int distance) const {
    IndexPath at = ip;
    for (int step = 0; step < distance; ++step) {
        if (at.row + 1 < countOf(at.section)) {
            ++at.row;
            continue;
        }
        int next = at.section + 1;
        while (sectionCounts_.count(next) && sectionCounts_.at(next) == 0) ++next;
        if (!sectionCounts_.count(next)) break;
        at = IndexPath{next, 0};
    }
    return at;
}

IndexPath QNStreamAdPlacer::earliestValidIndexPathBeforeIndexPath(IndexPath ip, int distance) const {
    IndexPath at = ip;
    for (int step = 0; step < distance; ++step) {
        if (at.row > 0) {
            --at.row;
            continue;
        }
        // Sections counted as empty are skipped, so the count minus one taken below is a real last
        // row.
        int previous = at.section - 1;
        while (sectionCounts_.count(previous) && sectionCounts_.at(previous) == 0) --previous;
        if (!sectionCounts_.count(previous)) break;
        at = IndexPath{previous, sectionCounts_.at(previous) - 1};
    }
    return at;
}

bool QNStreamAdPlacer::shouldPlaceAdAtIndexPath(std::optional<IndexPath> ip) {
    if (!topConsideredIndexPath_ || !bottomConsideredIndexPath_ || !ip) return false;
    // Desired positions can lie beyond the content. With 5 items and no ads yet, row 5 is refused,
    // because an ad there would follow the last item and never be shown.
    if (ip->row >= adPlacementData_->adjustedNumberOfItems(countOf(ip->section), ip->section)) return false;
    // The bounds are converted anew on each call because every placed ad pushes later rows down. A
    // bottom at original row 10 is adjusted row 12 once two ads stand before it, so the range
    // stays tied to the same content items.
    const IndexPath top = adPlacementData_->adjustedIndexPathForOriginalIndexPath(*topConsideredIndexPath_);
    const IndexPath bottom = adPlacementData_->adjustedIndexPathForOriginalIndexPath(*bottomConsideredIndexPath_);
    return top <= *ip && *ip <= bottom;
}

std::shared_ptr<QNNativeAdData> QNStreamAdPlacer::retrieveAdDataForInsertionPath(IndexPath) {
    auto ad = adSource_->dequeueAdForAdUnitIdentifier(adUnitID_);
    if (!ad) return nullptr;
    return std::make_shared<QNNativeAdData>(QNNativeAdData{adUnitID_, ad, defaultAdRenderingClass_});
}

void QNStreamAdPlacer::fillAdsInConsideredRange() {
    if (!topConsideredIndexPath_ || !bottomConsideredIndexPath_) return;
    // The delegate may let go of the placer while it inserts rows.
    auto keep = shared_from_this();
    auto p = adPlacementData_->nextAdInsertionIndexPathForAdjustedIndexPath(
        adPlacementData_->adjustedIndexPathForOriginalIndexPath(*topConsideredIndexPath_));
    while (shouldPlaceAdAtIndexPath(p)) {
        auto record = retrieveAdDataForInsertionPath(*p);
        // The position stays waiting, and adSourceDidFinishRequest takes up the fill again when
        // more ads have arrived.
        if (!record) break;
        // Through this the ad can ask the placer for the view controller that presents its modal
        // view.
        record->ad->delegate = std::static_pointer_cast<QNNativeAdDelegate>(shared_from_this());
        // The data must know the ad before the delegate hears of it, since a view that inserts a
        // row will ask for counts that include it.
        adPlacementData_->insertAdData(record, *p);
        if (auto d = delegate.lock()) d->adPlacerDidLoadAdAtIndexPath(*this, *p);
        // The search includes its starting path, but the position just filled no longer waits, so
        // the loop moves on to a later one.
        p = adPlacementData_->nextAdInsertionIndexPathForAdjustedIndexPath(*p);
    }
}

void QNStreamAdPlacer::adSourceDidFinishRequest(QNNativeAdSource&) { fillAdsInConsideredRange(); }

void QNStreamAdPlacer::displayContentForAdAtAdjustedIndexPath(IndexPath ip) {
    if (auto record = adPlacementData_->adDataAtAdjustedIndexPath(ip)) record->ad->displayContentWithCompletion(nullptr);
}

std::string QNStreamAdPlacer::reuseIdentifierForRenderingClassAtIndexPath(std::optional<IndexPath>) const {
    return "Varno" + defaultAdRenderingClass_.name;
}

void QNStreamAdPlacer::renderAdAtIndexPath(IndexPath ip, const std::shared_ptr<ui::View>& view) {
    auto record = adPlacementData_->adDataAtAdjustedIndexPath(ip);
    // Content rows have no record; for them the view is left untouched.
    if (!record) {
        QNLogError("-renderAdAtIndexPath: An ad does not exist at indexPath");
        return;
    }
    record->ad->prepareForDisplayInView(view);
}

ui::Size QNStreamAdPlacer::sizeForAdAtIndexPath(IndexPath ip, double maximumWidth) {
    auto record = adPlacementData_->adDataAtAdjustedIndexPath(ip);
    // Only the class recorded with a placed ad is asked for a size. Otherwise a width of 320 gives
    // {320, 44}.
    if (record && record->renderingClass.sizeWithMaximumWidth) return record->renderingClass.sizeWithMaximumWidth(maximumWidth);
    const ui::Size size{maximumWidth, kDefaultAdHeight};
    char sizeText[64];
    std::snprintf(sizeText, sizeof sizeText, "{%g, %g}", size.width, size.height);
    const std::string className = record ? record->renderingClass.name : defaultAdRenderingClass_.name;
    QNLogWarn("WARNING: + (CGSize)sizeWithMaximumWidth:(CGFloat)maximumWidth is NOT implemented for native ad "
              "rendering class %s at index path %s. You MUST implement this method to ensure that ad placer native "
              "ad cells are correctly sized. Returning a default size of %s for now.",
              className.c_str(), QNIndexPathText(ip).c_str(), sizeText);
    return size;
}

void QNStreamAdPlacer::loadAdsForAdUnitID(const std::string& adUnitID,
                                          std::optional<QNNativeAdRequestTargeting> targeting) {
    auto keep = shared_from_this();
    adUnitID_ = adUnitID;
    // Copied out now, because the returned arrays belong to the placement data that is replaced
    // below.
    std::vector<IndexPath> placed;
    for (auto& [section, count] : sectionCounts_) {
        const auto& paths = adPlacementData_->adjustedIndexPathsWithAdsInSection(section);
        placed.insert(placed.end(), paths.begin(), paths.end());
    }
    auto& provider = QNInstanceProvider::sharedProvider();
    if (!adUnitID.empty()) {
        if (dynamic_cast<QNClientAdPositioning*>(adPositioning_.get())) {
            adPlacementData_ = provider.buildStreamAdPlacementDataWithPositioning(adPositioning_.get());
        } else if (dynamic_cast<QNServerAdPositioning*>(adPositioning_.get())) {
            // No positions are wanted until the server answers, so ads that arrive earlier stay in
            // the source.
            adPlacementData_ = provider.buildStreamAdPlacementDataWithPositioning(nullptr);
            // A late answer for the previous ad unit would otherwise overwrite the positions of
            // the new one.
            if (positioningSource_) positioningSource_->cancel();
            positioningSource_ = provider.buildNativePositioningSource();
            // The placer owns the positioning source, so a strong reference in the callback could
            // keep the placer alive through its own member.
            std::weak_ptr<QNStreamAdPlacer> weak = weak_from_this();
            positioningSource_->loadPositionsWithAdUnitIdentifier(
                adUnitID, [weak, adUnitID](std::shared_ptr<QNClientAdPositioning> positioning,
                                           std::optional<sys::Error> error) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (error) {
                        if (error->code == QNNativePositionSource::PositionsNotConfigured)
                            QNLogError("ERROR: Ad placer cannot show any ads because ad positions have not been "
                                       "configured for your ad unit %s. You must assign positions by editing the ad "
                                       "unit's settings on the Varno website.",
                                       adUnitID.c_str());
                        else
                            QNLogError("ERROR: Ad placer failed to get positions from the ad server for ad unit ID "
                                       "%s. Error: %s",
                                       adUnitID.c_str(), error->message.c_str());
                        return;
                    }
                    // The new positions are used from the next fill on, started by new visible
                    // rows or a finished ad request.
                    self->adPlacementData_ =
                        QNInstanceProvider::sharedProvider().buildStreamAdPlacementDataWithPositioning(
                            positioning.get());
                });
        }
    } else {
        adPlacementData_ = provider.buildStreamAdPlacementDataWithPositioning(nullptr);
    }
    // Told after the swap, so that a view asking for its counts now gets them without the old ad
    // rows.
    if (!placed.empty())
        if (auto d = delegate.lock()) d->adPlacerDidRemoveAdsAtIndexPaths(*this, placed);
    // Requested last, so the removal of old ad rows is reported before any new ad can be placed.
    if (!adUnitID.empty()) adSource_->loadAdsWithAdUnitIdentifier(adUnitID, std::move(targeting));
    else QNLogError("Ad placer cannot load ads with a nil ad unit ID.");
}

std::vector<IndexPath> QNStreamAdPlacer::adjustedIndexPathsForOriginalIndexPaths(const std::vector<IndexPath>& paths) {
    std::vector<IndexPath> out;
    out.reserve(paths.size());
    for (auto p : paths) out.push_back(adjustedIndexPathForOriginalIndexPath(p));
    return out;
}

// The result can be shorter than the input, so indexes in the two lists need not match.
std::vector<IndexPath> QNStreamAdPlacer::originalIndexPathsForAdjustedIndexPaths(const std::vector<IndexPath>& paths) {
    std::vector<IndexPath> out;
    for (auto p : paths)
        if (auto o = originalIndexPathForAdjustedIndexPath(p)) out.push_back(*o);
    return out;
}

void QNStreamAdPlacer::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    adPlacementData_->insertItemsAtIndexPaths(paths);
    for (auto p : paths) sectionCounts_[p.section] = countOf(p.section) + 1;
}

// Expects the paths of one section, ascending and without duplicates. With 10 items, ads before
// items 4 and 9, and rows 3, 8 and 9 deleted, the run at the end starts at row 8. Item 7 is at
// adjusted row 8 and the total is 12, so the range is {8, 4}, which takes in the ad at row 10 but
// not the one at row 4.
std::pair<int, int> QNStreamAdPlacer::rangeToDeleteInSection(int section, const std::vector<IndexPath>& deleted) {
    const int n = countOf(section);
    // If the last item stays, every ad still has content after it and none has to go.
    if (deleted.empty() || deleted.back().row + 1 != n) return {0, 0};
    std::size_t lowest = deleted.size() - 1;
    while (lowest > 0 && deleted[lowest - 1].row + 1 == deleted[lowest].row) --lowest;
    const IndexPath run = deleted[lowest];
    const int total = adPlacementData_->adjustedNumberOfItems(n, section);
    if (run.row == 0) return {0, total};
    // The range starts at the last item kept, not at the first one deleted, so that ads standing
    // between the two are included. The kept item is itself no ad row, so including it removes
    // nothing.
    const int before = adPlacementData_->adjustedIndexPathForOriginalIndexPath(IndexPath{section, run.row - 1}).row;
    return {before, total - before};
}

void QNStreamAdPlacer::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    auto keep = shared_from_this();
    std::vector<IndexPath> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    std::set<int> sections;
    for (auto p : sorted) sections.insert(p.section);
    std::vector<IndexPath> removed;
    for (int s : sections) {
        std::vector<IndexPath> inSection;
        for (auto p : sorted)
            if (p.section == s) inSection.push_back(p);
        // Worked out before any deletion, while counts and adjusted rows still describe what the
        // view shows; the delegate is owed paths from before the change.
        const auto [location, length] = rangeToDeleteInSection(s, inSection);
        auto ads = adPlacementData_->adjustedAdIndexPathsInAdjustedRange(location, length, s);
        removed.insert(removed.end(), ads.begin(), ads.end());
        adPlacementData_->clearAdsInAdjustedRange(location, length, s);
    }
    adPlacementData_->deleteItemsAtIndexPaths(sorted);
    for (auto p : sorted) sectionCounts_[p.section] = countOf(p.section) - 1;
    if (!removed.empty())
        if (auto d = delegate.lock()) d->adPlacerDidRemoveAdsAtIndexPaths(*this, removed);
}

void QNStreamAdPlacer::moveItemAtIndexPath(IndexPath from, IndexPath to) {
    auto keep = shared_from_this();
    // Ads before a section's last item would stand after the last item once
    // it moves away, where no row shows them: they go, as on a deletion at
    // the section's end, and the view is told in the same batch.
    const auto [location, length] = rangeToDeleteInSection(from.section, {from});
    // Read before clearing, after which these paths are no longer recorded. If the item moved is
    // not the last of its section, the range is empty.
    auto removed = adPlacementData_->adjustedAdIndexPathsInAdjustedRange(location, length, from.section);
    adPlacementData_->clearAdsInAdjustedRange(location, length, from.section);
    // The counts stay: the view asks its sections' counts again at the end
    // of the batch, and they are reported then.
    adPlacementData_->moveItemAtIndexPath(from, to);
    if (!removed.empty())
        if (auto d = delegate.lock()) d->adPlacerDidRemoveAdsAtIndexPaths(*this, removed);
}

void QNStreamAdPlacer::insertSections(const std::vector<int>& sections) {
    adPlacementData_->insertSections(sections);
    insertItemCountSections(sections);
}

void QNStreamAdPlacer::deleteSections(const std::vector<int>& sections) {
    adPlacementData_->deleteSections(sections);
    deleteItemCountSections(sections);
}

void QNStreamAdPlacer::moveSection(int from, int to) {
    adPlacementData_->moveSection(from, to);
    // Saved first, since the deletion shifts the counts. The target is an index in the numbering
    // after the removal: moving 0 to 2 in {0: 5, 1: 2, 2: 7} gives {0: 2, 1: 7}, then {0: 2, 1: 7,
    // 2: 5}.
    const int count = countOf(from);
    deleteItemCountSections({from});
    insertItemCountSections({to});
    sectionCounts_[to] = count;
}

void QNStreamAdPlacer::insertItemCountSections(std::vector<int> sections) {
    // Ascending order makes each index one in the final numbering, as lower insertions are already
    // done when it is reached.
    std::sort(sections.begin(), sections.end());
    for (int a : sections) {
        const int largest = sectionCounts_.empty() ? 0 : sectionCounts_.rbegin()->first;
        if (largest >= a)
            for (int s = largest; s >= a; --s) sectionCounts_[s + 1] = countOf(s);
        sectionCounts_[a] = 0;
    }
}

void QNStreamAdPlacer::deleteItemCountSections(std::vector<int> sections) {
    // Descending order keeps the remaining indexes valid, as a deletion shifts only the sections
    // above it. Deleting 0 and 2 from {0: 4, 1: 6, 2: 3} gives {0: 4, 1: 6}, then {0: 6}.
    std::sort(sections.rbegin(), sections.rend());
    for (int a : sections) {
        const int largest = sectionCounts_.empty() ? 0 : sectionCounts_.rbegin()->first;
        if (largest < a) continue;  // nothing counted there to shift
        for (int s = a; s <= largest; ++s) sectionCounts_[s] = countOf(s + 1);
        // The last entry has no successor and was just set to 0; left in place, it would count as
        // an empty section that does not exist.
        sectionCounts_.erase(largest);
    }
}
