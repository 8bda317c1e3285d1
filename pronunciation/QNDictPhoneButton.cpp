/*
 * Ties a tap on the speaker image to the playback of the tile's word. play passes callbacks to
 * QNDictAudioManager: a failed download shows a short hint, the start of the sound starts the
 * frame animation, and its end restores the idle image.
 */
#include "pronunciation/QNDictPhoneButton.h"

#include "app/QNLogManager.h"

#include "kit/ViewControllerProgressHUD.h"
#include "kit/ViewSizes.h"
#include "pronunciation/QNDictAudioManager.h"

namespace {

constexpr const char* kFrameNameFormat = "sound-pressed%d";
constexpr int kFrames = 6;
constexpr double kAnimationSeconds = 0.5;
constexpr double kHintSeconds = 0.5;

}  // namespace

std::shared_ptr<QNDictPhoneButton> QNDictPhoneButton::create(const ui::Rect& frame) {
    auto button = std::shared_ptr<QNDictPhoneButton>(new QNDictPhoneButton(frame));
    // The button keeps this handler, so a strong capture would make the button own itself.
    std::weak_ptr<QNDictPhoneButton> weak = button;
    button->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->play();
    });
    return button;
}

QNDictPhoneButton::QNDictPhoneButton(const ui::Rect& frame) : ui::Control(frame) {
    setBackgroundColor(ui::Color::clear());
    imageView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kIdleImageName));
    addSubview(imageView_);
}

std::vector<std::shared_ptr<ui::Image>> QNDictPhoneButton::images() {
    std::vector<std::shared_ptr<ui::Image>> frames;
    // Image names count from 1: "sound-pressed1" to "sound-pressed6".
    for (int i = 1; i <= kFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, kFrameNameFormat, i);
        frames.push_back(ui::Image::imageNamed(name));
    }
    return frames;
}

void QNDictPhoneButton::layoutSubviews() { imageView_->setFrame(bounds()); }

void QNDictPhoneButton::play() {
    // Logged before the word check, so a press on a button without a word is recorded too.
    QNLogManager::log(kPlayEvent);
    if (!word) return;
    // A download or sound can outlast the tile, so each callback checks that the button still
    // exists. shared_from_this needs a button held by a shared_ptr, as create returns it.
    std::weak_ptr<QNDictPhoneButton> weak = std::static_pointer_cast<QNDictPhoneButton>(shared_from_this());
    QNDictAudioManager::sharedInstance().play(
        word->realPhone(), nullptr,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto vc = viewController(*self)) showHint(*vc, kNetworkHint, kHintSeconds);
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->imageView_->animationImages = images();
            self->imageView_->animationDuration = kAnimationSeconds;
            self->imageView_->startAnimating();
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The animation is stopped before the idle image is put back, so the speaker does not
            // stay on a playing frame.
            self->imageView_->stopAnimating();
            self->imageView_->setImage(ui::Image::imageNamed(kIdleImageName));
        });
}
