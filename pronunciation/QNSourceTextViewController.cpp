/*
 * Shows a transcript with its marked segments in green, plays the recording, and looks up words
 * the user taps. initWithNavigatorURL must run first, because it takes the recording path and the
 * text that viewDidLoad lays out. While playing, a repeating timer sends the player's position to
 * the panel's slider; a drag goes the other way, from slider to panel to the player's seek. A
 * tapped word and a touch on the root both begin from the cached unmarked text, so an earlier
 * word's mark is gone before a new one is drawn.
 */
#include "pronunciation/QNSourceTextViewController.h"

#include <algorithm>

#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/XAppearance.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"
#include "kit/CardPanelGeometry.h"
#include "pronunciation/CardWordTap.h"
#include "pronunciation/QNDictWordView.h"

namespace {
constexpr int kRemaining = 0x439300;
constexpr double kThumbSize = 20;
constexpr double kTextSize = 16;
constexpr const char* kTapEvent = "DialogueScreenGetword";
}  // namespace

// ---------------------------------------------------------------- slider

std::shared_ptr<QNAudioSlider> QNAudioSlider::create(const ui::Rect& frame) {
    auto s = std::shared_ptr<QNAudioSlider>(new QNAudioSlider(frame));
    s->minimumTrack = std::make_shared<ui::ImageView>();
    s->minimumTrack->setImage(imageWithColor(XColorWithHex(palette::kPageGrey)));
    s->maximumTrack = std::make_shared<ui::ImageView>();
    s->maximumTrack->setImage(imageWithColor(XColorWithHex(kRemaining)));
    s->thumb = std::make_shared<ui::ImageView>();
    s->thumb->setImage(ui::Image::imageNamed("audio_slider_button"));
    // Later subviews lie on top: the full-width track goes in first, the played part covers its
    // left end, and the thumb sits above both.
    s->addSubview(s->maximumTrack);
    s->addSubview(s->minimumTrack);
    s->addSubview(s->thumb);
    return s;
}

// Clamps the value and lays out at once, so the thumb's frame is current when beginTracking tests
// a touch against it. No value-changed event goes out from here; continueTracking sends it. That
// keeps the timer's progress updates from coming back as seeks.
void QNAudioSlider::setValue(double v, bool) {
    value_ = std::clamp(v, minimumValue, maximumValue);
    setNeedsLayout();
    layoutIfNeeded();
}

ui::Rect QNAudioSlider::trackRectForBounds(const ui::Rect& b) const {
    // Inset 2 points at each side: bounds of 300 by 23 give a track at x 2, y 10, 296 wide.
    return ui::Rect(b.origin.x + 2, b.size.height / 2 - kTrackHeight / 2, b.size.width - 4, kTrackHeight);
}

bool QNAudioSlider::beginTracking(ui::Point p) {
    // The thumb is small: a finger a few points off it still takes it.
    constexpr double kReach = 10;
    const ui::Rect t = thumb->frame();
    // Around the 20-point thumb this makes a square of 40 points.
    return ui::Rect(t.minX() - kReach, t.minY() - kReach, t.width() + 2 * kReach, t.height() + 2 * kReach).contains(p);
}

bool QNAudioSlider::continueTracking(ui::Point p) {
    const ui::Rect track = trackRectForBounds(bounds());
    // A touch at x 150 on a track starting at 2 and 296 wide gives 148 / 296 = 0.5. A track
    // without width gives 0, which avoids dividing by zero.
    const double fraction = track.width() > 0 ? (p.x - track.minX()) / track.width() : 0;
    setValue(minimumValue + std::clamp(fraction, 0.0, 1.0) * (maximumValue - minimumValue));
    sendActionsForControlEvents(ui::ValueChanged);
    return true;
}

// Takes the offered width and ignores the offered height: the result is 23 points high, the thumb
// plus 3.
ui::Size QNAudioSlider::sizeThatFits(const ui::Size& size) const { return ui::Size{size.width, kThumbSize + 3}; }

void QNAudioSlider::layoutSubviews() {
    const ui::Rect track = trackRectForBounds(bounds());
    // Equal limits would make the span 0; with 1 instead, the thumb rests at the track's start.
    const double span = maximumValue > minimumValue ? maximumValue - minimumValue : 1;
    const double x = track.origin.x + track.size.width * (value_ - minimumValue) / span;
    minimumTrack->setFrame(ui::Rect(track.origin.x, track.origin.y, x - track.origin.x, track.size.height));
    maximumTrack->setFrame(track);
    // The thumb is centred on x, so it overhangs the track's ends: with the track starting at 2
    // and the value at its minimum, it spans -8 to 12.
    thumb->setFrame(ui::Rect(x - kThumbSize / 2, bounds().size.height / 2 - kThumbSize / 2, kThumbSize, kThumbSize));
}

// ---------------------------------------------------------------- panel

std::shared_ptr<QNAudioPanelStyleSourceText> QNAudioPanelStyleSourceText::create(const ui::Rect& frame) {
    auto p = std::shared_ptr<QNAudioPanelStyleSourceText>(new QNAudioPanelStyleSourceText(frame));
    // Has to follow construction: build takes weak_from_this, which is empty until a shared_ptr
    // owns the panel.
    p->build();
    return p;
}

void QNAudioPanelStyleSourceText::build() {
    setBackgroundColor(XColorWithHex(palette::kBrandGreen));
    // The panel owns the slider and button, whose handlers would keep it alive in a cycle if they
    // held it strongly. The pointer is to the base view, hence the casts in the handlers.
    std::weak_ptr<ui::View> weak = weak_from_this();
    slider = QNAudioSlider::create(ui::Rect());
    slider->addTarget(ui::ValueChanged, [weak](ui::Control&) {
        if (auto s = std::dynamic_pointer_cast<QNAudioPanelStyleSourceText>(weak.lock())) s->sliderAction();
    });
    addSubview(slider);
    button = ui::Button::create();
    // The normal look is the pause image and the selected look the play image, so the button shows
    // what a tap will do.
    button->setBackgroundImage(ui::Image::imageNamed("audio_pause"));
    button->setBackgroundImage(ui::Image::imageNamed("audio_play"), ui::StateSelected);
    button->sizeToFit();
    button->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = std::dynamic_pointer_cast<QNAudioPanelStyleSourceText>(weak.lock())) s->buttonAction();
    });
    addSubview(button);
}

void QNAudioPanelStyleSourceText::layoutSubviews() {
    const double h = bounds().size.height, w = bounds().size.width;
    auto b = button->frame();
    button->setFrame(ui::Rect(24, h / 2 - b.size.height / 2, b.size.width, b.size.height));
    const double left = button->frame().maxX() + 16;
    // With a button 40 points wide in a panel of 375, the button ends at 64 and the slider runs
    // from 80 for 263 points, leaving 32 on the right. A panel too narrow gives width 0 instead of
    // a negative one.
    const double width = std::max(0.0, w - button->frame().maxX() - 48);
    const ui::Size fit = slider->sizeThatFits(ui::Size{width, h});
    slider->setFrame(ui::Rect(left, h / 2 - fit.height / 2, width, fit.height));
}

// A value other than the two states is stored but leaves the button's look as it was.
void QNAudioPanelStyleSourceText::setPanelButtonState(unsigned state) {
    state_ = state;
    if (state == kPlaying) button->setSelected(false);
    if (state == kPaused) button->setSelected(true);
}

void QNAudioPanelStyleSourceText::setProgress(double progress) { slider->setValue(progress, true); }

void QNAudioPanelStyleSourceText::buttonAction() {
    if (buttonClickBlock) buttonClickBlock();
}

void QNAudioPanelStyleSourceText::sliderAction() {
    if (progressActionBlock) progressActionBlock(slider->value());
}

// ---------------------------------------------------------------- root view

std::shared_ptr<ui::View> QNSourceTextTipHitView::hitTest(ui::Point p) {
    // The base class finds the deepest view, and this override decides whether that view keeps the
    // touch. The root is a control too, so a hit on the root itself passes the type test below and
    // is returned unchanged.
    auto hit = ui::Control::hitTest(p);
    if (!hit) return hit;
    ui::View* view = hit.get();
    if (dynamic_cast<ui::Label*>(view) || dynamic_cast<XLabel*>(view) || dynamic_cast<ui::Control*>(view) ||
        dynamic_cast<QNDictWordView*>(view) || dynamic_cast<QNCardTipView*>(view))
        return hit;
    // The picture or track inside a button or slider counts as the control;
    // any other view (the gap between word tiles) closes the bubble.
    for (auto v = hit->superview(); v && v.get() != this; v = v->superview())
        if (dynamic_cast<ui::Control*>(v.get())) return hit;
    // Handing the touch to the root is what fires its touch-down handler, set in loadView. The
    // panel's bare background ends up here as well.
    return shared_from_this();
}

// ---------------------------------------------------------------- screen

std::shared_ptr<QNSourceTextViewController> QNSourceTextViewController::self() {
    // Works only while a shared_ptr owns the screen, so it can't be called from the constructor or
    // destructor.
    return std::static_pointer_cast<QNSourceTextViewController>(shared_from_this());
}

void QNSourceTextViewController::initWithNavigatorURL(const std::string& url, const nlohmann::json& query) {
    QNViewController::initWithNavigatorURL(url, query);
    // Gives an empty string when the query is not an object, the key is absent or its value is not
    // a string, so a poor link still opens the screen.
    const auto text = [&query](const char* key) {
        const auto it = query.is_object() ? query.find(key) : query.end();
        return query.is_object() && it != query.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string audio = text("AudioPath");
    // Without a path player_ stays null; the methods that use it test for that, and the transcript
    // still shows.
    if (!audio.empty()) player_ = sys::AudioPlayer::create(audio);
    sourceText_ = text("SourceText");
    if (player_) {
        // The screen owns the player, so a strong pointer in its finish handler would keep both
        // alive.
        std::weak_ptr<QNSourceTextViewController> weak = self();
        player_->setFinishHandler([weak](bool) {
            if (auto s = weak.lock()) s->audioPlayerDidFinishPlaying();
        });
    }
}

QNSourceTextViewController::~QNSourceTextViewController() {
    // The tick handler holds the screen weakly, so a running timer does not stop this destructor
    // from being reached.
    if (link_) link_->invalidate();
}

void QNSourceTextViewController::loadView() {
    auto root = std::make_shared<QNSourceTextTipHitView>(ui::Screen::bounds());
    std::weak_ptr<QNSourceTextViewController> weak = self();
    root->addTarget(ui::TouchDown, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->touchDown();
    });
    setView(root);
}

void QNSourceTextViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto root = view();
    const double w = root->bounds().size.width, h = root->bounds().size.height;
    root->setBackgroundColor(ui::Color::white());
    std::weak_ptr<QNSourceTextViewController> weak = self();

    // Built first because the scroll view leaves room for the panel and the bubble takes its
    // position from the panel's frame. The flexible top margin keeps the panel at the bottom edge
    // when the root changes height.
    audioPanel = QNAudioPanelStyleSourceText::create(ui::Rect(0, h - kPanelHeight, w, kPanelHeight));
    audioPanel->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    audioPanel->buttonClickBlock = [weak] {
        if (auto s = weak.lock()) s->audioPanelButtonAction();
    };
    audioPanel->progressActionBlock = [weak](double value) {
        if (auto s = weak.lock()) s->sliderAction(value);
    };
    root->addSubview(audioPanel);
    audioPanel->layoutIfNeeded();

    closeButton = ui::Button::create();
    closeButton->setImage(ui::Image::imageNamed("card_close"));
    closeButton->setFrame(ui::Rect(8, 16, 48, 48));
    closeButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) dismiss(*s);
    });
    root->addSubview(closeButton);

    const double top = closeButton->frame().maxY();
    // On a 375 by 667 screen the close button ends at 64, so the text area is 327 by 507 and stops
    // 16 points above the panel.
    scrollView = std::make_shared<ui::ScrollView>(ui::Rect(24, top, w - 48, h - top - kPanelHeight - 16));
    root->addSubview(scrollView);
    dictQueryLabel = QNDictQueryLabel::create();
    dictQueryLabel->setBackgroundColor(ui::Color::clear());
    dictQueryLabel->setNumberOfLines(0);
    scrollView->addSubview(dictQueryLabel);
    // The text has to be set before sizeThatFits below, which measures it.
    dictQueryLabel->setAttributedText(generateSourceText());
    const double sw = scrollView->frame().size.width;
    const ui::Size fit = dictQueryLabel->sizeThatFits(ui::Size{sw, cardpanel::kUnbounded});
    dictQueryLabel->setFrame(ui::Rect(0, 0, sw, fit.height));
    // The label draws its text at the size it has when asked: again now it has one.
    dictQueryLabel->setNeedsDisplay();
    // Never shorter than the visible area: with 507 visible, text 300 high gives 507, and text 900
    // high gives 900 and scrolls.
    scrollView->setContentSize(ui::Size{sw, std::max(scrollView->frame().size.height, fit.height)});
    dictQueryLabel->didTapWord = [weak](const std::optional<QNDictWords>& words, QNDictQueryLabel& label,
                                        std::size_t index) {
        if (auto s = weak.lock()) s->didTapWord(words, label, index);
    };

    // Starts with no height at the panel's top edge, and is added last so that it lies over the
    // transcript.
    tipView = QNCardTipView::create(ui::Rect(0, audioPanel->frame().origin.y, w, 0));
    root->addSubview(tipView);
}

void QNSourceTextViewController::viewDidAppear(bool animated) {
    QNViewController::viewDidAppear(animated);
    play();
}

void QNSourceTextViewController::viewDidDisappear(bool animated) {
    QNViewController::viewDidDisappear(animated);
    pause();
}

void QNSourceTextViewController::play() {
    if (player_) player_->play();
    if (audioPanel) audioPanel->setPanelButtonState(QNAudioPanelStyleSourceText::kPlaying);
    // Drops the earlier timer, since play can be called twice without a pause between; otherwise
    // two timers would tick.
    if (link_) link_->invalidate();
    std::weak_ptr<QNSourceTextViewController> weak = self();
    link_ = sys::Timer::schedule(sys::seconds(kTickSeconds), true, [weak](sys::Timer&) {
        if (auto s = weak.lock()) s->updateSlider();
    });
}

void QNSourceTextViewController::pause() {
    if (player_) player_->pause();
    if (audioPanel) audioPanel->setPanelButtonState(QNAudioPanelStyleSourceText::kPaused);
    // The stopped timer stays in link_ until play replaces it.
    if (link_) link_->invalidate();
}

void QNSourceTextViewController::audioPanelButtonAction() {
    // Asks the player, not the panel's stored state, so the choice follows what is really
    // sounding.
    if (player_ && player_->isPlaying())
        pause();
    else
        play();
}

// The position as a fraction, 30 seconds into 120 being 0.25. No player, or a duration not above
// zero, gives 0 and avoids the division.
double QNSourceTextViewController::playerProgress() const {
    if (!player_ || player_->duration() <= 0) return 0;
    return player_->currentTime() / player_->duration();
}

void QNSourceTextViewController::updateSlider() { audioPanel->setProgress(playerProgress()); }

void QNSourceTextViewController::sliderAction(double value) {
    // The inverse of playerProgress: 0.25 of 120 seconds seeks to 30. It relies on the slider
    // keeping its default range of 0 to 1.
    if (player_) player_->setCurrentTime(value * player_->duration());
}

void QNSourceTextViewController::audioPlayerDidFinishPlaying() {
    // Stops the timer before the slider is reset, so that a later tick does not overwrite the 0.
    pause();
    audioPanel->setProgress(0);
}

// Splits at each mark, so text outside a pair gets an even index and text inside an odd one: "Hi
// ##there## you" gives "Hi ", "there", " you", and "there" turns green. Text that opens with a
// mark yields an empty first segment, which keeps the parity right. After an unpaired mark the
// rest is green.
ui::AttributedString QNSourceTextViewController::styledText(const std::string& sourceText) {
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        const size_t mark = sourceText.find(kMark, start);
        segments.push_back(sourceText.substr(start, mark == std::string::npos ? std::string::npos : mark - start));
        if (mark == std::string::npos) break;
        // Steps over the mark, whose length is 2; this must change along with kMark.
        start = mark + 2;
    }
    std::string all;
    for (const auto& s : segments) all += s;
    ui::ParagraphStyle paragraph;
    paragraph.alignment = ui::TextAlignment::Left;
    paragraph.lineBreakMode = ui::LineBreakMode::WordWrapping;
    const double line = ui::Font::systemFont(kTextSize).lineHeight();
    // Adds a tenth of the system font's line height, so a height of 20 gives 2 points between
    // lines.
    paragraph.lineSpacing = line * 1.1 - line;
    ui::AttributedString text(all, {{ui::kFontAttributeName, ui::Font::fontWithName("HelveticaNeue-Light", kTextSize)},
                                    {ui::kForegroundColorAttributeName, ui::Color::black()},
                                    {ui::kParagraphStyleAttributeName, paragraph}});
    size_t at = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Measured as an attributed string because the range below counts in that class's units,
        // while the size of a std::string counts bytes and can differ outside ASCII.
        const size_t units = ui::AttributedString(segments[i]).length();
        if (i % 2 == 1)
            text.addAttribute(ui::kForegroundColorAttributeName, XColorWithHex(palette::kBrandGreen),
                              ui::TextRange{at, units});
        at += units;
    }
    return text;
}

ui::AttributedString QNSourceTextViewController::generateSourceText() {
    // Styled once and kept, so a change to sourceText_ after the first call would not show.
    if (!attributedString_) attributedString_ = styledText(sourceText_);
    return *attributedString_;
}

void QNSourceTextViewController::showWords(const QNDictWords& words) { tipView->setWords(words); }

void QNSourceTextViewController::touchDown() {
    tipView->setHidden(true);
    // Putting back the cached text removes the mark from the last tapped word.
    dictQueryLabel->setAttributedText(generateSourceText());
}

void QNSourceTextViewController::didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label,
                                            std::size_t index) {
    const QNDictWords& found = cardword::wordsOrNone(words);
    // Clears the previous mark first; done after markLastWord it would wipe the new one.
    label.setAttributedText(generateSourceText());
    const auto w = QNLastDictWord(found);
    // The bubble opens only if the tap hit a character and the last entry found has a word.
    // Otherwise it is hidden, and the text stays unmarked.
    if (index != QNAttributedLabel::kNotFound && w && w->word) {
        QNLogManager::log(kTapEvent);
        tipView->setHidden(false);
        cardword::markLastWord(label, found, index, cardpanel::wordHighlightColor(), ui::Color::white());
        showWords(found);
        return;
    }
    tipView->setHidden(true);
}
