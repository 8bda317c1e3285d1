#pragma once
// A modal screen listing the levels the learner is studying, one level card
// per row under a header line with their number; in the list of type 0 the
// first row carries a continue button in place of its ring.
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Palette.h"
#include "kit/XViewController.h"
#include "lessons/QNLevelsCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

class QNMoreLevelsViewController : public QNViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
public:

    static std::shared_ptr<QNMoreLevelsViewController> create(std::vector<nlohmann::json> moreArr, int32_t sectionType);

    void viewDidLoad() override;
    void close();
    // The review screen of the first listed level's lesson.
    void gotoHonor();

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(moreArr.size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& table, ui::IndexPath ip) override;
    double tableViewHeightForRow(ui::TableView&, ui::IndexPath) override { return 90; }
    double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 30; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;

    std::vector<nlohmann::json> moreArr;
    int32_t sectionType = 0;
    std::shared_ptr<ui::View> headerView;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::Button> backButton, honorButton, socialButton;
};
