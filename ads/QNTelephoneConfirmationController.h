#pragma once
// Asks before a telephone number from an ad is called.
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/Url.h"
#include "platform/ui/AlertView.h"

class QNTelephoneConfirmationController : public std::enable_shared_from_this<QNTelephoneConfirmationController> {
public:
    static constexpr const char* kTitle = "Are you sure you want to call?";
    using ClickHandler = std::function<void(const sys::Url& telephoneURL, bool confirmed)>;

    // Null unless url is a "tel" or "telprompt" URL carrying a number.
    static std::shared_ptr<QNTelephoneConfirmationController> create(const sys::Url& url, ClickHandler handler);
    ~QNTelephoneConfirmationController();

    void show();
    // "Cancel" is 0, "Call" 1.
    void alertViewClickedButtonAtIndex(int index);

    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }
    const sys::Url& telephoneURL() const { return telephoneURL_; }

private:
    QNTelephoneConfirmationController() = default;
    std::shared_ptr<ui::AlertView> alertView_;
    sys::Url telephoneURL_;
    ClickHandler clickHandler_;
};
