#pragma once
// The boot ad manager's current image ad, in two settings:
//   type 0, the boot ad screen: 0.8 s after loading it shows
//     the ad with a skip button counting down, then fades out, removes
//     itself and runs the completion once;
//   type 1, the ad panel of the levels screen: the ad with a share button,
//     slid out to the left by a tap below the ad, a leftward pan or a tap on
//     the ad.
// A tap on the ad opens its page in the in-app web page.
//
// The URL shortener's host is the standard defaults setting
// "SFShortURLServerHost" (host and optional ":port"), read by the app's
// shortener.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/AdsHooks.h"
#include "ads/QNADObject.h"
#include "app/QNRoutes.h"
#include "app/QNURLShortener.h"
#include "kit/XLabel.h"
#include "kit/XViewController.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ImageView.h"

class QNADBootViewController : public QNViewController {
public:
    static constexpr const char* kRoute = routes::kBootAD;
    static constexpr const char* kShortenerHostKey = QNURLShortener::kHostKey;
    static constexpr const char* kSkipText = "跳过   ";
    static constexpr const char* kPromotion = "推广";
    static constexpr double kSetupDelaySeconds = 0.8;
    static constexpr double kNoAdDelaySeconds = 0.3;
    static constexpr double kHideSeconds = 0.3;
    static constexpr std::size_t kMaxShareLinkLength = QNURLShortener::kMaxShareLinkLength;

    // The screen of a route: type from the query's "type" (0 when absent);
    // complete runs once after a type-0 screen has faded out.
    static std::shared_ptr<QNADBootViewController> create(int type, std::function<void()> complete = {});
    QNADBootViewController() = default;
    ~QNADBootViewController() override;

    void initWithNavigatorURL(const std::string& url, const nlohmann::json& query) override;
    void setComplete(std::function<void()> complete) { complete_ = std::move(complete); }
    bool hasComplete() const { return static_cast<bool>(complete_); }
    // Told every time the ad hides (the screen it slides over shows its bar again).
    void setHideHandler(std::function<void()> handler) { hideHandler_ = std::move(handler); }
    // True once the screen has faded out and gone.
    bool finished() const { return finished_; }

    int type() const { return type_; }
    int duration() const { return duration_; }
    const std::shared_ptr<QNADItem>& adItem() const { return adItem_; }
    bool isCountingDown() const { return timer_ && timer_->isValid(); }
    const std::shared_ptr<ui::ImageView>& bgView() const { return bgView_; }
    const std::shared_ptr<ui::ImageView>& adImageView() const { return adImageView_; }
    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }
    const std::shared_ptr<XLabel>& skipLabel() const { return skipLabel_; }
    const std::shared_ptr<ui::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& panRecognizer() const { return pan_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& adTapRecognizer() const { return adTap_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& backgroundTapRecognizer() const { return bgTap_; }
    // The share content last configured (cleared when the ad hides).
    const std::optional<QNADShareContent>& shareContent() const { return shareContent_; }

    // The background picture's name for a screen size ("" for none).
    static std::string backgroundImageName(double width, double height);

    bool hideNavigationBar() const override { return true; }
    bool hasQNNavigationBar() const override { return false; }
    bool enableDragBack() const override { return false; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void setupAD();
    void updateSkipLabel();
    void skipButtonAction();
    void jumpToPage();
    void hideAD();
    void share();
    void shortenURL();

private:
    void setupPanAction();
    void panAction(ui::GestureRecognizer& recognizer);
    std::string delayKey(const char* what) const;

    int type_ = 0;
    int duration_ = 0;
    std::shared_ptr<QNADItem> adItem_;
    std::shared_ptr<sys::Timer> timer_;
    std::function<void()> complete_;
    std::function<void()> hideHandler_;
    std::shared_ptr<ui::ImageView> bgView_;
    std::shared_ptr<ui::ImageView> adImageView_;
    std::shared_ptr<ui::Button> skipButton_;
    std::shared_ptr<XLabel> skipLabel_;
    std::shared_ptr<ui::Button> shareButton_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::TapGestureRecognizer> adTap_;
    std::shared_ptr<ui::TapGestureRecognizer> bgTap_;
    std::optional<QNADShareContent> shareContent_;
    std::shared_ptr<sys::HttpTask> shortener_;
    bool shortenedThisShare_ = false;
    bool finished_ = false;
};
