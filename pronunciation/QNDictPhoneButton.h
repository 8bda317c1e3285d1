#pragma once
// The sound button of a word tile: plays the word's pronunciation and
// animates its speaker while the sound plays.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "pronunciation/QNDictWord.h"

class QNDictPhoneButton : public ui::Control {
public:
    static constexpr const char* kIdleImageName = "dict_sound";
    static constexpr const char* kPlayEvent = "ScreenGetwordPlay";
    static constexpr const char* kNetworkHint = "请检查网络!";
    static constexpr double kSide = 19;

    static std::shared_ptr<QNDictPhoneButton> create(const ui::Rect& frame = {});
    // The six frames of the playing animation.
    static std::vector<std::shared_ptr<ui::Image>> images();

    QNDictWordPtr word;
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    void play();
    void layoutSubviews() override;
    ui::Size sizeThatFits(const ui::Size&) const override { return {kSide, kSide}; }

private:
    explicit QNDictPhoneButton(const ui::Rect& frame);
    std::shared_ptr<ui::ImageView> imageView_;
};
