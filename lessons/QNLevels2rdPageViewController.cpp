/*
 * Turns a query into table sections at init time and shows them under a title. Level ids are
 * looked up through the shared data manager, or ready rows are taken as they are, and both become
 * the same cell items behind one spacer section. viewDidLoad places the table under the navigation
 * bar, and viewWillAppear updates the progress of the first level section before it reloads.
 */
#include "lessons/QNLevels2rdPageViewController.h"

#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLessonSectionHeaderItem.h"
#include "lessons/QNLessonTableCellItem.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"

namespace {

// Page titles that have an analytics name of their own.
const std::pair<const char*, const char*> kViewNames[] = {
    {"课间操", "OpLevelView"}, {"学习中", "OngoLevelView"}, {"待学习", "LockedLevelView"}};

}  // namespace

// Keeps the array's order and duplicates and skips entries that are neither text nor whole
// numbers: ["12", 7, 1.5, null] gives "12" and "7".
std::vector<std::string> QNLevels2rdPageViewController::levelIdsFromJSON(const std::string& text) {
    const auto parsed = sys::parseJson(text);
    std::vector<std::string> ids;
    if (!parsed.is_array()) return ids;
    for (const auto& v : parsed) {
        if (v.is_string())
            ids.push_back(v.get<std::string>());
        else if (v.is_number_integer())
            ids.push_back(std::to_string(v.get<int64_t>()));
    }
    return ids;
}

void QNLevels2rdPageViewController::initWithNavigatorURL(const std::string& url, const nlohmann::json& query) {
    QNListTableViewController::initWithNavigatorURL(url, query);
    // Anything but an object becomes an empty one, so the lookups below need no check of the query
    // itself.
    const nlohmann::json q = query.is_object() ? query : nlohmann::json::object();

    // Each section is a list of level rows (or items' rows).
    std::vector<std::vector<nlohmann::json>> sections;
    bool hasItems = false;
    if (q.contains("missions")) {
        // Set even when the value is not a string: the page then has the spacer and one empty
        // section.
        hasItems = true;
        std::vector<nlohmann::json> rows;
        if (q["missions"].is_string())
            rows = JWDataManager::sharedInstance()->getDataByIDIn(levelIdsFromJSON(q["missions"].get<std::string>()));
        sections.push_back(std::move(rows));
    } else if (q.contains("Items") && q["Items"].is_array()) {
        hasItems = true;
        for (const auto& section : q["Items"]) {
            std::vector<nlohmann::json> rows;
            if (section.is_array())
                for (const auto& row : section) rows.push_back(row);
            // An entry that is not an array still adds an empty section, so the sections keep the
            // positions they have in the query.
            sections.push_back(std::move(rows));
        }
    }

    std::vector<XTableSection> items;
    if (hasItems) {
        // The spacer takes index 0, so the first list of rows sits at index 1, where
        // viewWillAppear looks for it.
        items.emplace_back(XTableItems{std::make_shared<QNLessonPlaceHolderItem>()});
        for (const auto& rows : sections) {
            XTableItems section;
            for (auto& item : QNLessonTableCellItem::arrayWithDictionaryArray(rows)) section.push_back(item);
            items.emplace_back(std::move(section));
        }
    }
    items_ = std::move(items);

    const std::string title = sys::textField(q, q.contains("Title") ? "Title" : "title").value_or("");
    setTitle(title);
    viewNameForAnalysis_ = "QNLevels2rdPageViewController";
    for (const auto& [name, view] : kViewNames)
        if (title == name) viewNameForAnalysis_ = view;
}

void QNLevels2rdPageViewController::viewDidLoad() {
    QNListTableViewController::viewDidLoad();
    view()->setBackgroundColor(XColorWithHex(palette::kPageGrey));
    auto table = tableView();
    table->setBackgroundColor(ui::Color::clear());
    table->showsVerticalScrollIndicator = true;
    const ui::Rect b = view()->bounds();
    const ui::CGFloat bar = qnNavigationBarHeight();
    table->setFrame(ui::Rect(b.minX(), b.minY() + bar, b.width(), b.height() - bar));
    tableView()->reloadData();
}

void QNLevels2rdPageViewController::viewWillAppear(bool animated) {
    QNListTableViewController::viewWillAppear(animated);
    if (items_.empty()) return;
    if (items_.size() > 1)
        for (const auto& item : items_[1].items)
            if (auto level = std::dynamic_pointer_cast<QNLessonTableCellItem>(item)) level->updateProgress();
    if (auto table = tableView()) table->reloadData();
}
