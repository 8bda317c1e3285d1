#pragma once
// The advice shown before a card's transcript opens: listen blind three
// times first. A check box keeps it away for the signed-in learner for
// good; one button goes on to the transcript, the other back to listening.
#include <functional>
#include <memory>
#include <string>

#include "kit/QNAttributedLabel.h"
#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

class QNSourceTextPopover : public XPopoverView {
public:
    static constexpr const char* kFlagKeyPrefix = "SouceTextTipFlag_";
    static constexpr const char* kTipText =
        "先盲听三遍再看原文，是比直接就看原文更有效果的作法。\nps:坚持三个月就可小有所成";

    static std::shared_ptr<QNSourceTextPopover> create() { return XPopoverView::create<QNSourceTextPopover>(); }
    std::shared_ptr<ui::View> view() override;

    // The preference key of the signed-in learner.
    static std::string flagKey();
    // Whether the advice is still due for the signed-in learner.
    static bool needSourceTextPopover();
    // Shows the advice when it is due, else goes on at once (true).
    static void showIfNeeded(std::function<void(bool)> completeBlock);

    void selectButtonAction();
    void knownButtonAction();
    void listenAgainButtonAction();
    void saveState();

    std::shared_ptr<ui::View> mainView;
    std::shared_ptr<QNAttributedLabel> label;
    std::shared_ptr<ui::Button> selectButton, knownButton, listenAgainButton;
    std::shared_ptr<ui::ImageView> lorixImageView;
    std::function<void(bool)> completeBlock;
};
