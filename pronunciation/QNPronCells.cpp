/*
 * Draws the rows of a pronunciation lesson and runs each row's timed flow. An item carries the
 * content, and the cell copies it in setTableViewCellItem(), which also puts the flow back to its
 * listening step. triggerPlay() then starts flowAnimation(): a basic cell waits on a delayed call,
 * a text cell drains a coloured band, and a sentence cell drains it twice, for listening and then
 * for recording. Progress is reported through a weakly held card delegate. Callbacks hold the cell
 * weakly too, so a row that goes away mid-flow ends quietly.
 */
#include "pronunciation/QNPronCells.h"

#include <algorithm>
#include <cstdio>

#include "kit/QNColorRender.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Image.h"

namespace {

constexpr double kCorner = 5;
constexpr double kNumberSize = 16;
constexpr double kLightSize = 16;
constexpr double kBlinkSeconds = 1.0;
constexpr double kFadeSeconds = 0.5;
constexpr double kRowFont = 21;
// The row text's lines stand this far apart, whatever its font.
constexpr double kRowLineHeight = 30;

template <class Cell>
const XTableCellClass& pronCellClass(const char* reuseIdentifier) {
    // The static is made once per Cell type, so each type has one class object and later calls
    // return the same reference. The name passed in counts on the first call alone, and the
    // created cell takes its identifier from Cell, so the two strings must agree.
    static const XTableCellClass cls{reuseIdentifier, [](ui::TableViewCellStyle style, const std::string&) {
                                         return std::static_pointer_cast<XTableViewCell>(
                                             ui::makeCell<Cell>(style, std::string(Cell::kReuseIdentifier)));
                                     }};
    return cls;
}

// Marks are removed before both display and measuring, so they do not affect the font size.
std::string withoutMarks(std::string text) {
    std::erase(text, '#');
    return text;
}

}  // namespace


namespace {
// Behaves as the base cell and adds the identifier that pronCellClass() reads; the two makers
// below do the same.
struct BasicCellMaker : QNPronBasicCell {
    using QNPronBasicCell::QNPronBasicCell;
    static constexpr const char* kReuseIdentifier = "BasicCell";
};
struct TextCellMaker : QNPronTextCell {
    using QNPronTextCell::QNPronTextCell;
    static constexpr const char* kReuseIdentifier = "TextCell";
};
struct SenCellMaker : QNPronSenCell {
    using QNPronSenCell::QNPronSenCell;
    static constexpr const char* kReuseIdentifier = "SenCell";
};
}  // namespace

// ---------------------------------------------------------------- items

QNPronBasicCellItem& QNPronBasicCellItem::applyContent(std::string c, double l, std::optional<std::string> v) {
    content = std::move(c);
    length = l;
    voice = std::move(v);
    return *this;
}

QNPronBasicCellItem& QNPronBasicCellItem::applyCur(int c, int t) {
    cur = c;
    total = t;
    return *this;
}

const XTableCellClass& QNPronBasicCellItem::cellClass() const { return pronCellClass<BasicCellMaker>("BasicCell"); }
const XTableCellClass& QNPronTextCellItem::cellClass() const { return pronCellClass<TextCellMaker>("TextCell"); }
const XTableCellClass& QNPronSenCellItem::cellClass() const { return pronCellClass<SenCellMaker>("SenCell"); }

// Measures text as half the count of non-zero bytes in its UTF-16 form, rounded up, so Latin
// letters weigh about half as much as most Chinese characters. "cat" has 3 such bytes and measures
// 2; "你好" has 4 and also measures 2. Well-formed UTF-8 is expected.
int64_t QNPronTextMeasure(const std::string& text) {
    int64_t bytes = 0;
    auto count = [&bytes](uint32_t unit) { bytes += ((unit & 0xFF) != 0) + ((unit >> 8) != 0); };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes. The loop below stops at the end of the text, so a cut-off
        // character is not read past it.
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        // Characters above U+FFFF count as their two surrogates. U+1F600 becomes D83D and DE00,
        // which add 2 and 1, as the low byte of the second is zero.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            count(0xD800 + (cp >> 10));
            count(0xDC00 + (cp & 0x3FF));
        } else {
            count(cp);
        }
    }
    return (bytes + 1) / 2;
}

std::optional<double> QNPronFontSize(int64_t measure) {
    // The limits are inclusive: 20 still gives 22 points, 21 gives 18. Above 170 there is no size,
    // and the caller leaves the label's font as it is.
    if (measure <= 20) return 22;
    if (measure <= 120) return 18;
    if (measure <= 170) return 15;
    return std::nullopt;
}

// ---------------------------------------------------------------- basic cell

QNPronBasicCell::~QNPronBasicCell() { sys::MainLoop::shared().cancel(nextCallKey()); }

// The cell's address makes the key its own, so cancelling stops this row's pending call and no
// other's. The destructor cancels as well, since a later cell could be created at the same address
// and share the key.
std::string QNPronBasicCell::nextCallKey() const {
    char key[64];
    std::snprintf(key, sizeof key, "%s.%p", kNextCall, static_cast<const void*>(this));
    return key;
}

void QNPronBasicCell::init() {
    setCellBackgroundColor(ui::Color::clear());
    bgView = std::make_shared<ui::View>();
    bgView->layer().cornerRadius = kCorner;
    contentView()->addSubview(bgView);
    contentLabel = XLabel::create();
    // Drawn with the row: a picture of the row shows its text.
    contentLabel->drawsAsynchronously = false;
    contentLabel->setBackgroundColor(ui::Color::clear());
    contentLabel->setTextAlignment(ui::TextAlignment::Center);
    contentLabel->setNumberOfLines(0);
    contentLabel->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    contentLabel->setFont(ui::Font::systemFont(kRowFont));
    contentLabel->setTextColor(ui::Color::white());
    // Added after bgView, so the text stays above the moving band.
    contentView()->addSubview(contentLabel);
    curBgView = std::make_shared<ui::ImageView>();
    curBgView->setFrame(ui::Rect(0, 0, kNumberSize, kNumberSize));
    curBgView->layer().cornerRadius = kNumberSize / 2;
    contentView()->addSubview(curBgView);
    auto small = [](const std::shared_ptr<ui::Label>& l) {
        l->setBackgroundColor(ui::Color::clear());
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setFont(ui::Font::systemFont(12));
        l->setTextColor(ui::Color::white());
    };
    curLabel = std::make_shared<ui::Label>();
    totalLabel = std::make_shared<ui::Label>();
    small(curLabel);
    small(totalLabel);
    contentView()->addSubview(curLabel);
    contentView()->addSubview(totalLabel);
    contentView()->layer().cornerRadius = kCorner;
    contentView()->setClipsToBounds(true);
}

void QNPronBasicCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& object) {
    XTableViewCell::setTableViewCellItem(object);
    auto item = std::dynamic_pointer_cast<QNPronBasicCellItem>(object);
    // An item of another kind gets the base class's handling and nothing more.
    if (!item) return;
    const std::string text = withoutMarks(item->content);
    contentLabel->setPlainText(text);
    if (const auto size = QNPronFontSize(QNPronTextMeasure(text))) contentLabel->setFont(ui::Font::systemFont(*size));
    // Must follow the font change, as the spacing is what the font's own line height leaves of 30:
    // a line height of 22 gets 8.
    contentLabel->setLineSpacing(kRowLineHeight - contentLabel->font().lineHeight());
    curLabel->setText(std::to_string(item->cur));
    totalLabel->setText("/ " + std::to_string(item->total));
    length = item->length;
    voice = item->voice;
    step_ = kListening;
    // The label shows the item's number as given, while cur is one less: item 3 of 10 shows "3"
    // and "/ 10", and takes its colours and history by 2.
    cur = item->cur - 1;
    colors = QNColorRender::sharedInstance().getCardColorsByNum(cur);
    cardDelegateRef = item->delegate;
    // Band and content start in the same colour, so the band cannot be seen until a flow recolours
    // one of them.
    bgView->setBackgroundColor(colors[0]);
    contentView()->setBackgroundColor(colors[0]);
    curBgView->setBackgroundColor(colors[2]);
    setNeedsLayout();
}

void QNPronBasicCell::setFrame(const ui::Rect& f) {
    XTableViewCell::setFrame(f);
    // The content is resized together with the row, so the band code, which reads the content's
    // bounds, need not wait for a layout pass.
    contentView()->setFrame(bounds());
}

void QNPronBasicCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    contentView()->setFrame(bounds());
    const double w = contentView()->frame().size.width, h = contentView()->frame().size.height;
    // Leaves 8 points at each side; the height is practically unlimited, and the fitted box is
    // then centred both ways.
    const ui::Size fit = contentLabel->sizeThatFits(ui::Size{w - 16, 1e6});
    contentLabel->setFrame(ui::Rect((w - fit.width) / 2, (h - fit.height) / 2, fit.width, fit.height));
    curLabel->setFrame(ui::Rect(w - 60, h - 30, 20, 20));
    totalLabel->setFrame(ui::Rect(w - 50, h - 30, 40, 20));
    curBgView->setCenter(curLabel->center());
}

std::shared_ptr<QNPronCardDelegate> QNPronBasicCell::cardDelegate() const {
    return cardDelegateRef.lock();
}

void QNPronBasicCell::triggerPlay() {
    // A row whose recording has run to its end does not start again until an item is set, which
    // puts the step back to listening.
    if (step_ == kDone) return;
    flowAnimation(length);
}

void QNPronBasicCell::flowAnimation(double seconds) {
    // The wait starts at once and lasts the item's length, whether or not there is a voice to
    // play.
    if (auto d = cardDelegate(); d && voice) d->playVoice(voice);
    std::weak_ptr<ui::View> weak = weak_from_this();
    sys::MainLoop::shared().postAfter(
        sys::seconds(seconds),
        [weak] {
            auto s = std::dynamic_pointer_cast<QNPronBasicCell>(weak.lock());
            if (!s) return;
            if (auto d = s->cardDelegate()) d->nextCard();
        },
        nextCallKey());
}

void QNPronBasicCell::stopCard() {
    bgView->layer().removeAllAnimations();
    // Without this a stopped row would still move the lesson on to the next card.
    sys::MainLoop::shared().cancel(nextCallKey());
}

void QNPronBasicCell::fillBand() { bgView->setFrame(contentView()->bounds()); }

void QNPronBasicCell::drainBand(double seconds, std::function<void(bool finished)> done) {
    fillBand();
    const ui::Rect full = contentView()->bounds();
    // The frame takes its end state, no height at the bottom edge, before the animation is added,
    // and the animation runs the height from full to 0 over it. So the band stays empty when the
    // animation ends, and a caller that wants it back must call fillBand().
    bgView->setFrame(ui::Rect(0, full.size.height, full.size.width, 0));
    ui::LayerAnimation band;
    band.keyPath = "bounds";
    band.values = {full.size.height, 0};
    band.duration = seconds;
    band.completion = std::move(done);
    bgView->layer().addAnimation(band, kBandAnimation);
}

// ---------------------------------------------------------------- text cell

void QNPronTextCell::flowAnimation(double seconds) {
    // This colour comes into view as the band in front of it drains.
    contentView()->setBackgroundColor(colors[1]);
    if (auto d = cardDelegate(); d && voice) d->playVoice(voice);
    std::weak_ptr<ui::View> weak = weak_from_this();
    drainBand(seconds, [weak](bool finished) {
        auto s = std::dynamic_pointer_cast<QNPronTextCell>(weak.lock());
        if (!s) return;
        // Running to the end moves on to the next card. An interrupted drain restores the resting
        // look instead, so the row can be played again.
        if (finished) {
            if (auto d = s->cardDelegate()) d->nextCard();
            return;
        }
        s->contentView()->setBackgroundColor(s->colors[0]);
        s->fillBand();
    });
}

void QNPronTextCell::stopCard() {
    // The base version is not needed here: this flow posts no delayed call, and its progress hangs
    // on the animation alone.
    bgView->layer().removeAllAnimations();
    XAudioManager::cancel();
}

// ---------------------------------------------------------------- sentence cell

QNPronSenCell::~QNPronSenCell() {
    // The blink timer repeats, so it is ended along with the cell.
    if (timer) timer->invalidate();
}

void QNPronSenCell::init() {
    QNPronTextCell::init();
    descriptionWord = std::make_shared<ui::Label>();
    descriptionWord->setBackgroundColor(ui::Color::clear());
    descriptionWord->setTextAlignment(ui::TextAlignment::Center);
    descriptionWord->setFont(ui::Font::systemFont(16));
    descriptionWord->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    descriptionWord->setNumberOfLines(0);
    descriptionWord->setTextColor(ui::Color::white());
    contentView()->addSubview(descriptionWord);
    statusBar = std::make_shared<ui::View>(ui::Rect(20, 20, kLightSize, kLightSize));
    statusBar->layer().cornerRadius = kLightSize / 2;
    statusBar->setBackgroundColor(ui::Color::white());
    statusBar->setHidden(true);
    contentView()->addSubview(statusBar);
    statusLabel = std::make_shared<ui::Label>();
    statusLabel->setBackgroundColor(ui::Color::clear());
    statusLabel->setTextColor(ui::Color::white());
    statusLabel->setText(kListenText);
    statusLabel->setNumberOfLines(2);
    statusLabel->sizeToFit();
    statusLabel->setHidden(true);
    contentView()->addSubview(statusLabel);
    resultView = std::make_shared<ui::ImageView>();
    resultView->setImage(ui::Image::imageNamed(kGradeBackground));
    resultView->sizeToFit();
    // On the row itself, not in its content, which clips to its rounded
    // corners: the badge reaches past the row's right edge.
    addSubview(resultView);
}

void QNPronSenCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& object) {
    // Goes first because it sets cur and the delegate, both used below to ask about the history.
    QNPronTextCell::setTableViewCellItem(object);
    auto item = std::dynamic_pointer_cast<QNPronBasicCellItem>(object);
    if (!item) return;
    const auto lead = item->dictionary.find("lead");
    // A missing or non-string "lead" counts as empty, which hides the explanation and leaves the
    // sentence centred.
    const std::string text = lead != item->dictionary.end() && lead->is_string() ? lead->get<std::string>() : "";
    descriptionWord->setHidden(text.empty());
    descriptionWord->setText(text.empty() ? "" : std::string(kExplanationFormat) + text);
    // Walks a copy, since removing a view changes the list being walked. Without the removal a
    // reused cell would keep the offline mark of an earlier row.
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(resultView->subviews())) sub->removeFromSuperview();
    if (item->score) {
        resultView->setHidden(false);
        auto badge = ui::Image::imageNamed("score_" + *item->score);
        resultView->setImage(badge);
        resultView->sizeToFit();
        auto d = cardDelegate();
        // Compared as an optional, so a delegate with no answer gives no mark, just like any
        // answer other than "YES".
        if (d && d->getHistoryIsLocal(cur) == std::optional<std::string>("YES")) {
            auto mark = std::make_shared<ui::ImageView>(ui::Rect(12, 4, 16, 32));
            mark->setImage(ui::Image::imageNamed("offlineScore"));
            resultView->addSubview(mark);
        }
    } else {
        resultView->setHidden(true);
    }
    // A reused cell drew another row: its status goes with that row.
    setStatusLabel(item->notice.value_or(kListenText));
    if (item->notice) showStatus();
    else hideStatus();
    setNeedsLayout();
    // Lays out at once, because the badge and the status may have changed size.
    layoutIfNeeded();
}

void QNPronSenCell::layoutSubviews() {
    QNPronTextCell::layoutSubviews();
    const double w = contentView()->frame().size.width, h = contentView()->frame().size.height;
    if (!descriptionWord->hidden()) {
        descriptionWord->setFrame(ui::Rect(8, h / 2 + 10, w - 16, 70));
        auto f = contentLabel->frame();
        // Moves the sentence from the centre to 10 points above the explanation. In a row 300 high
        // the explanation starts at 160, so the sentence ends at 150.
        f.origin.y = descriptionWord->frame().origin.y - 10 - f.size.height;
        contentLabel->setFrame(f);
    }
    statusBar->setFrame(ui::Rect(20, 20, kLightSize, kLightSize));
    // Into the list's side margin, past the row's right edge.
    auto r = resultView->frame();
    // The right edge is pinned at kGradeReach past the content, so a wider badge grows to the
    // left.
    resultView->setFrame(ui::Rect(w + kGradeReach - r.size.width, 5, r.size.width, r.size.height));
    // The status stops short of where the grade shows; a notice too long
    // for one line goes on to a second, its first line beside the light.
    const double left = 40, right = w - kGradeInset - kGradeWidth;
    const double line = statusLabel->sizeThatFits(ui::Size{w, h}).height;
    const ui::Size s = statusLabel->sizeThatFits(ui::Size{right - left, h});
    statusLabel->setFrame(ui::Rect(left, statusBar->center().y - line / 2, s.width, s.height));
}

void QNPronSenCell::flowAnimation(double seconds) {
    contentView()->setBackgroundColor(colors[1]);
    bgView->setBackgroundColor(colors[0]);
    fillBand();
    showStatus();
    // Reached when a row was stopped while recording: the step is kept, so playing it again goes
    // straight to a new recording without repeating the voice.
    if (step_ == kRecording) {
        if (auto d = cardDelegate()) d->showRecorder();
        contentView()->setBackgroundColor(colors[2]);
        return record(seconds);
    }
    // Listening again, the row no longer speaks of its last recording.
    setStatusLabel(kListenText);
    if (auto d = cardDelegate(); d && voice) d->playVoice(voice);
    std::weak_ptr<ui::View> weak = weak_from_this();
    drainBand(seconds, [weak, seconds](bool finished) {
        auto s = std::dynamic_pointer_cast<QNPronSenCell>(weak.lock());
        if (!s) return;
        // Playback is ended on both paths, and so before the recorder is shown.
        XAudioManager::cancel();
        // The step is still listening here, so the next play starts from the voice again.
        if (!finished) {
            s->statusBar->setHidden(false);
            s->contentView()->setBackgroundColor(s->colors[0]);
            s->fillBand();
            return;
        }
        // The step changes before recording begins, so a stop from here on resumes at the
        // recording. The recording gets the same number of seconds as the listening had.
        s->step_ = kRecording;
        s->setStatusLabel(kFollowText);
        s->bgView->setBackgroundColor(s->colors[1]);
        s->fillBand();
        s->contentView()->setBackgroundColor(s->colors[2]);
        if (auto d = s->cardDelegate()) d->showRecorder();
        s->record(seconds);
    });
}

void QNPronSenCell::record(double seconds) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    drainBand(seconds, [weak](bool finished) {
        auto s = std::dynamic_pointer_cast<QNPronSenCell>(weak.lock());
        if (!s) return;
        s->statusBar->setHidden(false);
        // A full drain closes the recording through endRecorder() and marks the row done. An
        // interrupted one calls stopRecorder() and leaves the step at recording, so the row can be
        // tried again.
        if (finished) {
            s->step_ = kDone;
            s->setStatusLabel(kScoringText);
            if (auto d = s->cardDelegate()) d->endRecorder();
            return;
        }
        if (auto d = s->cardDelegate()) d->stopRecorder();
        s->contentView()->setBackgroundColor(s->colors[1]);
        s->fillBand();
    });
}

void QNPronSenCell::stopCard() {
    if (timer) timer->invalidate();
    QNPronTextCell::stopCard();
}

void QNPronSenCell::finishCard() {
    if (timer) timer->invalidate();
    stopCard();
    // Giving both views the same colour hides how far the band had drained.
    bgView->setBackgroundColor(colors[2]);
    contentView()->setBackgroundColor(colors[2]);
}

void QNPronSenCell::showStatus() {
    statusBar->setHidden(false);
    statusLabel->setHidden(false);
}

void QNPronSenCell::hideStatus() {
    statusBar->setHidden(true);
    statusLabel->setHidden(true);
}

void QNPronSenCell::setStatusLabel(const std::string& text) {
    statusLabel->setText(text);
    // The label's frame depends on its text, so new text needs a new layout.
    setNeedsLayout();
}

void QNPronSenCell::startBlink() {
    statusBar->setHidden(false);
    // Drops the earlier timer, so calling this twice does not leave two timers driving one light.
    if (timer) timer->invalidate();
    std::weak_ptr<ui::View> weak = statusBar;
    // On each one-second tick the light fades out over half a second and is then set back to full,
    // so it is lit for about the other half. The timer holds the light weakly and does not keep it
    // alive.
    timer = sys::Timer::schedule(sys::seconds(kBlinkSeconds), true, [weak](sys::Timer&) {
        auto light = weak.lock();
        if (!light) return;
        light->setAlpha(1);
        ui::View::animate(
            kFadeSeconds, [light] { light->setAlpha(0); },
            [weak](bool) {
                if (auto l = weak.lock()) l->setAlpha(1);
            });
    });
}

void QNPronSenCell::endBlink() {
    if (timer) timer->invalidate();
    // The blink may be stopped in mid-fade, so full opacity is put back here.
    statusBar->setAlpha(1);
    statusBar->setHidden(false);
}

// Hides the badge but keeps its image; setting an item with a score shows it again.
void QNPronSenCell::resetResult() { resultView->setHidden(true); }
