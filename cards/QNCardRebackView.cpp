/*
 * Runs a review panel whose bottom edge stays put. A new comment or a new set of looked-up words
 * leads to sizeToFit, which works out the height and moves the top, and layoutSubviews then places
 * the strip, the word tiles and the comment inside. A tap on a word of the comment goes through
 * didTapWord to showWords; a tap on a button goes through report to the delegate. isHidden_ holds
 * the state last asked for, while the base view's own flag changes during the page curl, so the
 * two can differ for a while.
 */
#include "cards/QNCardRebackView.h"

#include "kit/Palette.h"
#include "pronunciation/CardWordTap.h"

#include <algorithm>

#include "kit/CardPanelGeometry.h"
#include "kit/ColorHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/ui/TextLayout.h"

namespace {
constexpr double kCommentFontSize = 17, kLineHeight = 19;
constexpr double kRebackSideMargins = 32, kLeft = 16, kTop = 32;
constexpr double kCommentExtra = 72;     // room around the comment
constexpr double kContentBelowLabel = 40;
constexpr double kUnlimited = 1e9;
constexpr double kButtonFontSize = 14;
constexpr double kMascotDuration = 0.3, kCurlDuration = 0.8, kWordsDuration = 0.3;

constexpr const char* kMineTitle = "我的录音";
constexpr const char* kMentorRepeatTitle = "大师原音";
constexpr const char* kMentorAnswerTitle = "大师回答";
constexpr const char* kRetryRecordTitle = "重新录制";
constexpr const char* kRetryAnswerTitle = "重新答题";
constexpr const char* kMoodGood = "emotion01";
constexpr const char* kMoodFair = "emotion02";
constexpr const char* kMoodPoor = "emotion03";

std::shared_ptr<QNRebackToolButton> toolButton(const char* image, const char* pressed, const char* title) {
    return QNRebackToolButton::create(image, pressed, title, XSystemFont(kButtonFontSize));
}

// Lines 19 apart, closer than the font's own line height. The label spaces
// the text it holds, so this follows every new text and every clearing.
void spaceCommentLines(QNDictQueryLabel& label) {
    // The spacing is what is added to the font's line height, so it is negative here: a line
    // height of 20 would give -1.
    label.setLineSpacing(kLineHeight - XSystemFont(kCommentFontSize).lineHeight());
}
}  // namespace

std::shared_ptr<QNCardRebackView> QNCardRebackView::create(const ui::Rect& frame) {
    // The callbacks are attached here and not in the constructor, because a weak pointer to the
    // view needs a shared_ptr that already owns it. They hold the view weakly since the view owns
    // the label and the buttons, which own the callbacks; a strong pointer would close a cycle and
    // keep the panel alive.
    auto view = std::shared_ptr<QNCardRebackView>(new QNCardRebackView(frame));
    std::weak_ptr<QNCardRebackView> weak = view;
    view->commentLabel_->didTapWord = [weak](const std::optional<QNDictWords>& w, QNDictQueryLabel& l, std::size_t i) {
        if (auto self = weak.lock()) self->didTapWord(w, l, i);
    };
    for (auto [button, type] : {std::pair{view->mentorBtn_, QNRebackButtonMentor},
                                std::pair{view->yourBtn_, QNRebackButtonMine},
                                std::pair{view->retryBtn_, QNRebackButtonRetry}}) {
        button->addTarget(ui::TouchUpInside, [weak, kind = type](ui::Control&) {
            if (auto self = weak.lock()) self->report(kind);
        });
    }
    return view;
}

// The top of the given frame becomes the fixed bottom edge: with a frame starting at y = 500, a
// panel 172 high covers 328 to 500.
QNCardRebackView::QNCardRebackView(const ui::Rect& frame) : ui::View(frame), bottom_(frame.minY()) {
    lorixView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kMoodGood));
    lorixView_->setHidden(true);
    // Added before the scroll view, so the mascot lies behind it. With its bottom at 0 it stands
    // above the panel's top edge; with its top at 0 the comment area covers it. The show and hide
    // animations move it between these two places.
    addSubview(lorixView_);
    setRight(*lorixView_, frame.width());
    setBottom(*lorixView_, 0);

    commentScrollView_ = std::make_shared<ui::ScrollView>(bounds());
    commentScrollView_->setBackgroundColor(colorWithHex(palette::kCommentBlue));
    addSubview(commentScrollView_);
    wordView_ = QNDictWordsView::create();
    commentScrollView_->addSubview(wordView_);
    commentLabel_ = QNDictQueryLabel::create();
    commentLabel_->setTextColor(ui::Color::white());
    commentLabel_->setFont(XSystemFont(kCommentFontSize));
    commentLabel_->setNumberOfLines(0);
    commentLabel_->setBackgroundColor(ui::Color::clear());
    commentScrollView_->addSubview(commentLabel_);

    audioControlView_ = std::make_shared<ui::View>(ui::Rect(0, 0, frame.width(), kAudioControlHeight));
    audioControlView_->setBackgroundColor(ui::Color::white());
    addSubview(audioControlView_);
    setupAudioControl();
}

void QNCardRebackView::setupAudioControl() {
    mentorBtn_ = toolButton("monstervoice", "monstervoice_pressed", kMentorRepeatTitle);
    yourBtn_ = toolButton("myvoice", "myvoice_pressed", kMineTitle);
    retryBtn_ = toolButton("retry", "retry_pressed", kRetryRecordTitle);
    for (const auto& b : {mentorBtn_, yourBtn_, retryBtn_}) {
        audioControlView_->addSubview(b);
        setCenterY(*b, kAudioControlHeight / 2);
    }
    layoutAudioButtons();
}

// Without the learner's own button the other two sit at thirds, otherwise all three sit at
// quarters. A strip 360 wide gives centres at 120 and 240, or at 90, 180 and 270.
void QNCardRebackView::layoutAudioButtons() {
    const double w = audioControlView_->frame().width();
    if (audioControlStyle_ == QNRebackAudioStyleAnswerNoOwn) {
        setCenterX(*mentorBtn_, w / 3);
        setCenterX(*retryBtn_, w * 2 / 3);
    } else {
        setCenterX(*mentorBtn_, w / 4);
        setCenterX(*yourBtn_, w * 2 / 4);
        setCenterX(*retryBtn_, w * 3 / 4);
    }
}

void QNCardRebackView::setAudioControlStyle(uint64_t style) {
    audioControlStyle_ = style;
    switch (style) {
        case QNRebackAudioStyleRepeat:
            mentorBtn_->setTitle(kMentorRepeatTitle);
            yourBtn_->setHidden(false);
            retryBtn_->setTitle(kRetryRecordTitle);
            break;
        case QNRebackAudioStyleAnswer:
            mentorBtn_->setTitle(kMentorAnswerTitle);
            yourBtn_->setHidden(false);
            retryBtn_->setTitle(kRetryAnswerTitle);
            break;
        case QNRebackAudioStyleAnswerNoOwn:
            mentorBtn_->setTitle(kMentorAnswerTitle);
            yourBtn_->setHidden(true);
            retryBtn_->setTitle(kRetryAnswerTitle);
            break;
        default:
            // A style with no case here is stored, but titles, visibility and positions stay as
            // they were.
            return;
    }
    layoutAudioButtons();
}

// Acts on the strip as a whole, so its three buttons stop and resume together while the comment
// can still be scrolled and its words tapped.
void QNCardRebackView::setButtonEnable(bool enabled) { audioControlView_->setUserInteractionEnabled(enabled); }

void QNCardRebackView::setScoreLevel(QNScoreLevel level) {
    const char* mood = nullptr;
    switch (level) {
        case QNScoreLevelA:
        case QNScoreLevelB:
        case QNScoreLevelRight: mood = kMoodGood; break;
        case QNScoreLevelC:
        case QNScoreLevelD: mood = kMoodFair; break;
        case QNScoreLevelE:
        case QNScoreLevelWrong: mood = kMoodPoor; break;
        // A level with no mood of its own, such as QNScoreLevelNone, keeps the picture already
        // shown.
        default: return;
    }
    lorixView_->setImage(ui::Image::imageNamed(mood));
}

void QNCardRebackView::mentorVoice() { report(QNRebackButtonMentor); }
void QNCardRebackView::myVoice() { report(QNRebackButtonMine); }
void QNCardRebackView::retry() { report(QNRebackButtonRetry); }

void QNCardRebackView::report(uint64_t type) {
    // The delegate is held weakly; once it is gone, a tap has no effect.
    if (auto d = delegate.lock()) d->rebackViewDidClickButtonType(*this, type);
}

// The flag and the text are stored before sizeToFit, which reads both. The panel's frame changes
// at once, and the subviews follow in the next layout pass.
void QNCardRebackView::setComment(const std::string& comment, bool withAudioControl) {
    showAudioControl_ = withAudioControl;
    comment_ = comment;
    commentLabel_->setPlainText(comment);
    spaceCommentLines(*commentLabel_);
    sizeToFit();
    setNeedsLayout();
}

// Counts the wrapped lines of comment_ and gives each 19 points, so three lines make 57.
double QNCardRebackView::commentHeight(double width) const {
    const auto lines = ui::layoutLines(comment_, XSystemFont(kCommentFontSize), width, 0, ui::LineBreakMode::WordWrapping);
    return static_cast<double>(lines.size()) * kLineHeight;
}

// The parts add up and are then capped: the strip and a three-line comment give 72 + 57 + 72 =
// 201, so with the bottom at 500 the top lands on 299. Six lines would give 258 and are cut to
// 240, and the rest is reached by scrolling. An empty comment adds neither its lines nor the room
// around it.
void QNCardRebackView::sizeToFit() {
    const double width = frame().width();
    double h = showAudioControl_ ? kAudioControlHeight : 0;
    // The width must match the inner width that layoutSubviews gives the label, or the lines
    // counted here would differ from those drawn.
    if (!comment_.empty()) h += commentHeight(width - kRebackSideMargins) + kCommentExtra;
    if (!wordView_->words().empty()) h += cardpanel::fittedHeight(*wordView_, width) + labelsInset();
    h = std::min(h, kMaxHeight);
    setFrame(ui::Rect(frame().minX(), bottom_ - h, width, h));
}

void QNCardRebackView::layoutSubviews() {
    const ui::Rect b = bounds();
    if (showAudioControl_) {
        audioControlView_->setHidden(false);
        setBottom(*audioControlView_, b.height());
        commentScrollView_->setFrame(ui::Rect(0, 0, b.width(), b.height() - kAudioControlHeight));
    } else {
        audioControlView_->setHidden(true);
        commentScrollView_->setFrame(ui::Rect(0, 0, b.width(), b.height()));
    }
    const double inner = b.width() - kRebackSideMargins;
    double labelTop = kTop;
    if (!wordView_->words().empty()) {
        wordView_->setFrame(ui::Rect(kLeft, kTop, inner, cardpanel::fittedHeight(*wordView_, inner)));
        labelTop = wordView_->frame().maxY() + labelsInset();
    }
    // As high as its own layout needs: the last line's glyphs reach below its
    // 19 points, and a label shorter than its lines leaves the last one out.
    const double labelHeight = comment_.empty() ? 0 : commentLabel_->sizeThatFits({inner, kUnlimited}).height;
    commentLabel_->setFrame(ui::Rect(kLeft, labelTop, inner, labelHeight));
    const double labelBottom = commentLabel_->frame().maxY();
    const ui::Size area = commentScrollView_->frame().size;
    // The content is never smaller than the visible area. A label ending at 190 needs 230 with the
    // room below it, which is more than the 168 points left by the strip in a 240-point panel, so
    // the comment scrolls.
    commentScrollView_->setContentSize(labelBottom + kContentBelowLabel > area.height
                                           ? ui::Size{area.width, labelBottom + kContentBelowLabel}
                                           : area);
}

// A tap that found no index keeps the present mark and tiles. Otherwise the marks of the earlier
// tap are cleared first, which also loses the line spacing, so it is set again before the new
// mark. The tiles change just when markLastWord returns true.
void QNCardRebackView::didTapWord(const std::optional<QNDictWords>& found, QNDictQueryLabel& label, std::size_t index) {
    if (index == XLabel::kNotFound) return;
    label.clearQNAttributes();
    spaceCommentLines(label);
    const auto& words = cardword::wordsOrNone(found);
    if (cardword::markLastWord(label, words, index, ui::Color::white(), colorWithHex(palette::kCommentBlue)))
        showWords(words);
}

// An empty list takes the tiles away and lets the panel shrink.
void QNCardRebackView::showWords(const QNDictWords& words) {
    wordView_->setWords(words);
    ui::View::animate(kWordsDuration, [this] {
        sizeToFit();
        // Called directly so that the subviews move inside the animation together with the frame;
        // left to the next layout pass, they would not take part in it. The scroll position
        // returns to the top, where the tiles are.
        layoutSubviews();
        commentScrollView_->setContentOffset({0, 0});
    });
}

void QNCardRebackView::setHidden(bool hidden) {
    if (hidden == isHidden_) return;
    isHidden_ = hidden;
    // No page curl when the view's own flag already agrees with the request, or when the panel is
    // at most one point high and there is nothing to curl.
    if (hidden == this->hidden() || frame().height() <= 1) {
        setViewHidden(hidden);
        return;
    }
    std::weak_ptr<QNCardRebackView> weak = std::static_pointer_cast<QNCardRebackView>(shared_from_this());
    if (hidden) {
        // The looked-up words and their marks go before the curl, so the next showing starts with
        // the plain comment.
        showWords({});
        commentLabel_->clearQNAttributes();
        spaceCommentLines(*commentLabel_);
        // The mascot sinks behind the comment area while the panel curls away, and is hidden once
        // the curl has ended.
        ui::View::animate(kMascotDuration, [this] { setTop(*lorixView_, 0); });
        cardpanel::transition(kCurlDuration, [this] { setViewHidden(true); }, [weak] {
            if (auto self = weak.lock()) self->lorixView_->setHidden(true);
        });
    } else {
        cardpanel::transition(kCurlDuration, [this] { setViewHidden(false); }, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The mascot waits for the curl to finish, starts behind the comment area and rises
            // above the top edge.
            self->lorixView_->setHidden(false);
            setTop(*self->lorixView_, 0);
            ui::View::animate(kMascotDuration, [self] { setBottom(*self->lorixView_, 0); });
        });
    }
}
