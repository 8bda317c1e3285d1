#pragma once
// The pass screen's yes/no pop-up before mission packages are downloaded: the
// Wi-Fi or the cellular question with the size of what would be fetched. The
// blocks stay set after they run, so a reused pop-up runs them again unless
// the caller replaces them.
#include <functional>
#include <memory>
#include <string>

#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class QNPassPopWin : public XPopoverView {
public:
    static std::shared_ptr<QNPassPopWin> create() { return XPopoverView::create<QNPassPopWin>(); }

    std::shared_ptr<ui::View> view() override;
    void set3gWin(const std::string& sizeText);
    void setWifiWin(const std::string& sizeText);
    void triggerOk();
    void triggerCancel();

    std::function<void()> okEvent;
    std::function<void()> cancelEvent;
    std::shared_ptr<ui::Label> titleLabel, sizeLabel;
    std::shared_ptr<ui::Button> cancelButton, okButton;

private:
    void placeQuestion(const std::string& question, ui::CGFloat measureWidth, const std::string& sizeText);
};
