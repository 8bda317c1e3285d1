#pragma once
// The header above the home screen's level list that answers the pull to
// synchronise progress: a small scene (sky, mascot, star) and a two-line state
// text. The star turns with the pull and pulses while the sync runs. The home
// screen forwards the list's scroll events and sets the states.
#include <memory>
#include <string>

#include "platform/sys/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

class QNEasterEggView : public ui::View, public ui::ScrollViewDelegate {
public:
    enum State : unsigned { Idle = 1, ReleaseToSync = 2, Syncing = 4, Done = 8, Failed = 16 };
    static constexpr const char* kPulseKey = "Star";

    static std::shared_ptr<QNEasterEggView> create(const ui::Rect& frame);
    explicit QNEasterEggView(const ui::Rect& frame);
    ~QNEasterEggView() override;

    unsigned state() const { return state_; }
    void setState(unsigned state);
    void setText(const std::string& text);
    void startAnimate();
    void endAnimate();
    bool animating() const { return animating_; }
    bool showUpdateTime() const { return showUpdateTime_; }
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void updateTime();
    void layoutSubviews() override;
    void layoutLabel();

    std::shared_ptr<ui::ImageView> lorixImageView, skyImageView, starImageView;
    std::shared_ptr<ui::View> starWrapper;
    std::shared_ptr<ui::Label> stateLabel;

private:
    void build();
    std::shared_ptr<sys::Timer> timer_;
    bool animating_ = false;
    bool showUpdateTime_ = false;
    unsigned state_ = 0;
};
