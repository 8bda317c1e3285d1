#pragma once
// Reporting a community post: six fixed reasons, one ticked, submitted as a
// statistics action with the post's id; a blue link row opens the notice
// about reporting.
#include <memory>
#include <optional>
#include <string>

#include "app/QNRoutes.h"
#include "kit/XLabel.h"
#include "kit/XTableViewController.h"
#include "kit/XViewController.h"
#include "platform/ui/ImageView.h"

class ReportCellItem : public XTableViewCellItem {
public:
    std::string title;
    bool selected = false;
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 49; }
};

class ReportHeaderCellItem : public XTableViewCellItem {
public:
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 20; }
};

class ReportFooterCellItem : public XTableViewCellItem {
public:
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 49; }
};

class ReportCell : public XTableViewCell {
public:
    explicit ReportCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
    std::shared_ptr<XLabel> titleLabel;
    std::shared_ptr<ui::ImageView> selectedImg, line;
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
};

class ReportHeaderCell : public XTableViewCell {
public:
    explicit ReportHeaderCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                              std::string reuseIdentifier = {});
    std::shared_ptr<XLabel> label;
    void layoutSubviews() override;
};

class ReportFooterCell : public XTableViewCell {
public:
    explicit ReportFooterCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                              std::string reuseIdentifier = {});
    std::shared_ptr<XLabel> noticeLabel;
    void layoutSubviews() override;
};

class SCReportViewController : public XListTableViewController {
public:
    static constexpr const char* kRoute = routes::kReport;
    // The community's routes join the navigator's map on first use, not at
    // launch: adds this screen's, once.
    static void registerRoute();

    void initWithNavigatorURL(const std::string& url, const nlohmann::json& query) override;
    void viewDidLoad() override;
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool hasQNNavigationBar() const override { return true; }

    XTableItems generateItems() const;
    void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item, const std::shared_ptr<ui::TableView>& table,
                         std::optional<ui::IndexPath> index) override;
    void submitAction();

    // What names the reported post: the query's "postId" (the community page
    // passes its address), else empty.
    std::string postId;
    std::optional<std::string> reason;
    std::shared_ptr<ui::Button> submitButton;

    static std::string postIdFromQueryValue(const nlohmann::json& value);
};

class SCReportNoticeViewController : public XViewController {
public:
    static constexpr const char* kRoute = routes::kReportNotice;
    static void registerRoute();
    static const std::string& notice();

    void viewDidLoad() override;
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool hasQNNavigationBar() const override { return true; }
    // The notice with its heading, styled.
    static ui::AttributedString reportNotice();
};
