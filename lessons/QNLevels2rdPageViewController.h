#pragma once
// A second-level page listing a given set of levels under a title, with the
// home screen's level rows (a tap opens an open level's mission list). The
// levels come as sections of lesson_info rows ("Items"), or as a JSON list
// of level ids ("missions", from deep links), which replaces "Items". An
// 8-point spacer section always comes first when there is anything to show.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/ViewControllerAnalysis.h"
#include "kit/XTableViewController.h"

class QNLevels2rdPageViewController : public QNListTableViewController, public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kLevels2rd;
    void initWithNavigatorURL(const std::string& url, const nlohmann::json& query) override;

    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    std::string viewNameForAnalysis() const override { return viewNameForAnalysis_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The level ids of a "missions" text: a JSON array's texts (numbers as
    // their decimal text); nothing for text that is not a JSON array.
    static std::vector<std::string> levelIdsFromJSON(const std::string& text);

private:
    std::string viewNameForAnalysis_;
};
