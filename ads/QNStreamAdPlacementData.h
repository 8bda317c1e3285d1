#pragma once
// The bookkeeping behind every ad placer: for one stream of sections and
// rows, where ads are wanted, where they have been placed, and how index
// paths translate between the content's own numbering (original) and the
// view's numbering with ad rows (adjusted). An ad's original position (s, k)
// means it is shown just before content item k of section s.
//
// Per section there are five sorted arrays: desired original positions and
// their insertion positions (adjusted, where an ad would go now), the
// original and adjusted paths of placed ads, and the placed ads' records.
// Paired arrays have equal lengths; a placed ad with index i in its section
// has adjusted row = original row + i. Asking about a section creates its
// empty arrays, which then stay.
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNAdRenderingClass.h"
#include "platform/ui/IndexPath.h"

class QNAdPositioning;
class QNNativeAd;

// A row of "not found": conversions pass such a path through unchanged.
inline constexpr int QNNotFoundRow = INT_MAX;

// The record of one placed ad.
struct QNNativeAdData {
    std::string adUnitID;
    std::shared_ptr<QNNativeAd> ad;
    QNAdRenderingClass renderingClass;
};

// "<section S, row R>", as the placers' log lines name a position.
std::string QNIndexPathText(ui::IndexPath ip);

class QNStreamAdPlacementData {
public:
    using Paths = std::vector<ui::IndexPath>;
    using PathMap = std::map<int, Paths>;
    using DataMap = std::map<int, std::vector<std::shared_ptr<QNNativeAdData>>>;
    // Most positions a repeating interval fills in its section.
    static constexpr std::size_t kMaximumRepeatingPositions = 255;

    // Desired positions from the positioning (none without one).
    explicit QNStreamAdPlacementData(const QNAdPositioning* positioning = nullptr);

    const PathMap& desiredOriginalPositions() const { return desiredOriginalPositions_; }
    const PathMap& desiredInsertionPositions() const { return desiredInsertionPositions_; }
    const PathMap& originalAdIndexPaths() const { return originalAdIndexPaths_; }
    const PathMap& adjustedAdIndexPaths() const { return adjustedAdIndexPaths_; }
    const DataMap& adDataObjects() const { return adDataObjects_; }

    // Adds one desired position given as an adjusted row.
    void insertDesiredPositionsForIndexPath(ui::IndexPath ip);

    // n content items and the ads before them; ads after the last item are
    // not counted (and not shown).
    int adjustedNumberOfItems(int n, int section);
    ui::IndexPath adjustedIndexPathForOriginalIndexPath(ui::IndexPath ip);
    // Nothing for an ad row.
    std::optional<ui::IndexPath> originalIndexPathForAdjustedIndexPath(ui::IndexPath ip);
    // The first waiting insertion position at or after the path, looking on
    // into later sections; nothing past the last section with positions.
    std::optional<ui::IndexPath> nextAdInsertionIndexPathForAdjustedIndexPath(ui::IndexPath ip);
    // The last waiting insertion position before the path in its section.
    std::optional<ui::IndexPath> previousAdInsertionIndexPathForAdjustedIndexPath(ui::IndexPath ip);

    // Places an ad at a waiting insertion position; any other path is
    // refused with a warning.
    void insertAdData(std::shared_ptr<QNNativeAdData> data, ui::IndexPath ip);
    Paths adjustedAdIndexPathsInAdjustedRange(int location, int length, int section);
    // The placed ads in the range wait for an ad again. Ads after the range
    // are not shifted: use it for ranges that run to the section's end.
    void clearAdsInAdjustedRange(int location, int length, int section);
    bool isAdAtAdjustedIndexPath(ui::IndexPath ip);
    const Paths& adjustedIndexPathsWithAdsInSection(int section);
    std::shared_ptr<QNNativeAdData> adDataAtAdjustedIndexPath(ui::IndexPath ip);

    // Content changes, in original index paths.
    void insertSections(std::vector<int> sections);
    void deleteSections(std::vector<int> sections);
    void moveSection(int from, int to);
    void insertItemsAtIndexPaths(Paths paths);
    void deleteItemsAtIndexPaths(Paths paths);
    void moveItemAtIndexPath(ui::IndexPath from, ui::IndexPath to);

    // The largest section number that has desired insertion positions (an
    // empty array counts), 0 when there is none.
    int largestSectionIndexContainingAds() const;

private:
    Paths& positioningArrayForSection(int section, PathMap& map) { return map[section]; }
    void initializeDesiredPositionsFromPositioning(const QNAdPositioning* positioning);
    void clearPositioningArraysInDictionariesAtSection(int section);
    void moveAllPositioningArraysInDictionariesAtSection(int from, int to);
    void updateAllSectionsForPositioningArraysAtSection(int section);

    PathMap desiredOriginalPositions_;
    PathMap desiredInsertionPositions_;
    PathMap originalAdIndexPaths_;
    PathMap adjustedAdIndexPaths_;
    DataMap adDataObjects_;
};
