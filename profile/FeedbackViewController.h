#pragma once
// The feedback chat: the learner's conversation with the
// support team, held by the feedback kit. The learner's messages are green
// bubbles on the right, the answers bordered bubbles on the left, each under
// its time; a bar at the bottom sends a new message.
#include <cstdint>
#include <memory>
#include <string>

#include "app/QNRoutes.h"
#include "kit/XLabel.h"
#include "kit/XTableViewController.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"

class FeedbackMessageItem : public XTableViewCellItem {
public:
    std::string content;
    std::int64_t created_at = 0;  // milliseconds since 1970
    bool is_failed = false;
    std::string reply_id;
    std::string type;

    FeedbackMessageItem() = default;
    explicit FeedbackMessageItem(const nlohmann::json& message);
    bool isUserReply() const;
    // Half the main screen's width, fixed at first use.
    static ui::CGFloat maxContentWidth();
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>& table) override;
};

class FeedbackMessageCellBase : public XTableViewCell {
public:
    explicit FeedbackMessageCellBase(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                     std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    // "yyyy.M.d HH:mm.ss" of the milliseconds.
    static std::string timeText(std::int64_t createdAt);

    std::shared_ptr<XLabel> timeLabel;
    std::shared_ptr<ui::ImageView> wrapperView;
    std::shared_ptr<XLabel> contentLabel;

protected:
    virtual bool onRight() const = 0;
};

class FeedbackMessageCellLeft : public FeedbackMessageCellBase {
public:
    explicit FeedbackMessageCellLeft(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                     std::string reuseIdentifier = {});

protected:
    bool onRight() const override { return false; }
};

class FeedbackMessageCellRight : public FeedbackMessageCellBase {
public:
    explicit FeedbackMessageCellRight(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                      std::string reuseIdentifier = {});

protected:
    bool onRight() const override { return true; }
};

class FeedbackViewController : public XListTableViewController {
public:
    static constexpr const char* kRoute = routes::kFeedBack;
    static constexpr const char* kTitle = "用户反馈";
    static constexpr const char* kSendTitle = "发送";
    static constexpr const char* kSendFailed = "发送失败";
    // Posted with {"endFrame": [x, y, width, height]} when the keyboard moves.
    static constexpr const char* kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
    static constexpr ui::CGFloat kBarHeight = 50;

    ~FeedbackViewController() override;
    // The kit's own bar, as on the other feedback and settings screens.
    bool hasQNNavigationBar() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool enablePullToRefresh() const override { return true; }

    void viewDidLoad() override;
    void sendButtonAction();
    void scrollViewDidTriggerPullToRefresh(ui::ScrollView& scrollView, XPRLMWrapper& wrapper) override;
    void _reloadData();
    void keyboardDidChange(const sys::Notification& notification);
    void updateBottomBarConstraints(double offset);
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollToBottom();
    void scrollToBottomAnimated(bool animated);
    void viewDidLayoutSubviews() override;

    std::shared_ptr<ui::View> bottomBar;
    std::shared_ptr<ui::TextField> messageTextField;
    std::shared_ptr<ui::Button> sendButton;
    // Who the learner is, as the screen's opener tells it (none from the
    // route); every message sent from here carries it.
    nlohmann::json userInfo;

private:
    double barOffset_ = 0;
    sys::ObserverToken keyboardObserver_ = 0;
};
