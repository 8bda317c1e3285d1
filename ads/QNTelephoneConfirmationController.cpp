/*
 * Turns a telephone URL into a "Call" or "Cancel" alert and passes the answer to the click handler
 * together with the URL to dial. The alert is built in create() but appears only with show(), and
 * the caller must keep the controller alive until the answer comes, since the alert refers back to
 * it weakly.
 */
#include "ads/QNTelephoneConfirmationController.h"

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"

std::shared_ptr<QNTelephoneConfirmationController> QNTelephoneConfirmationController::create(const sys::Url& url,
                                                                                             ClickHandler handler) {
    bool prompt = qn_hasTelephonePromptScheme(url);
    if (!qn_hasTelephoneScheme(url) && !prompt) {
        QNLogError("Processing URL as a telephone URL when %s doesn't follow the tel:// or telprompt:// schemes",
                   url.string().c_str());
        return nullptr;
    }
    std::string number = url.host();
    // A URL without slashes, such as tel:123, has no host; its number is the part after the
    // scheme.
    if (number.empty()) number = url.resourceSpecifier();
    if (number.empty()) {
        QNLogError("Invalid telelphone URL: %s.", url.string().c_str());
        return nullptr;
    }
    std::shared_ptr<QNTelephoneConfirmationController> c(new QNTelephoneConfirmationController());
    c->clickHandler_ = std::move(handler);
    c->telephoneURL_ = url;
    if (prompt) {
        auto tel = sys::Url::parse("tel://" + number);
        if (!tel) return nullptr;
        c->telephoneURL_ = *tel;
    }
    c->alertView_ = std::make_shared<ui::AlertView>(kTitle, number, "Cancel", std::vector<std::string>{"Call"});
    std::weak_ptr<QNTelephoneConfirmationController> weak = c;
    c->alertView_->onClick = [weak](ui::AlertView&, int index) {
        if (auto self = weak.lock()) self->alertViewClickedButtonAtIndex(index);
    };
    return c;
}

QNTelephoneConfirmationController::~QNTelephoneConfirmationController() {
    if (alertView_ && alertView_->isVisible()) {
        // Cleared before Cancel is pressed, so closing the alert from here does not reach the
        // handler.
        alertView_->onClick = nullptr;
        alertView_->clickButton(0);
    }
}

void QNTelephoneConfirmationController::show() { alertView_->show(); }

void QNTelephoneConfirmationController::alertViewClickedButtonAtIndex(int index) {
    if (clickHandler_) clickHandler_(telephoneURL_, index == 1);
}
