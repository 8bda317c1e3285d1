/*
 * Stands between a table and its content so that ad rows can be mixed in. Table callbacks arrive
 * with adjusted index paths, which count the ad rows; those about ads are answered or dropped
 * here, and the others are turned into original paths for the content's data source or delegate.
 * The qn_ functions work in the opposite direction and find the placer through a shared map keyed
 * by table address. Both directions depend on the stream placer's picture of the content, so row
 * counts and content changes have to reach it in the order kept here.
 */
#include "ads/QNTableViewAdPlacer.h"

#include <map>

#include "ads/QNAdPositioning.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNInstanceProvider.h"
#include "ads/QNTimer.h"

using ui::IndexPath;

namespace {

// Keyed by the table's address. A placer from placerWithTableView owns its table and erases its
// dead link before letting go of it, so that address cannot pass to another table while the link
// stands.
std::map<const ui::TableView*, std::weak_ptr<QNTableViewAdPlacer>>& tablePlacerLinks() {
    // Never destroyed: a placer's destructor looks its table up here, and at
    // exit placers may still go after this static would have.
    static auto& links = *new std::map<const ui::TableView*, std::weak_ptr<QNTableViewAdPlacer>>();
    return links;
}

// Animations on for one change only when they were on and asked for.
class TableAnimationScope {
public:
    explicit TableAnimationScope(bool enable) : previous_(ui::View::areAnimationsEnabled()) {
        // With animations on and enable false they go off until the scope ends; with animations
        // already off, enable true leaves them off.
        ui::View::setAnimationsEnabled(previous_ && enable);
    }
    // Puts back the value found at construction rather than plain true, so scopes can nest and an
    // application that turned animations off keeps them off.
    ~TableAnimationScope() { ui::View::setAnimationsEnabled(previous_); }
    TableAnimationScope(const TableAnimationScope&) = delete;
    TableAnimationScope& operator=(const TableAnimationScope&) = delete;

private:
    bool previous_;
};

}  // namespace

std::shared_ptr<QNTableViewAdPlacer> QNTableViewAdPlacer::placerWithTableView(
    const std::shared_ptr<ui::TableView>& tableView, std::weak_ptr<ui::ViewController> viewController,
    QNAdRenderingClass defaultAdRenderingClass) {
    return placerWithTableView(tableView, std::move(viewController), QNServerAdPositioning(),
                               std::move(defaultAdRenderingClass));
}

std::shared_ptr<QNTableViewAdPlacer> QNTableViewAdPlacer::placerWithTableView(
    const std::shared_ptr<ui::TableView>& tableView, std::weak_ptr<ui::ViewController> viewController,
    const QNAdPositioning& adPositioning, QNAdRenderingClass defaultAdRenderingClass) {
    std::shared_ptr<QNTableViewAdPlacer> placer(new QNTableViewAdPlacer());
    placer->tableView_ = tableView;
    // The rendering class is passed on before it is moved into the member further down; after that
    // move the local one can no longer be relied on.
    placer->streamAdPlacer_ = QNInstanceProvider::sharedProvider().buildStreamAdPlacerWithViewController(
        std::move(viewController), adPositioning, defaultAdRenderingClass);
    placer->streamAdPlacer_->delegate = std::static_pointer_cast<QNStreamAdPlacerDelegate>(placer);
    // Both content objects must be read before the placer takes their places on the table, or the
    // placer would record itself as the original and forward calls to itself.
    placer->originalDataSource = tableView->dataSource();
    placer->originalDelegate = tableView->tableDelegate();
    tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(placer));
    tableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(placer));
    placer->defaultAdRenderingClass_ = std::move(defaultAdRenderingClass);
    // Needs both the stream placer, for the reuse identifier, and the stored rendering class, for
    // the cell factory.
    placer->registerNibOrClassIfNecessary();
    // Linked before the reload, so that content code which calls the qn_ functions while answering
    // the table already gets its paths converted.
    qn_setAdPlacer(*tableView, placer);
    // The table asks its new data source for everything again, as the
    // platform's does once its data source changes: that is how the stream
    // placer learns the section counts.
    tableView->reloadData();
    return placer;
}

QNTableViewAdPlacer::~QNTableViewAdPlacer() {
    // The timer exists only once ads have been asked for, so a placer that never loaded any has
    // none to stop.
    if (insertionTimer_) insertionTimer_->invalidate();
    auto links = tablePlacerLinks().find(tableView_.get());
    // This placer's own link has already expired when its destructor runs. A link that is still
    // alive belongs to a newer placer on the same table and must stay.
    if (links != tablePlacerLinks().end() && links->second.expired()) tablePlacerLinks().erase(links);
    // The table would otherwise be left without the content's data source
    // and delegate (its links to this placer are dead now): give them back.
    if (!tableView_->dataSource()) tableView_->setDataSource(originalDataSource);
    // A delegate that is still alive was set by someone else in the meantime and is left alone.
    // Otherwise the content's delegate returns, or the slot is cleared if that one is gone too.
    if (!tableView_->tableDelegate()) {
        if (auto d = originalDelegate.lock()) tableView_->setTableDelegate(d);
        else tableView_->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>());
    }
    // The rows the table knows still include ads, so it has to ask for its counts and cells again.
    tableView_->reloadData();
}

// Registers the default class's cell factory under the stream placer's reuse identifier. Without a
// factory nothing is registered and the flag stays false, which keeps adCell from asking the table
// for a registered cell.
void QNTableViewAdPlacer::registerNibOrClassIfNecessary() {
    const auto identifier = streamAdPlacer_->reuseIdentifierForRenderingClassAtIndexPath();
    if (!defaultAdRenderingClass_.makeTableCell) return;
    auto make = defaultAdRenderingClass_.makeTableCell;
    // The lambda holds copies of the factory and the identifier, not the placer, because the
    // table's registration can outlast the placer.
    tableView_->registerCell(identifier, [make, identifier] { return make(identifier); });
    didRegisterNibOrClassForCells_ = true;
}

// The first call also starts the poll; later calls keep the running timer and only pass on the new
// request.
void QNTableViewAdPlacer::loadAdsForAdUnitID(const std::string& adUnitID,
                                             std::optional<QNNativeAdRequestTargeting> targeting) {
    if (!insertionTimer_) {
        // At 0.25 seconds the visible rows are looked up about four times a second, with
        // updateVisibleCells as the callback.
        insertionTimer_ = QNCoreInstanceProvider::sharedProvider().buildQNTimerWithTimeInterval(
            kInsertionPollSeconds, shared_from_this(), &QNTableViewAdPlacer::updateVisibleCells, true);
        // Common modes: the poll goes on while the table scrolls.
        insertionTimer_->runLoopMode = sys::RunMode::Common;
        insertionTimer_->scheduleNow();
    }
    streamAdPlacer_->loadAdsForAdUnitID(adUnitID, std::move(targeting));
}

void QNTableViewAdPlacer::updateVisibleCells() {
    auto visible = qn_indexPathsForVisibleRows(*tableView_);
    // An empty list is not reported, so the stream placer keeps the visible paths it was last
    // given.
    if (!visible.empty()) streamAdPlacer_->setVisibleIndexPaths(std::move(visible));
}

int QNTableViewAdPlacer::numberOfSectionsInTableView(ui::TableView& table) {
    auto ds = originalDataSource.lock();
    // A content data source that has gone away makes the table empty instead of failing.
    return ds ? ds->numberOfSectionsInTableView(table) : 0;
}

int QNTableViewAdPlacer::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
    auto ds = originalDataSource.lock();
    const int count = ds ? ds->tableViewNumberOfRowsInSection(table, section) : 0;
    // The count is reported before the adjusted number is asked for, so the answer rests on the
    // content as it is now. This is also how a reload brings changed counts to the stream placer;
    // a missing data source reports zero.
    streamAdPlacer_->setItemCount(count, section);
    return streamAdPlacer_->adjustedNumberOfItems(count, section);
}

// Finds a cell in three steps: the table's registered factory, its plain reuse queue, then a new
// cell. Whichever one it gets is rendered afresh, since a reused cell may still show another ad.
std::shared_ptr<ui::TableViewCell> QNTableViewAdPlacer::adCell(ui::TableView& table, IndexPath ip) {
    const auto identifier = streamAdPlacer_->reuseIdentifierForRenderingClassAtIndexPath(ip);
    std::shared_ptr<ui::TableViewCell> cell;
    // The lookup with an index path relies on a registered identifier, so it is tried only when
    // registration took place.
    if (didRegisterNibOrClassForCells_) cell = table.dequeueReusableCell(identifier, ip);
    if (!cell) cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        cell = defaultAdRenderingClass_.makeTableCell
                   ? defaultAdRenderingClass_.makeTableCell(identifier)
                   : ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    }
    // Keeps ad content larger than its row from drawing over the neighbouring rows.
    cell->setClipsToBounds(true);
    streamAdPlacer_->renderAdAtIndexPath(ip, cell);
    return cell;
}

std::shared_ptr<ui::TableViewCell> QNTableViewAdPlacer::tableViewCellForRow(ui::TableView& table, IndexPath ip) {
    if (streamAdPlacer_->isAdAtIndexPath(ip)) return adCell(table, ip);
    auto ds = originalDataSource.lock();
    auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(ip);
    // The table is given a blank cell when the data source is gone or the path has no content row
    // behind it, as it needs some cell for each row it asks about.
    if (!ds || !original) return ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    return ds->tableViewCellForRow(table, *original);
}

double QNTableViewAdPlacer::tableViewHeightForRow(ui::TableView& table, IndexPath ip) {
    // An ad row's height follows from the table's current width and is not asked of the content's
    // delegate. For content rows, -1 is returned when there is no delegate or no original path.
    if (streamAdPlacer_->isAdAtIndexPath(ip))
        return streamAdPlacer_->sizeForAdAtIndexPath(ip, table.bounds().width()).height;
    auto d = originalDelegate.lock();
    auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(ip);
    return d && original ? d->tableViewHeightForRow(table, *original) : -1;
}

// Ads shift row numbers but not section numbers, so the header and footer calls pass the section
// on unconverted and do not go through passOn.
double QNTableViewAdPlacer::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
    auto d = originalDelegate.lock();
    return d ? d->tableViewHeightForHeaderInSection(table, section) : -1;
}

double QNTableViewAdPlacer::tableViewHeightForFooterInSection(ui::TableView& table, int section) {
    auto d = originalDelegate.lock();
    return d ? d->tableViewHeightForFooterInSection(table, section) : -1;
}

std::shared_ptr<ui::View> QNTableViewAdPlacer::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
    auto d = originalDelegate.lock();
    return d ? d->tableViewViewForHeaderInSection(table, section) : nullptr;
}

std::shared_ptr<ui::View> QNTableViewAdPlacer::tableViewViewForFooterInSection(ui::TableView& table, int section) {
    auto d = originalDelegate.lock();
    return d ? d->tableViewViewForFooterInSection(table, section) : nullptr;
}

void QNTableViewAdPlacer::tableViewDidSelectRow(ui::TableView& table, IndexPath ip) {
    if (streamAdPlacer_->isAdAtIndexPath(ip)) {
        streamAdPlacer_->displayContentForAdAtAdjustedIndexPath(ip);
        // The ad opens its own content, and the row is deselected at once so that it does not stay
        // marked. The content's delegate does not hear of the tap.
        table.deselectRow(ip, false);
        return;
    }
    auto d = originalDelegate.lock();
    if (auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(ip); d && original)
        d->tableViewDidSelectRow(table, *original);
}

void QNTableViewAdPlacer::tableViewWillDisplayCell(ui::TableView& table, ui::TableViewCell& cell, IndexPath ip) {
    passOn(originalDelegate, ip, [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewWillDisplayCell(table, cell, o); });
}

// The shared route for calls about one content row. The fallback is returned in three cases: the
// target is gone, the path is an ad row, or it has no original path. R is deduced from the
// fallback alone, so callers give it the exact return type. The overload without a fallback wraps
// this one with a dummy 0.
template <class Target, class R, class Call>
R QNTableViewAdPlacer::passOn(const std::weak_ptr<Target>& target, IndexPath adjusted, R fallback, Call call) {
    // The local strong reference keeps the content object alive until the call returns, even if
    // the call drops its last other owner.
    auto t = target.lock();
    if (!t || streamAdPlacer_->isAdAtIndexPath(adjusted)) return fallback;
    auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(adjusted);
    return original ? call(*t, *original) : fallback;
}

bool QNTableViewAdPlacer::tableViewCanEditRow(ui::TableView& table, IndexPath ip) {
    // The false fallback makes ad rows impossible to edit, and tableViewEditingStyleForRow builds
    // on this answer.
    return passOn(originalDataSource, ip, false,
                  [&](ui::TableViewDataSource& ds, IndexPath o) { return ds.tableViewCanEditRow(table, o); });
}

bool QNTableViewAdPlacer::tableViewCanMoveRow(ui::TableView& table, IndexPath ip) {
    return passOn(originalDataSource, ip, false,
                  [&](ui::TableViewDataSource& ds, IndexPath o) { return ds.tableViewCanMoveRow(table, o); });
}

void QNTableViewAdPlacer::tableViewCommitEditingStyle(ui::TableView& table, ui::EditingStyle style, IndexPath ip) {
    // No fallback is needed: an edit committed on an ad row simply does not reach the content.
    passOn(originalDataSource, ip,
           [&](ui::TableViewDataSource& ds, IndexPath o) { ds.tableViewCommitEditingStyle(table, style, o); });
}

void QNTableViewAdPlacer::tableViewMoveRow(ui::TableView& table, IndexPath from, std::optional<IndexPath> to) {
    // passOn converts a single path, the source row, so the destination is converted separately
    // beforehand and captured by the lambda.
    const auto destination = to ? streamAdPlacer_->originalIndexPathForAdjustedIndexPath(*to) : std::nullopt;
    passOn(originalDataSource, from,
           [&](ui::TableViewDataSource& ds, IndexPath o) { ds.tableViewMoveRow(table, o, destination); });
}

void QNTableViewAdPlacer::tableViewDidEndDisplayingCell(ui::TableView& table, ui::TableViewCell& cell, IndexPath ip) {
    passOn(originalDelegate, ip,
           [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewDidEndDisplayingCell(table, cell, o); });
}

void QNTableViewAdPlacer::tableViewAccessoryButtonTapped(ui::TableView& table, IndexPath ip) {
    passOn(originalDelegate, ip, [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewAccessoryButtonTapped(table, o); });
}

bool QNTableViewAdPlacer::tableViewShouldHighlightRow(ui::TableView& table, IndexPath ip) {
    // Ad rows answer true because on this kind of table a row that may not highlight cannot be
    // tapped, and the tap is what opens the ad.
    return passOn(originalDelegate, ip, true,
                  [&](ui::TableViewDelegate& d, IndexPath o) { return d.tableViewShouldHighlightRow(table, o); });
}

void QNTableViewAdPlacer::tableViewDidHighlightRow(ui::TableView& table, IndexPath ip) {
    passOn(originalDelegate, ip, [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewDidHighlightRow(table, o); });
}

void QNTableViewAdPlacer::tableViewDidUnhighlightRow(ui::TableView& table, IndexPath ip) {
    passOn(originalDelegate, ip, [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewDidUnhighlightRow(table, o); });
}

// With an ad at adjusted row 2, a delegate that answers original row 4 is reported to the table as
// row 5. An empty answer, which refuses the selection, has to stay empty and not turn into a row.
std::optional<IndexPath> QNTableViewAdPlacer::adjustedAnswer(std::optional<IndexPath> original) {
    if (!original) return std::nullopt;
    return streamAdPlacer_->adjustedIndexPathForOriginalIndexPath(*original);
}

std::optional<IndexPath> QNTableViewAdPlacer::tableViewWillSelectRow(ui::TableView& table, IndexPath ip) {
    // The fallback is the asked path itself, so ad rows, and content without a delegate, stay
    // selectable. The explicit optional type sets R; a bare ip would make it IndexPath, which
    // cannot hold a refusal.
    return passOn(originalDelegate, ip, std::optional<IndexPath>(ip), [&](ui::TableViewDelegate& d, IndexPath o) {
        return adjustedAnswer(d.tableViewWillSelectRow(table, o));
    });
}

std::optional<IndexPath> QNTableViewAdPlacer::tableViewWillDeselectRow(ui::TableView& table, IndexPath ip) {
    // Same pattern as for selecting: by default the row may be deselected, and the delegate can
    // refuse or name another row.
    return passOn(originalDelegate, ip, std::optional<IndexPath>(ip), [&](ui::TableViewDelegate& d, IndexPath o) {
        return adjustedAnswer(d.tableViewWillDeselectRow(table, o));
    });
}

void QNTableViewAdPlacer::tableViewDidDeselectRow(ui::TableView& table, IndexPath ip) {
    passOn(originalDelegate, ip, [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewDidDeselectRow(table, o); });
}

std::optional<ui::EditingStyle> QNTableViewAdPlacer::tableViewEditingStyleForRow(ui::TableView& table, IndexPath ip) {
    if (streamAdPlacer_->isAdAtIndexPath(ip)) return ui::EditingStyle::None;
    // Empty here can mean no delegate, no original path, or a delegate that gave no answer; the
    // three are treated alike below.
    auto answer = passOn(originalDelegate, ip, std::optional<ui::EditingStyle>(),
                         [&](ui::TableViewDelegate& d, IndexPath o) { return d.tableViewEditingStyleForRow(table, o); });
    if (answer) return answer;
    // With no delegate and a data source that allows editing, the row gets Delete; if the data
    // source refuses or is gone, it gets None.
    return tableViewCanEditRow(table, ip) ? ui::EditingStyle::Delete : ui::EditingStyle::None;
}

std::string QNTableViewAdPlacer::tableViewTitleForDeleteConfirmationButton(ui::TableView& table, IndexPath ip) {
    return passOn(originalDelegate, ip, std::string(ui::kDeleteConfirmationTitle),
                  [&](ui::TableViewDelegate& d, IndexPath o) {
                      return d.tableViewTitleForDeleteConfirmationButton(table, o);
                  });
}

bool QNTableViewAdPlacer::tableViewShouldIndentWhileEditingRow(ui::TableView& table, IndexPath ip) {
    // True is the answer when there is no delegate to ask, and for ad rows as well.
    return passOn(originalDelegate, ip, true, [&](ui::TableViewDelegate& d, IndexPath o) {
        return d.tableViewShouldIndentWhileEditingRow(table, o);
    });
}

void QNTableViewAdPlacer::tableViewWillBeginEditingRow(ui::TableView& table, IndexPath ip) {
    passOn(originalDelegate, ip, [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewWillBeginEditingRow(table, o); });
}

void QNTableViewAdPlacer::tableViewDidEndEditingRow(ui::TableView& table, IndexPath ip) {
    passOn(originalDelegate, ip, [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewDidEndEditingRow(table, o); });
}

int QNTableViewAdPlacer::tableViewIndentationLevelForRow(ui::TableView& table, IndexPath ip) {
    return passOn(originalDelegate, ip, 0,
                  [&](ui::TableViewDelegate& d, IndexPath o) { return d.tableViewIndentationLevelForRow(table, o); });
}

bool QNTableViewAdPlacer::tableViewShouldShowMenuForRow(ui::TableView& table, IndexPath ip) {
    // Ad rows offer no menu, and the false in tableViewCanPerformAction below matches that.
    return passOn(originalDelegate, ip, false,
                  [&](ui::TableViewDelegate& d, IndexPath o) { return d.tableViewShouldShowMenuForRow(table, o); });
}

bool QNTableViewAdPlacer::tableViewCanPerformAction(ui::TableView& table, const std::string& action, IndexPath ip,
                                                    ui::View* sender) {
    return passOn(originalDelegate, ip, false, [&](ui::TableViewDelegate& d, IndexPath o) {
        return d.tableViewCanPerformAction(table, action, o, sender);
    });
}

void QNTableViewAdPlacer::tableViewPerformAction(ui::TableView& table, const std::string& action, IndexPath ip,
                                                 ui::View* sender) {
    passOn(originalDelegate, ip,
           [&](ui::TableViewDelegate& d, IndexPath o) { d.tableViewPerformAction(table, action, o, sender); });
}

// The table's delegate also receives its scroll events, so by taking that place the placer must
// pass them on or the content would stop getting them. They carry no index path and need no
// conversion, and without a live delegate they are dropped.
void QNTableViewAdPlacer::scrollViewDidScroll(ui::ScrollView& view) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidScroll(view);
}
void QNTableViewAdPlacer::scrollViewWillBeginDragging(ui::ScrollView& view) {
    if (auto d = originalDelegate.lock()) d->scrollViewWillBeginDragging(view);
}
void QNTableViewAdPlacer::scrollViewDidEndDragging(ui::ScrollView& view, bool willDecelerate) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidEndDragging(view, willDecelerate);
}
void QNTableViewAdPlacer::scrollViewDidEndDecelerating(ui::ScrollView& view) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidEndDecelerating(view);
}
void QNTableViewAdPlacer::scrollViewDidEndScrollingAnimation(ui::ScrollView& view) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidEndScrollingAnimation(view);
}

void QNTableViewAdPlacer::adPlacerDidLoadAdAtIndexPath(QNStreamAdPlacer&, IndexPath ip) {
    // Rows that come in below the visible ones do not animate.
    auto visible = tableView_->indexPathsForVisibleRows();
    // Both paths are adjusted ones, so they compare directly. With row 9 the last visible in the
    // same section, an ad at row 12 goes in without animation, while one at row 5 or 9 may
    // animate. An empty table counts as at or above.
    const bool atOrAbove = visible.empty() || !(visible.back() < ip);
    // Declared before the batch so that the old setting returns only after the batch has ended.
    TableAnimationScope animation(atOrAbove);
    qn_beginUpdates(*tableView_);
    // Goes straight to the table, not through qn_insertRows: the path is already adjusted, and
    // that function would report the ad to the stream placer as a new content row.
    tableView_->insertRows({ip}, kRowAnimationMiddle);
    qn_endUpdates(*tableView_);
}

void QNTableViewAdPlacer::adPlacerDidRemoveAdsAtIndexPaths(QNStreamAdPlacer&, const std::vector<IndexPath>& paths) {
    // Removals never animate, wherever the rows are. When the removal comes from qn_deleteRows or
    // qn_moveRow, the batch below nests inside theirs.
    TableAnimationScope animation(false);
    qn_beginUpdates(*tableView_);
    tableView_->deleteRows(paths, kRowAnimationNone);
    qn_endUpdates(*tableView_);
}

// The table's calls with original index paths.

void qn_setAdPlacer(const ui::TableView& table, const std::shared_ptr<QNTableViewAdPlacer>& placer) {
    // Passing null removes the link, and a second placer replaces the first. The map holds weak
    // pointers, so whoever created the placer must keep it alive.
    if (placer) tablePlacerLinks()[&table] = placer;
    else tablePlacerLinks().erase(&table);
}

std::shared_ptr<QNTableViewAdPlacer> qn_adPlacer(const ui::TableView& table) {
    // Uses find, not the index operator, so that asking about a plain table adds no entry. An
    // expired link yields null, just as a missing one does.
    auto it = tablePlacerLinks().find(&table);
    return it == tablePlacerLinks().end() ? nullptr : it->second.lock();
}

void qn_setDataSource(ui::TableView& table, const std::shared_ptr<ui::TableViewDataSource>& dataSource) {
    // With a placer on the table only its stored pointer changes, and the table still talks to the
    // placer. The pointer is weak, so the caller has to keep the data source alive; nothing is
    // reloaded here.
    if (auto placer = qn_adPlacer(table)) placer->originalDataSource = dataSource;
    else table.setDataSource(dataSource);
}

std::shared_ptr<ui::TableViewDataSource> qn_dataSource(const ui::TableView& table) {
    auto placer = qn_adPlacer(table);
    // Once the content's data source has died this is null, although the table itself still has
    // the placer as its data source.
    return placer ? placer->originalDataSource.lock() : table.dataSource();
}

void qn_setDelegate(ui::TableView& table, const std::shared_ptr<ui::TableViewDelegate>& delegate) {
    // Replaces the delegate behind the placer; setting it on the table would push the placer out
    // and cut off its ad rows' heights and taps.
    if (auto placer = qn_adPlacer(table)) placer->originalDelegate = delegate;
    else table.setTableDelegate(delegate);
}

std::shared_ptr<ui::TableViewDelegate> qn_delegate(const ui::TableView& table) {
    auto placer = qn_adPlacer(table);
    return placer ? placer->originalDelegate.lock() : table.tableDelegate();
}

// Needs no conversion: the reload comes back through the placer's row count method, which reports
// the fresh counts.
void qn_reloadData(ui::TableView& table) { table.reloadData(); }

namespace {
// This and the three helpers after it convert between the caller's paths and the table's; a null
// placer means a plain table, where both are the same.
IndexPath adjusted(const std::shared_ptr<QNTableViewAdPlacer>& placer, IndexPath ip) {
    return placer ? placer->streamAdPlacer()->adjustedIndexPathForOriginalIndexPath(ip) : ip;
}
std::vector<IndexPath> adjustedAll(const std::shared_ptr<QNTableViewAdPlacer>& placer, const std::vector<IndexPath>& ips) {
    return placer ? placer->streamAdPlacer()->adjustedIndexPathsForOriginalIndexPaths(ips) : ips;
}
// Empty goes in and out unchanged, for lookups that found no row. An ad row also gives empty, so
// callers cannot tell it from no row at all.
std::optional<IndexPath> original(const std::shared_ptr<QNTableViewAdPlacer>& placer, std::optional<IndexPath> ip) {
    if (!placer || !ip) return ip;
    return placer->streamAdPlacer()->originalIndexPathForAdjustedIndexPath(*ip);
}
std::vector<IndexPath> originalAll(const std::shared_ptr<QNTableViewAdPlacer>& placer, const std::vector<IndexPath>& ips) {
    return placer ? placer->streamAdPlacer()->originalIndexPathsForAdjustedIndexPaths(ips) : ips;
}
}  // namespace

ui::Rect qn_rectForRow(ui::TableView& table, IndexPath ip) { return table.rectForRow(adjusted(qn_adPlacer(table), ip)); }

// A point on an ad row gives the same empty answer as a point outside the rows, so content code
// does not mistake an ad for one of its items.
std::optional<IndexPath> qn_indexPathForRowAtPoint(ui::TableView& table, ui::Point p) {
    return original(qn_adPlacer(table), table.indexPathForRowAtPoint(p));
}

std::optional<IndexPath> qn_indexPathForCell(ui::TableView& table, const ui::TableViewCell& cell) {
    // The cell of an ad row gives no path, since it stands for no content item.
    return original(qn_adPlacer(table), table.indexPathForCell(cell));
}

std::vector<IndexPath> qn_indexPathsForRowsInRect(ui::TableView& table, const ui::Rect& r) {
    return originalAll(qn_adPlacer(table), table.indexPathsForRowsInRect(r));
}

std::shared_ptr<ui::TableViewCell> qn_cellForRow(ui::TableView& table, IndexPath ip) {
    return table.cellForRow(adjusted(qn_adPlacer(table), ip));
}

// With a placer, the cells are looked up through the visible original paths, so that ad cells,
// which content code did not make, stay out of the result. Rows whose cell the table no longer has
// are skipped.
std::vector<std::shared_ptr<ui::TableViewCell>> qn_visibleCells(ui::TableView& table) {
    if (!qn_adPlacer(table)) return table.visibleCells();
    std::vector<std::shared_ptr<ui::TableViewCell>> cells;
    for (auto ip : qn_indexPathsForVisibleRows(table))
        if (auto cell = qn_cellForRow(table, ip)) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> qn_indexPathsForVisibleRows(ui::TableView& table) {
    // The placer's poll uses this too, which is why the stream placer receives its visible rows as
    // original paths.
    return originalAll(qn_adPlacer(table), table.indexPathsForVisibleRows());
}

void qn_scrollToRow(ui::TableView& table, IndexPath ip, int scrollPosition, bool animated) {
    table.scrollToRow(adjusted(qn_adPlacer(table), ip), scrollPosition, animated);
}

void qn_beginUpdates(ui::TableView& table) { table.beginUpdates(); }
void qn_endUpdates(ui::TableView& table) { table.endUpdates(); }

void qn_insertSections(ui::TableView& table, const std::vector<int>& sections, int animation) {
    // The stream placer renumbers its sections before the table changes, so that anything the
    // table asks during its own update is answered with the new numbering. Deleting and moving
    // sections keep the same order.
    if (auto placer = qn_adPlacer(table)) placer->streamAdPlacer()->insertSections(sections);
    table.insertSections(sections, animation);
}

void qn_deleteSections(ui::TableView& table, const std::vector<int>& sections, int animation) {
    if (auto placer = qn_adPlacer(table)) placer->streamAdPlacer()->deleteSections(sections);
    table.deleteSections(sections, animation);
}

void qn_reloadSections(ui::TableView& table, const std::vector<int>& sections, int animation) {
    // Section numbers stay as they are, so there is nothing to report; changed row counts arrive
    // when the table asks for them again.
    table.reloadSections(sections, animation);
}

void qn_moveSection(ui::TableView& table, int from, int to) {
    if (auto placer = qn_adPlacer(table)) placer->streamAdPlacer()->moveSection(from, to);
    table.moveSection(from, to);
}

void qn_insertRows(ui::TableView& table, const std::vector<IndexPath>& rows, int animation) {
    auto placer = qn_adPlacer(table);
    // The stream placer learns of the new rows first, so that their
    // conversion counts the ad rows that now shift.
    if (placer) placer->streamAdPlacer()->insertItemsAtIndexPaths(rows);
    // The conversion must stay below the report, the reverse of the order in qn_deleteRows.
    table.insertRows(adjustedAll(placer, rows), animation);
}

void qn_deleteRows(ui::TableView& table, const std::vector<IndexPath>& rows, int animation) {
    auto placer = qn_adPlacer(table);
    // Converted while the rows still exist; ad rows the stream placer drops
    // on the report are deleted in the same batch.
    table.beginUpdates();
    const auto converted = adjustedAll(placer, rows);
    // The report can call back into adPlacerDidRemoveAdsAtIndexPaths, so the batch must already be
    // open. Converting after it could name the wrong rows: with an ad at adjusted row 2, original
    // row 3 is the table's row 4 only while the old content is still on record.
    if (placer) placer->streamAdPlacer()->deleteItemsAtIndexPaths(rows);
    table.deleteRows(converted, animation);
    table.endUpdates();
}

void qn_reloadRows(ui::TableView& table, const std::vector<IndexPath>& rows, int animation) {
    // A reload changes neither counts nor positions, so the stream placer is not told.
    table.reloadRows(adjustedAll(qn_adPlacer(table), rows), animation);
}

void qn_moveRow(ui::TableView& table, IndexPath from, IndexPath to) {
    auto placer = qn_adPlacer(table);
    // As for deletions: converted first, and ad rows the move drops go in
    // the same batch.
    table.beginUpdates();
    const IndexPath adjustedFrom = adjusted(placer, from), adjustedTo = adjusted(placer, to);
    // The stream placer gets the original pair and the table the adjusted one. A move the user
    // makes in the table takes another route, through tableViewMoveRow, and is not reported here.
    if (placer) placer->streamAdPlacer()->moveItemAtIndexPath(from, to);
    table.moveRow(adjustedFrom, adjustedTo);
    table.endUpdates();
}

std::optional<IndexPath> qn_indexPathForSelectedRow(ui::TableView& table) {
    // Empty when nothing is selected and also when the selected row is an ad.
    return original(qn_adPlacer(table), table.indexPathForSelectedRow());
}

std::vector<IndexPath> qn_indexPathsForSelectedRows(ui::TableView& table) {
    return originalAll(qn_adPlacer(table), table.indexPathsForSelectedRows());
}

void qn_selectRow(ui::TableView& table, IndexPath ip, bool animated, int scrollPosition) {
    // The caller's row is shifted past the ads before it; with one ad at adjusted row 2, selecting
    // original row 2 selects the table's row 3.
    table.selectRow(adjusted(qn_adPlacer(table), ip), animated, scrollPosition);
}

void qn_deselectRow(ui::TableView& table, IndexPath ip, bool animated) {
    table.deselectRow(adjusted(qn_adPlacer(table), ip), animated);
}

std::shared_ptr<ui::TableViewCell> qn_dequeueReusableCell(ui::TableView& table, const std::string& identifier,
                                                          IndexPath ip) {
    // A data source calls this with the original path the placer gave it, while the table knows
    // the row by its adjusted path, so the path is converted back before the cell is requested.
    return table.dequeueReusableCell(identifier, adjusted(qn_adPlacer(table), ip));
}
