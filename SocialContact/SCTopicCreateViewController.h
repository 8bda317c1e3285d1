#pragma once
// The new-topic composer, opened by a community page: a title (25
// characters at most), a body and, through the attachment bar, an optional
// recording and picture. Publishing uploads the recording, then the
// picture, posts the topic to the community server and answers the page
// once. The post goes only to the community origin.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/XViewController.h"

class SCBottomOverViewType2;
class SCTitleTextField;
namespace ui {
class Button;
class Label;
class TextField;
class TextView;
}  // namespace ui

class SCTopicCreateViewController : public XViewController {
public:
    static constexpr const char* kRoute = routes::kCreateTopic;
    static constexpr size_t kTitleLimit = 25;

    void initWithNavigatorURL(const std::string& navigatorURL, const nlohmann::json& query) override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void publish();
    // The back button: asks first when something was typed or attached.
    void dismissGuarded();
    void _dismiss();
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool hasQNNavigationBar() const override { return true; }
    // The kit bar holds the back button and "发布"; the modal stack's own
    // bar would lie over it.
    bool hideNavigationBar() const override { return true; }
    // The item of the bar the screen shows.
    std::shared_ptr<ui::NavigationItem> barItem() { return hasQNNavigationBar() ? xNavigationItem() : navigationItem(); }
    // Keeps the title within its limit (run on every change).
    void titleDidChange();

    std::shared_ptr<SCBottomOverViewType2> socialView;
    std::shared_ptr<SCTitleTextField> titleTextField;
    std::shared_ptr<ui::View> separator;
    std::shared_ptr<ui::TextView> contentTextView;
    std::shared_ptr<ui::Label> contentPlaceholder;
    std::shared_ptr<ui::Button> publishButton;
    std::function<void(const nlohmann::json&)> callBack;
    std::string channel;
    std::string URL;

private:
    void failed();
};
