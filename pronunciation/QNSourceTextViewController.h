#pragma once
// The transcript of a practice card's recording under an audio player: the
// text between each pair of "##" marks is highlighted, the recording plays
// while the screen is in view (a slider follows and seeks it), and tapping
// a word marks it and shows its dictionary tiles in a bubble above the
// player. A touch anywhere that is not a control closes the bubble.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/XViewController.h"
#include "platform/sys/AudioPlayer.h"
#include "platform/sys/Timer.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "pronunciation/QNCardTipView.h"
#include "pronunciation/QNDictQueryLabel.h"

// The player's slider: a thin track, grey where played and dark green
// ahead, and a round thumb. Values run from minimum to maximum. A touch on
// the thumb drags it: each move sets the value under the touch and sends
// value-changed.
class QNAudioSlider : public ui::Control {
public:
    static constexpr double kTrackHeight = 3;
    static std::shared_ptr<QNAudioSlider> create(const ui::Rect& frame);
    double value() const { return value_; }
    void setValue(double v, bool animated = false);
    double minimumValue = 0, maximumValue = 1;
    // The track within the bounds: 3 points high, centred vertically.
    ui::Rect trackRectForBounds(const ui::Rect& bounds) const;
    ui::Size sizeThatFits(const ui::Size& size) const override;
    void layoutSubviews() override;
    std::shared_ptr<ui::ImageView> minimumTrack, maximumTrack, thumb;

protected:
    bool beginTracking(ui::Point p) override;
    bool continueTracking(ui::Point p) override;

private:
    explicit QNAudioSlider(const ui::Rect& frame) : ui::Control(frame) {}
    double value_ = 0;
};

class QNAudioPanelStyleSourceText : public ui::View {
public:
    enum State : unsigned { kPlaying = 1, kPaused = 2 };
    static std::shared_ptr<QNAudioPanelStyleSourceText> create(const ui::Rect& frame);
    void layoutSubviews() override;
    unsigned panelButtonState() const { return state_; }
    void setPanelButtonState(unsigned state);
    // Moves the slider; the panel keeps nothing of it.
    void setProgress(double progress);
    double progress() const { return slider->value(); }
    void buttonAction();
    void sliderAction();

    std::shared_ptr<ui::Button> button;
    std::shared_ptr<QNAudioSlider> slider;
    std::function<void()> buttonClickBlock;
    std::function<void(double)> progressActionBlock;

private:
    explicit QNAudioPanelStyleSourceText(const ui::Rect& frame) : ui::View(frame) {}
    void build();
    unsigned state_ = 0;
};

// The screen's root: a touch on anything but a label, a control, a word
// tile or the bubble lands on the root itself, whose touch-down closes the
// bubble.
class QNSourceTextTipHitView : public ui::Control {
public:
    explicit QNSourceTextTipHitView(const ui::Rect& frame) : ui::Control(frame) {}
    std::shared_ptr<ui::View> hitTest(ui::Point p) override;
};

class QNSourceTextViewController : public QNViewController {
public:
    static constexpr const char* kRoute = routes::kSourceText;
    static constexpr double kPanelHeight = 80;
    static constexpr double kTickSeconds = 0.1;
    static constexpr const char* kMark = "##";

    void initWithNavigatorURL(const std::string& url, const nlohmann::json& query) override;
    ~QNSourceTextViewController() override;
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void play();
    void pause();
    void audioPanelButtonAction();
    double playerProgress() const;
    void updateSlider();
    void sliderAction(double value);
    void audioPlayerDidFinishPlaying();
    // The transcript: even segments between "##" marks in black, odd ones green.
    ui::AttributedString generateSourceText();
    static ui::AttributedString styledText(const std::string& sourceText);
    void showWords(const QNDictWords& words);
    void touchDown();
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);

    const std::shared_ptr<sys::AudioPlayer>& player() const { return player_; }
    const std::string& sourceText() const { return sourceText_; }
    const std::shared_ptr<sys::Timer>& link() const { return link_; }

    std::shared_ptr<QNDictQueryLabel> dictQueryLabel;
    std::shared_ptr<QNAudioPanelStyleSourceText> audioPanel;
    std::shared_ptr<QNCardTipView> tipView;
    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<ui::Button> closeButton;

private:
    std::shared_ptr<QNSourceTextViewController> self();
    std::shared_ptr<sys::AudioPlayer> player_;
    std::shared_ptr<sys::Timer> link_;
    std::string sourceText_;
    std::optional<ui::AttributedString> attributedString_;
};
