/*
 * Shows a spoken question over a two-column grid of pictures and grades the learner's tap.
 * create() first builds the views, recording paths and marking the right tile, and then
 * showOption() loads the pictures and attaches the taps; imgArr, pathArr and pictures_ share one
 * index. A wrong tap flashes an icon, counts against the score and schedules the question again,
 * while a right tap grades the card once and opens the way to the next. rightCount_ carries the
 * state between the two: a running count until the card is graded, then the mark kGraded.
 */
#include "cards/QNPicView.h"

#include <algorithm>
#include <filesystem>

#include "kit/CardImages.h"
#include "kit/CardPanelGeometry.h"
#include "kit/Palette.h"
#include "pronunciation/CardWordTap.h"
#include "cards/QNCardAnimateAudioView.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "platform/sys/Bundle.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Gesture.h"
#include "app/QNLogManager.h"
#include "platform/ui/Image.h"

namespace {
constexpr const char* kWrongImage = "wrong";
constexpr const char* kRightImage = "right";
constexpr const char* kSoundType = "mp3";

// The picture turned half round on both axes: the back of a flip.
std::shared_ptr<ui::Image> mirrored(const std::shared_ptr<ui::Image>& image) {
    if (!image) return nullptr;
    auto out = std::make_shared<ui::Image>(image->pixelWidth(), image->pixelHeight(), image->scale());
    const ui::Size size = image->size();
    ui::withCanvas(*out, [&](ui::Canvas& c) {
        // The scale by -1 sends every point to negative coordinates, so the origin is first moved
        // to the far corner. In a 100 by 60 picture, the point (10, 5) lands at (90, 55).
        c.translate(size.width, size.height);
        c.concat(ui::Transform::scale(-1, -1));
        c.drawImage(*image, ui::Rect(0, 0, size.width, size.height));
    });
    return out;
}

std::string bundleSound(const std::string& name) { return sys::Bundle::main().pathForResource(name, kSoundType); }
}  // namespace

QNPicView::QNPicView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card) : QNCardViewBase(frame, std::move(card)) {}

std::shared_ptr<QNPicView> QNPicView::create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
    auto view = std::shared_ptr<QNPicView>(new QNPicView(frame, card));
    view->wrongIcon_ = ui::Image::imageNamed(kWrongImage);
    view->rightIconNormal_ = ui::Image::imageNamed(kRightImage);
    // The scroll view must exist before generatePicView(), which adds its views to it, and the
    // tiles must exist before showOption(), which walks them.
    view->picScrollView = std::make_shared<ui::ScrollView>(view->bounds());
    // Ten points taller than the view, so there is some vertical travel even though the content
    // size does not depend on the number of options.
    view->picScrollView->setContentSize({frame.size.width, frame.size.height + 10});
    view->picScrollView->showsVerticalScrollIndicator = false;
    view->picScrollView->showsHorizontalScrollIndicator = false;
    view->addSubview(view->picScrollView);
    view->generatePicView();
    view->showOption();
    return view;
}

void QNPicView::registerViewClass() {
    QNCardViewBase::registerViewClass(kViewClass, [](const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
        return std::static_pointer_cast<QNCardViewBase>(create(frame, card));
    });
}

void QNPicView::generatePicView() {
    const double u = cardpanel::screenUnit();
    auto card = chos();
    std::weak_ptr<QNPicView> weak = std::static_pointer_cast<QNPicView>(shared_from_this());

    titleLabel = std::make_shared<ui::Label>();
    titleLabel->setFrame(ui::Rect(20 * u, 29 * u, 0, 0));
    titleLabel->setFont(XSystemFont(16));
    titleLabel->setText(kTitle);
    titleLabel->setTextColor(XColorWithHex(palette::kLineGrey));
    titleLabel->setBackgroundColor(ui::Color::clear());
    titleLabel->setUserInteractionEnabled(false);
    titleLabel->sizeToFit();

    const ui::Rect speakerFrame(20 * u, titleLabel->frame().maxY() + 29 * u, 48, 48);
    // The animated speaker sits exactly over the button and stays hidden until playPic() reports
    // that the sound has started.
    speakGIF = std::make_shared<QNCardAnimateAudioView>(speakerFrame);
    speakGIF->setHidden(true);
    speakerBtn = ui::Button::create();
    speakerBtn->setFrame(speakerFrame);
    speakerBtn->setImage(ui::Image::imageNamed(kCardSpeakerImage));
    speakerBtn->setClipsToBounds(true);
    speakerBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->playPic();
    });

    const double left = speakerBtn->frame().maxX() + 12 * u;
    // The text starts 12 units after the speaker and this width ends it 20 units before the view's
    // right edge, matching the left margin.
    const double width = frame().size.width - 32 * u - speakerBtn->frame().maxX();
    queView = QNDictQueryLabel::create(ui::Rect(left, speakerFrame.minY(), width, 56));
    queView->setFont(ui::Font::fontWithName(kCardQuestionFont, 16));
    queView->setTextColor(XColorWithHex(palette::kQuestionText));
    queView->setBackgroundColor(ui::Color::clear());
    queView->setNumberOfLines(0);
    queView->setClipsToBounds(false);
    queView->setPlainText(card && card->question ? *card->question : "");
    const ui::Size fit = queView->sizeThatFits({width, 56});
    queView->setFrame(ui::Rect(left, speakerFrame.minY(), fit.width, fit.height));
    queView->didTapWord = [weak](const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index) {
        if (auto self = weak.lock()) self->didTapWord(words, label, index);
    };

    picScrollView->addSubview(titleLabel);
    picScrollView->addSubview(speakerBtn);
    picScrollView->addSubview(speakGIF);
    picScrollView->addSubview(queView);

    audio_ = card && card->audio ? *card->audio : "";
    // Kept as text and compared with option numbers counted from 1. Without a card it is "0",
    // which matches no option.
    answer_ = std::to_string(card ? card->answer : 0);
    const double w = 177 * u, h = 121 * u;
    const size_t count = card && card->options ? card->options->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const auto option = card->optionAtIndex(i);
        // Whatever the mission file names, the picture is the ".jpg" of
        // that name in the mission's image folder.
        const std::string stem = option && option->image ? std::filesystem::path(*option->image).stem().string() : "";
        const std::string path = stem.empty() ? std::string() : card->imagePath(stem + ".jpg");
        // Odd indexes go to the right column and each pair starts a new row, with 2 points between
        // tiles. Index 3 is column 1, row 1: its left edge is at w + 2 and its top is h + 2 below
        // the first row.
        auto view = std::make_shared<ui::ImageView>(
            ui::Rect((w + 2) * static_cast<double>(i % 2), speakerFrame.maxY() + 19 * u + (h + 2) * static_cast<double>(i / 2), w, h));
        view->setContentMode(ui::ContentMode::ScaleAspectFill);
        view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        view->setBackgroundColor(ui::Color::clear());
        view->setUserInteractionEnabled(false);
        if (std::to_string(i + 1) == answer_) {
            // The tag is how showOption() later recognises the right tile; the picture and view
            // are kept so that resetRigthSelect() can restore them.
            view->setTag(1);
            rightSelectImg_ = path.empty() ? nullptr : ui::Image::imageWithContentsOfFile(path);
            rightSelectImgView = view;
            isRightSelect_ = false;
        } else {
            view->setTag(0);
        }
        picScrollView->addSubview(view);
        imgArr.push_back(view);
        // Pushed even when empty, because pathArr is read by the index of imgArr.
        pathArr.push_back(path);
    }
}

// Fills pictures_ in the order of imgArr, which pictureOf() relies on to find a tile's own
// picture.
void QNPicView::showOption() {
    std::weak_ptr<QNPicView> weak = std::static_pointer_cast<QNPicView>(shared_from_this());
    pictures_.clear();
    for (size_t i = 0; i < imgArr.size(); ++i) {
        auto& view = imgArr[i];
        // A missing file leaves the option empty but tappable.
        pictures_.push_back(pathArr[i].empty() ? nullptr : ui::Image::imageWithContentsOfFile(pathArr[i]));
        view->setImage(pictures_.back());
        view->setUserInteractionEnabled(true);
        const bool right = view->tag() == 1;
        // The recogniser is attached to the tile and the tile is held by this view, so both are
        // captured weakly to avoid cycles.
        std::weak_ptr<ui::ImageView> weakView = view;
        view->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak, weakView, right](ui::GestureRecognizer& tap) {
            // A tap is whole once the finger lifts.
            if (tap.state() != ui::GestureState::Ended) return;
            auto self = weak.lock();
            auto tapped = weakView.lock();
            if (!self || !tapped) return;
            if (right)
                self->selectRight(*tapped);
            else
                self->selectWrong(*tapped);
        }));
        view->startAnimating();
    }
}

// Grades the first right tap and then replaces the tile with the tick. Later right taps repeat the
// sound and the flip but leave the score alone, since rightCount_ is then kGraded.
void QNPicView::selectRight(ui::ImageView& view) {
    XAudioManager::playAudio(bundleSound(kRightImage));
    auto d = delegate();
    if (d) d->setOffline(false);
    std::optional<int64_t> grade;
    // rightCount_ goes up with each wrong tap made before grading. At 2 the score comes from
    // getScoreByTime(2); at 4 no score is given and grade stays empty.
    if (rightCount_ != kGraded && rightCount_ <= 3) {
        grade = getScoreByTime(static_cast<unsigned>(rightCount_));
        updateScore(*grade);
        rightCount_ = kGraded;
    }
    // Tells the next wrong tap that the tick is showing and has to be turned back.
    isRightSelect_ = true;
    // The feedback is prepared before the flip begins, so it is ready when the completion below
    // shows it.
    if (grade && d) {
        auto c = chos();
        d->prepareRebackView({{"evaluation", c->evaluation.value_or("")}, {"type", c->type.value_or("")}}, false);
    }
    std::weak_ptr<QNPicView> weak = std::static_pointer_cast<QNPicView>(shared_from_this());
    // The bundle's tick is drawn to the tile's shape: it fills the tile as a
    // picture does.
    const auto ticked = rightIconNormal_;
    cardpanel::transition(
        kFlipDuration, [&view, ticked] { view.setImage(ticked); },
        [weak, grade] {
            auto self = weak.lock();
            if (!self) return;
            // The delegate is fetched anew because it may have changed or gone while the flip ran.
            auto d = self->delegate();
            if (!d) return;
            // Without a new grade the feedback and score are skipped, yet the learner can still
            // move on to the next card.
            if (grade) {
                d->showRebackView();
                d->showScoreLevel(static_cast<uint64_t>(*grade));
            }
            d->setSourceTextButtonEnabled(true);
            d->setBottomStatus(QNCardBottomNext);
        });
}

void QNPicView::selectWrong(ui::ImageView& view) {
    // The option's own picture, not the view's image: a second tap before
    // the first flip is over would keep the icon for good.
    const auto kept = pictureOf(view);
    XAudioManager::playAudio(bundleSound(kWrongImage));
    const auto icon = wrongIcon_;
    std::weak_ptr<ui::ImageView> weakView = std::static_pointer_cast<ui::ImageView>(view.shared_from_this());
    // Two flips in a row: the icon comes in first, and its completion turns the tile back to the
    // kept picture. The tile is held weakly in between because the card may be closed before the
    // first flip ends.
    cardpanel::transition(
        kFlipDuration, [&view, icon] { view.setImage(icon); },
        [weakView, kept] {
            if (auto tapped = weakView.lock()) cardpanel::transition(kFlipDuration, [&tapped, &kept] { tapped->setImage(kept); });
        });
    // The question is heard again once the learner stops tapping wrong.
    if (wrongTimer_) wrongTimer_->invalidate();
    std::weak_ptr<QNPicView> weak = std::static_pointer_cast<QNPicView>(shared_from_this());
    // A one-shot timer, cancelled and started anew by each wrong tap, so several quick taps lead
    // to one replay, kReplayDelay seconds after the last.
    wrongTimer_ = sys::Timer::schedule(std::chrono::milliseconds(static_cast<int>(kReplayDelay * 1000)), false,
                                       [weak](sys::Timer&) {
                                           if (auto self = weak.lock()) self->triggerPlay();
                                       });
    if (isRightSelect_) {
        resetRigthSelect();
        isRightSelect_ = false;
    }
    // Once the card is graded the count stands still; adding to it would destroy the kGraded mark
    // and let the card be scored again.
    if (rightCount_ != kGraded) ++rightCount_;
}

// Turns the ticked tile back to its picture. It does nothing when no option matched the answer,
// since there is then no right tile.
void QNPicView::resetRigthSelect() {
    if (!rightSelectImgView) return;
    rotate180WithDuration(*rightSelectImgView, kFlipDuration, 1, 1);
    const auto back = mirrored(rightSelectImg_);
    rightSelectImgView->animationImages.clear();
    // The image on show must be read here, before setImage() below replaces it, or the sequence
    // would lose its first frame. The mirrored picture is added twice, so it takes two of the
    // three equal steps.
    if (rightSelectImgView->image()) rightSelectImgView->animationImages.push_back(rightSelectImgView->image());
    if (back) rightSelectImgView->animationImages.insert(rightSelectImgView->animationImages.end(), {back, back});
    rightSelectImgView->animationDuration = kFlipDuration;
    rightSelectImgView->setImage(rightSelectImg_);
    rightSelectImgView->startAnimating();
}

// Looks the tile up by address. For a view that is not an option, the search ends at
// imgArr.size(), which is past the last picture, so the result is null.
std::shared_ptr<ui::Image> QNPicView::pictureOf(const ui::ImageView& view) const {
    const auto it = std::find_if(imgArr.begin(), imgArr.end(), [&](const auto& v) { return v.get() == &view; });
    const auto index = static_cast<size_t>(it - imgArr.begin());
    return index < pictures_.size() ? pictures_[index] : nullptr;
}

void QNPicView::triggerPlay() {
    QNCardViewBase::triggerPlay();
    // Sends the button's own event instead of calling playPic(), so an automatic play and a tap
    // take the same path. The replay timer comes through here as well.
    if (!audio_.empty()) speakerBtn->sendActionsForControlEvents(ui::TouchUpInside);
}

void QNPicView::playPic() {
    // Logged before the path is checked, so a tap on a card without audio is recorded too.
    QNLogManager::logLabel(kPlayEvent, card() ? card()->id : std::nullopt);
    auto c = chos();
    const std::string path = c && !audio_.empty() ? c->mediaPath(audio_) : std::string();
    if (path.empty()) return;
    std::weak_ptr<QNPicView> weak = std::static_pointer_cast<QNPicView>(shared_from_this());
    // The start callback shows the animation and disables the button, so that further taps cannot
    // queue the same sound while it plays; the completion undoes both. The callbacks hold the view
    // weakly because the sound may outlast it.
    XAudioManager::enqueueAudioStartComplete(
        path,
        [weak] {
            if (auto self = weak.lock()) {
                self->speakGIF->setHidden(false);
                self->speakerBtn->setEnabled(false);
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->speakerBtn->setEnabled(true);
                self->speakGIF->setHidden(true);
            }
        });
}

// Drops the pending replay of the question; a sound already playing is stopped by endPlay().
void QNPicView::stopSounds() {
    if (wrongTimer_) wrongTimer_->invalidate();
    wrongTimer_.reset();
}

void QNPicView::endPlay() {
    // Cancelling the audio alone would not be enough: a replay still waiting on the timer would
    // start the question again after the card had ended.
    XAudioManager::cancel();
    stopSounds();
}

bool QNPicView::hasSourceTextButton() const {
    auto c = chos();
    // The type is tested first because get_ref() throws when the JSON value is not a string.
    return c && c->dialogue.is_string() && !c->dialogue.get_ref<const std::string&>().empty();
}

bool QNPicView::shouldShowReback() const {
    auto c = chos();
    return c && c->evaluation && !c->evaluation->empty();
}

void QNPicView::tipDidHide(QNCardTipView&) { queView->clearQNAttributes(); }

// Returns an empty text when the dialogue is not a string. Real line breaks are removed first and
// only then does each written backslash-n pair become one; in the other order the new breaks would
// be erased too.
std::string QNPicView::sourceText() const {
    auto c = chos();
    if (!c || !c->dialogue.is_string()) return {};
    std::string text = c->dialogue.get<std::string>();
    std::erase(text, '\r');
    std::erase(text, '\n');
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
    return text;
}

std::string QNPicView::sourceAudioPath() const {
    auto c = chos();
    return c && !audio_.empty() ? c->mediaPath(audio_) : std::string();
}

void QNPicView::didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index) {
    // A tap that hits no word leaves the present mark as it is.
    if (index == XLabel::kNotFound) return;
    // The old mark is cleared before the new one is set, so marks from earlier taps do not pile
    // up.
    label.clearQNAttributes();
    const QNDictWords& found = cardword::wordsOrNone(words);
    // When no word could be marked, the tap is neither logged nor passed on to the delegate.
    if (!cardword::markLastWord(label, found, index, XColorWithHex(palette::kKeywordGreen), ui::Color::white())) return;
    QNLogManager::logLabel(kWordEvent, card() ? card()->id : std::nullopt);
    if (auto d = delegate()) d->showTipWords(cardword::inLookUpOrder(found));
}
