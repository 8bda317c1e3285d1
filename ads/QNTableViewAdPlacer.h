#pragma once
// Puts native ad rows into an existing table without its data source or
// delegate knowing: the placer takes their place on the table, answers for
// ad rows itself and passes everything about content rows on with the
// rows' original index paths. Placement, loading and index arithmetic
// belong to the stream placer it owns. When the placer goes away it gives
// the table its data source and delegate back.
//
// The qn_ functions are the table calls of the code that owns the table:
// they take and return original index paths, convert them for the table and
// report content changes to the stream placer. On a table without a placer
// each is the plain table call.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNStreamAdPlacer.h"
#include "platform/ui/TableView.h"

class QNAdPositioning;
class QNTimer;

class QNTableViewAdPlacer : public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public QNStreamAdPlacerDelegate,
                            public std::enable_shared_from_this<QNTableViewAdPlacer> {
public:
    static constexpr double kInsertionPollSeconds = 0.25;
    static constexpr int kRowAnimationMiddle = 6;
    static constexpr int kRowAnimationNone = 5;

    // With a server positioning.
    static std::shared_ptr<QNTableViewAdPlacer> placerWithTableView(const std::shared_ptr<ui::TableView>& tableView,
                                                                    std::weak_ptr<ui::ViewController> viewController,
                                                                    QNAdRenderingClass defaultAdRenderingClass);
    static std::shared_ptr<QNTableViewAdPlacer> placerWithTableView(const std::shared_ptr<ui::TableView>& tableView,
                                                                    std::weak_ptr<ui::ViewController> viewController,
                                                                    const QNAdPositioning& adPositioning,
                                                                    QNAdRenderingClass defaultAdRenderingClass);
    ~QNTableViewAdPlacer() override;

    const std::shared_ptr<QNStreamAdPlacer>& streamAdPlacer() const { return streamAdPlacer_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    std::weak_ptr<ui::TableViewDataSource> originalDataSource;
    std::weak_ptr<ui::TableViewDelegate> originalDelegate;
    const std::shared_ptr<QNTimer>& insertionTimer() const { return insertionTimer_; }
    bool didRegisterNibOrClassForCells() const { return didRegisterNibOrClassForCells_; }

    // Starts the visible-row poll on the first call.
    void loadAdsForAdUnitID(const std::string& adUnitID,
                            std::optional<QNNativeAdRequestTargeting> targeting = std::nullopt);
    // One poll: hands the visible content rows to the stream placer.
    void updateVisibleCells();

    // Data source.
    int numberOfSectionsInTableView(ui::TableView& table) override;
    int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& table, ui::IndexPath ip) override;
    bool tableViewCanEditRow(ui::TableView& table, ui::IndexPath ip) override;
    bool tableViewCanMoveRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewCommitEditingStyle(ui::TableView& table, ui::EditingStyle style, ui::IndexPath ip) override;
    // A move from an ad row is dropped; a destination on an ad row's place
    // reaches the data source empty. The stream placer is not told: the ad
    // rows keep their places.
    void tableViewMoveRow(ui::TableView& table, ui::IndexPath from, std::optional<ui::IndexPath> to) override;
    // Delegate.
    double tableViewHeightForRow(ui::TableView& table, ui::IndexPath ip) override;
    double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
    double tableViewHeightForFooterInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& table, int section) override;
    void tableViewDidSelectRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewWillDisplayCell(ui::TableView& table, ui::TableViewCell& cell, ui::IndexPath ip) override;
    void tableViewDidEndDisplayingCell(ui::TableView& table, ui::TableViewCell& cell, ui::IndexPath ip) override;
    void tableViewAccessoryButtonTapped(ui::TableView& table, ui::IndexPath ip) override;
    bool tableViewShouldHighlightRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewDidHighlightRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewDidUnhighlightRow(ui::TableView& table, ui::IndexPath ip) override;
    // The delegate's answer comes back as an adjusted path.
    std::optional<ui::IndexPath> tableViewWillSelectRow(ui::TableView& table, ui::IndexPath ip) override;
    std::optional<ui::IndexPath> tableViewWillDeselectRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewDidDeselectRow(ui::TableView& table, ui::IndexPath ip) override;
    // Ad rows: none; a content row the delegate leaves unanswered: the
    // placer's own can-edit answer as delete or none.
    std::optional<ui::EditingStyle> tableViewEditingStyleForRow(ui::TableView& table, ui::IndexPath ip) override;
    std::string tableViewTitleForDeleteConfirmationButton(ui::TableView& table, ui::IndexPath ip) override;
    bool tableViewShouldIndentWhileEditingRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewWillBeginEditingRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewDidEndEditingRow(ui::TableView& table, ui::IndexPath ip) override;
    int tableViewIndentationLevelForRow(ui::TableView& table, ui::IndexPath ip) override;
    bool tableViewShouldShowMenuForRow(ui::TableView& table, ui::IndexPath ip) override;
    bool tableViewCanPerformAction(ui::TableView& table, const std::string& action, ui::IndexPath ip,
                                   ui::View* sender) override;
    void tableViewPerformAction(ui::TableView& table, const std::string& action, ui::IndexPath ip,
                                ui::View* sender) override;
    void scrollViewDidScroll(ui::ScrollView& view) override;
    void scrollViewWillBeginDragging(ui::ScrollView& view) override;
    void scrollViewDidEndDragging(ui::ScrollView& view, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& view) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& view) override;
    // Stream placer.
    void adPlacerDidLoadAdAtIndexPath(QNStreamAdPlacer& placer, ui::IndexPath ip) override;
    void adPlacerDidRemoveAdsAtIndexPaths(QNStreamAdPlacer& placer, const std::vector<ui::IndexPath>& paths) override;

private:
    QNTableViewAdPlacer() = default;
    void registerNibOrClassIfNecessary();
    std::shared_ptr<ui::TableViewCell> adCell(ui::TableView& table, ui::IndexPath ip);
    // A delegate's answer in original paths, for the table (none stays none).
    std::optional<ui::IndexPath> adjustedAnswer(std::optional<ui::IndexPath> original);
    // A call about a content row, passed on to the content object with the
    // row's original path; for an ad row, or without the object, the
    // default.
    template <class Target, class R, class Call>
    R passOn(const std::weak_ptr<Target>& target, ui::IndexPath adjusted, R fallback, Call call);
    template <class Target, class Call>
    void passOn(const std::weak_ptr<Target>& target, ui::IndexPath adjusted, Call call) {
        passOn(target, adjusted, 0, [&](Target& t, ui::IndexPath ip) { return call(t, ip), 0; });
    }

    std::shared_ptr<QNStreamAdPlacer> streamAdPlacer_;
    std::shared_ptr<ui::TableView> tableView_;
    QNAdRenderingClass defaultAdRenderingClass_;
    std::shared_ptr<QNTimer> insertionTimer_;
    bool didRegisterNibOrClassForCells_ = false;
};

// The table's link to its placer; it does not own the placer.
void qn_setAdPlacer(const ui::TableView& table, const std::shared_ptr<QNTableViewAdPlacer>& placer);
std::shared_ptr<QNTableViewAdPlacer> qn_adPlacer(const ui::TableView& table);

void qn_setDataSource(ui::TableView& table, const std::shared_ptr<ui::TableViewDataSource>& dataSource);
std::shared_ptr<ui::TableViewDataSource> qn_dataSource(const ui::TableView& table);
void qn_setDelegate(ui::TableView& table, const std::shared_ptr<ui::TableViewDelegate>& delegate);
std::shared_ptr<ui::TableViewDelegate> qn_delegate(const ui::TableView& table);
void qn_reloadData(ui::TableView& table);
ui::Rect qn_rectForRow(ui::TableView& table, ui::IndexPath ip);
std::optional<ui::IndexPath> qn_indexPathForRowAtPoint(ui::TableView& table, ui::Point p);
std::optional<ui::IndexPath> qn_indexPathForCell(ui::TableView& table, const ui::TableViewCell& cell);
std::vector<ui::IndexPath> qn_indexPathsForRowsInRect(ui::TableView& table, const ui::Rect& r);
std::shared_ptr<ui::TableViewCell> qn_cellForRow(ui::TableView& table, ui::IndexPath ip);
std::vector<std::shared_ptr<ui::TableViewCell>> qn_visibleCells(ui::TableView& table);
std::vector<ui::IndexPath> qn_indexPathsForVisibleRows(ui::TableView& table);
void qn_scrollToRow(ui::TableView& table, ui::IndexPath ip, int scrollPosition, bool animated);
void qn_beginUpdates(ui::TableView& table);
void qn_endUpdates(ui::TableView& table);
void qn_insertSections(ui::TableView& table, const std::vector<int>& sections, int animation);
void qn_deleteSections(ui::TableView& table, const std::vector<int>& sections, int animation);
void qn_reloadSections(ui::TableView& table, const std::vector<int>& sections, int animation);
void qn_moveSection(ui::TableView& table, int from, int to);
void qn_insertRows(ui::TableView& table, const std::vector<ui::IndexPath>& rows, int animation);
void qn_deleteRows(ui::TableView& table, const std::vector<ui::IndexPath>& rows, int animation);
void qn_reloadRows(ui::TableView& table, const std::vector<ui::IndexPath>& rows, int animation);
void qn_moveRow(ui::TableView& table, ui::IndexPath from, ui::IndexPath to);
std::optional<ui::IndexPath> qn_indexPathForSelectedRow(ui::TableView& table);
std::vector<ui::IndexPath> qn_indexPathsForSelectedRows(ui::TableView& table);
void qn_selectRow(ui::TableView& table, ui::IndexPath ip, bool animated, int scrollPosition);
void qn_deselectRow(ui::TableView& table, ui::IndexPath ip, bool animated);
std::shared_ptr<ui::TableViewCell> qn_dequeueReusableCell(ui::TableView& table, const std::string& identifier,
                                                          ui::IndexPath ip);
