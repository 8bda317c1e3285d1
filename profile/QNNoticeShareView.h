#pragma once
// The rating prompt: a bottom sheet shown at most once per app version,
// at the first request after the tenth activation of that version. A happy
// learner goes to the store page, an unhappy one to the feedback screen.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace sys {
template <class T>
class Shared;
}  // namespace sys

class QNNoticeShareView : public ui::View {
public:
    static constexpr const char* kGradedKey = "gradedDict";
    static constexpr long long kShowAtCount = 10;
    enum Tag { Happy = 0, Unhappy = 1, Cancel = 2 };

    static std::shared_ptr<QNNoticeShareView> sharedInstance();

    void showShareView();
    void hideShareView();
    void shareHandel(const ui::Control& button);

    std::shared_ptr<ui::View> coverView, shareView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> shareBtn, rebackBtn, cancelBtn;
    ui::Rect rect;

    // Test-only: forget the shared view.
    static void resetForTesting();

    QNNoticeShareView();

private:
    static sys::Shared<QNNoticeShareView>& slot();
    void build();
};
