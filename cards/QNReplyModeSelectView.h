#pragma once
// The answer-mode selector of the card screen's bottom bar: order the
// tiles ("排序作答") or say the answer ("语音作答").
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"

class QNReplyModeSelectView : public ui::Control {
public:
    static constexpr uint64_t kModeAudio = 0x800;
    static constexpr uint64_t kModeDrag = 0x1000;
    static constexpr const char* kDragTitle = "排序作答";
    static constexpr const char* kAudioTitle = "语音作答";

    explicit QNReplyModeSelectView(const ui::Rect& frame);
    void build();
    void setEnabled(bool enabled) override;
    void layoutSubviews() override;

    std::function<void(uint64_t mode)> didSelectMode;
    const std::shared_ptr<ui::Button>& btnDrag() const { return btnDrag_; }
    const std::shared_ptr<ui::Button>& btnAudio() const { return btnAudio_; }

private:
    std::shared_ptr<ui::Button> btnDrag_, btnAudio_;
};
