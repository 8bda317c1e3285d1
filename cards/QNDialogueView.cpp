/*
 * Builds one chat line as a control made of a bubble image, a head picture and either tappable
 * text or a speaker icon. The choice is made once in build(): non-empty content creates
 * contentLabel_, empty content creates voiceView_, and the later methods test which of the two
 * exists. Building also fixes the frames from the head's side and derives the control's height
 * from the bubble. The line starts hidden; its owner then calls show(), recolours the bubble and
 * switches the speaker animation as the dialogue moves on. Looked-up words travel from the label
 * through didTapWord to the owner's showWords callback.
 */
#include "cards/QNDialogueView.h"

#include "pronunciation/CardWordTap.h"

#include <algorithm>
#include <cctype>

#include "app/QNHeadImage.h"
#include "kit/CardPanelGeometry.h"
#include "kit/ImageHelper.h"
#include "kit/ImageViewWebImage.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"

namespace {
constexpr double kHeadSize = 40, kHeadTop = 8;
constexpr double kVoiceSize = 48, kAudioBubbleHeight = 56, kAudioBubbleInset = 56;
// The text keeps 80 points from the head's side and at least 16 from the other, which together
// make the 96 of kTextRoom. At a width of 320 the text wraps at 224 points, and its bubble then
// spans 264, just reaching the edge away from the head.
constexpr double kTextRoom = 96, kTextTop = 16, kTextEdge = 80;
constexpr double kBubbleFontSize = 19;
constexpr const char* kAvatarKey = "localImg_big";
constexpr const char* kTeacherHead = "teacher-default";
constexpr const char* kUserHead = "user-default";
constexpr const char* kGetWordEvent = "TalkTypeScreenGetword";

bool containsWebScheme(const std::string& text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("http") != std::string::npos;
}
}  // namespace

// The base image belongs to the view itself; the full icon and the wave are subviews stacked over
// it, the wave on top.
QNDialogueVoiceImageView::QNDialogueVoiceImageView() {
    setImage(ui::Image::imageNamed(cardpanel::kVoiceBaseImage));
    voiceView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(cardpanel::kVoiceFullImage));
    addSubview(voiceView_);
    animateView_ = cardpanel::makeVoiceWaveView(ui::Image::imageNamed(cardpanel::kVoiceWaveImage));
    addSubview(animateView_);
}

void QNDialogueVoiceImageView::startAnimating() {
    animateView_->startAnimating();
    // The full icon is hidden while the wave runs, otherwise it would show behind the wave's
    // frames.
    voiceView_->setHidden(true);
}

void QNDialogueVoiceImageView::stopAnimating() {
    animateView_->stopAnimating();
    voiceView_->setHidden(false);
}

void QNDialogueVoiceImageView::layoutSubviews() {
    voiceView_->setFrame(bounds());
    animateView_->setFrame(bounds());
}

std::shared_ptr<QNDialogueView> QNDialogueView::create(const std::string& content, unsigned headPosition,
                                                       unsigned actor, double width) {
    // Building is a separate step because build() calls shared_from_this(), which works only once
    // a shared_ptr owns the object, so not inside the constructor.
    auto view = std::shared_ptr<QNDialogueView>(new QNDialogueView(headPosition, width));
    view->build(content, actor, width);
    return view;
}

// The height stays 0 until build() knows the bubble. Hidden and alpha are set as a pair, and
// show() has to undo both.
QNDialogueView::QNDialogueView(unsigned headPosition, double width)
    : ui::Control(ui::Rect(0, 0, width, 0)), position_(headPosition) {
    setHidden(true);
    setAlpha(0);
}

void QNDialogueView::build(const std::string& content, unsigned actor, double W) {
    std::shared_ptr<ui::View> contentView;
    if (!content.empty()) {
        contentLabel_ = QNDictQueryLabel::create();
        contentLabel_->setFont(XSystemFont(kBubbleFontSize));
        contentLabel_->setTextColor(ui::Color::white());
        contentLabel_->setBackgroundColor(ui::Color::clear());
        contentLabel_->setPlainText(content);
        contentLabel_->setNumberOfLines(0);
        // The label shrinks to the size its wrapped text needs, and the bubble is later drawn
        // around that size, so a short line gets a short bubble.
        contentLabel_->setFrame(ui::Rect({}, contentLabel_->sizeThatFits({W - kTextRoom, cardpanel::kUnbounded})));
        // The label is owned by this view and stores the closure, so a strong pointer here would
        // form a cycle and keep both alive.
        std::weak_ptr<QNDialogueView> weak = std::static_pointer_cast<QNDialogueView>(shared_from_this());
        contentLabel_->didTapWord = [weak](const std::optional<QNDictWords>& words, QNDictQueryLabel& l,
                                           std::size_t i) {
            if (auto self = weak.lock()) self->didTapWord(words, l, i);
        };
        contentView = contentLabel_;
    } else {
        voiceView_ = std::make_shared<QNDialogueVoiceImageView>();
        voiceView_->setFrame(ui::Rect(0, 0, kVoiceSize, kVoiceSize));
        contentView = voiceView_;
    }

    headView_ = std::make_shared<ui::ImageView>();
    bubbleView_ = std::make_shared<ui::ImageView>();
    ui::View& c = *contentView;
    const bool heardOnly = !contentLabel_;
    if (position_ == HeadRight || position_ == HeadLeft) {
        const bool right = position_ == HeadRight;
        headView_->setFrame(ui::Rect(right ? W - kHeadSize : 0, kHeadTop, kHeadSize, kHeadSize));
        if (heardOnly) {
            // At a width of 320 with the head on the right, the bubble covers 0 to 264 and the
            // head starts at 280, a gap of 16. With the head on the left the bubble covers 56 to
            // 320 and the head ends at 40, the same gap.
            bubbleView_->setFrame(ui::Rect(right ? 0 : kAudioBubbleInset, 0, W - kAudioBubbleInset, kAudioBubbleHeight));
            c.setCenter(bubbleView_->center());
        } else {
            setTop(c, kTextTop);
            if (right)
                setRight(c, W - kTextEdge);
            else
                setLeft(c, kTextEdge);
            const ui::Rect f = c.frame();
            // The bubble reaches 24 points past the text on the head's side and 16 on the other,
            // hence the extra width of 40. With the head on the left the text starts at 80 and the
            // bubble at 56. The text's top of 16 puts the bubble's top at 0.
            bubbleView_->setFrame(
                ui::Rect(f.minX() - (right ? 16 : 24), f.minY() - 16, f.width() + 40, f.height() + 32));
        }
        // Must follow the head's frame, because the corner radius is taken from the frame's width.
        setHeadImage(actor);
    }

    // The bubble is added first so that it lies beneath the content.
    addSubview(bubbleView_);
    addSubview(headView_);
    addSubview(contentView);
    // The image name depends on position_ and voiceView_, so the colour is set only after the
    // content has been created.
    setBubbleColor(BubbleGreen);
    setHeight(*this, bubbleView_->frame().maxY());
}

// The two bundled heads are set and returned from early; only a learner's own picture reaches the
// rounding at the end, where a 40 point head gets a radius of 20. An actor of any other value gets
// no picture.
void QNDialogueView::setHeadImage(unsigned actor) {
    if (actor == ActorTeacher) {
        headView_->setImage(ui::Image::imageNamed(kTeacherHead));
        return;
    }
    if (actor != ActorLearner) return;
    const auto avatar = sys::UserDefaults::standard().stringForKey(kAvatarKey);
    if (!avatar || avatar->empty()) {
        headView_->setImage(ui::Image::imageNamed(kUserHead));
        return;
    }
    if (containsWebScheme(*avatar)) {
        // The default learner head is passed along as the placeholder for the web picture.
        x_setImageWithURL(headView_, *avatar, ui::Image::imageNamed(kUserHead));
    } else if (const auto path = QNHeadImage::storedPicturePath(*avatar); path && sys::fileExists(*path)) {
        headView_->setImage(ui::Image::imageWithContentsOfFile(*path));
    }
    headView_->layer().cornerRadius = headView_->frame().width() / 2;
    headView_->setClipsToBounds(true);
}

std::shared_ptr<ui::View> QNDialogueView::contentView() const {
    if (contentLabel_) return contentLabel_;
    return voiceView_;
}

void QNDialogueView::setBubbleColor(unsigned color) {
    bubbleColor_ = color;
    bubbleColor_ = color;
    std::string name;
    if ((color == BubbleGray || color == BubbleGreen) && (position_ == HeadLeft || position_ == HeadRight)) {
        // A green bubble with the head on the right gives "dialogue_bubble_green_right", and
        // "_audio" is appended for a heard line. A colour or position outside the known ones
        // leaves the name empty, which clears the image.
        name = std::string("dialogue_bubble_") + (color == BubbleGray ? "gray" : "green") +
               (position_ == HeadRight ? "_right" : "_left") + (voiceView_ ? "_audio" : "");
    }
    if (name.empty()) {
        bubbleView_->setImage(nullptr);
        return;
    }
    auto image = ui::Image::imageNamed(name);
    bubbleView_->setImage(image ? stretchableImageByCenter(*image) : nullptr);
}

// The frame at the time of the call is where the bubble comes to rest, so the owner must place the
// line before showing it. Animated, a line whose top belongs at 100 starts at 124, transparent,
// and rises while fading in.
void QNDialogueView::show(bool animated) {
    if (!animated) {
        setAlpha(1);
        setHidden(false);
        return;
    }
    const ui::Rect target = frame();
    setTop(*this, target.minY() + kShowDrop);
    setAlpha(0);
    setHidden(false);
    ui::View::animate(kShowDuration, [this, target] {
        setAlpha(1);
        setFrame(target);
    });
}

void QNDialogueView::hide() {
    setAlpha(0);
    setHidden(true);
}

void QNDialogueView::setAnimating(bool animating) {
    if (!voiceView_) return;
    if (animating)
        voiceView_->startAnimating();
    else
        voiceView_->stopAnimating();
}

void QNDialogueView::clearQNAttributes() {
    if (contentLabel_) contentLabel_->clearQNAttributes();
}

void QNDialogueView::didTapWord(const std::optional<QNDictWords>& found, QNDictQueryLabel& label, std::size_t index) {
    const auto& words = cardword::wordsOrNone(found);
    // The callback is wrapped so that an owner without a showWords handler is simply skipped. The
    // view passes itself along, which lets one handler serve several lines.
    cardword::reportTappedWord(
        label, words, index, [&] { if (showWords) showWords(*this, words); }, kGetWordEvent,
        cardpanel::wordHighlightColor(), std::nullopt);
}
