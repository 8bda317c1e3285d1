#pragma once
// The short black bubble of the mission list ("未解锁", "无网络"): shown for
// 1.0 s after the latest show, then faded out over 0.5 s.
#include <memory>
#include <string>

#include "platform/sys/Timer.h"
#include "platform/ui/TextView.h"

class QNcellLockTip : public ui::TextView {
public:
    static constexpr double kShowSeconds = 1.0;
    static constexpr double kFadeSeconds = 0.5;

    // Hidden; its height fitted to the text at the frame's width.
    static std::shared_ptr<QNcellLockTip> create(const ui::Rect& frame, const std::string& text);
    ~QNcellLockTip() override;

    void show();
    void hide();

private:
    std::shared_ptr<sys::Timer> timer_;
};
