/*
 * Carries one ad click from the tapped URL to what the user ends up seeing.
 * displayDestinationForURL shows the overlay and starts the resolver, whose outcome comes back
 * through the delegate overrides; these hide the overlay, then present a browser or product sheet,
 * hand the URL to the system or end the attempt. isLoadingDestination_ is the gate they share: it
 * is set at the start and has to be cleared on every way out, or later clicks would be ignored.
 */
#include "ads/QNAdDestinationDisplayAgent.h"

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"
#include "ads/QNCoreInstanceProvider.h"
#include "platform/ui/Application.h"

namespace {
bool storeKitAvailable = true;
}  // namespace

bool QNStoreKitProvider::deviceHasStoreKit() { return storeKitAvailable; }

void QNStoreKitProvider::setDeviceHasStoreKitForTesting(bool has) { storeKitAvailable = has; }

std::shared_ptr<ui::StoreProductViewController> QNStoreKitProvider::buildController() {
    // Every system this runs on is past the version whose sheet rotated.
    return std::make_shared<QNiOS7SafeStoreProductViewController>();
}

std::shared_ptr<QNLastResortDelegate> QNLastResortDelegate::sharedDelegate() {
    // The agent hands itself to a sheet as a weak pointer, so a sheet's delegate needs an owner
    // elsewhere; for this one it is the static pointer, which is never destroyed.
    static auto& shared = *new auto(std::make_shared<QNLastResortDelegate>());
    return shared;
}

void QNLastResortDelegate::productViewControllerDidFinish(ui::StoreProductViewController& controller) {
    controller.dismissViewControllerAnimated(true);
}

std::shared_ptr<QNAdDestinationDisplayAgent> QNAdDestinationDisplayAgent::agentWithDelegate(
    std::weak_ptr<QNAdDestinationDisplayAgentDelegate> d) {
    // The overlay is handed the agent as a shared pointer, which does not exist yet inside a
    // constructor, so the parts are attached here after construction.
    std::shared_ptr<QNAdDestinationDisplayAgent> agent(new QNAdDestinationDisplayAgent());
    agent->delegate = std::move(d);
    agent->resolver_ = QNCoreInstanceProvider::sharedProvider().buildQNURLResolver();
    agent->overlayView_ = QNProgressOverlayView::create(agent);
    return agent;
}

// The helpers are shared objects and may outlive the agent, so their links back to it are cut
// here. The product sheet gets a replacement delegate instead of none: it may still be on screen,
// and somebody has to dismiss it when the user is done.
QNAdDestinationDisplayAgent::~QNAdDestinationDisplayAgent() {
    if (overlayView_) {
        overlayView_->hide();
        overlayView_->delegate.reset();
    }
    if (resolver_) resolver_->cancel();
    if (browserController_) browserController_->delegate.reset();
    if (storeKitController_) storeKitController_->delegate = QNLastResortDelegate::sharedDelegate();
}

void QNAdDestinationDisplayAgent::displayDestinationForURL(const sys::Url& url) {
    if (isLoadingDestination_) return;
    // Set before the delegate is called, so a click started from within that callback is already
    // ignored.
    isLoadingDestination_ = true;
    // Keeps the agent alive to the end of this method, even if the delegate drops its last other
    // reference during the callback.
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->displayAgentWillPresentModal();
    overlayView_->show();
    resolver_->startResolvingWithURL(url, keep);
}

void QNAdDestinationDisplayAgent::cancel() {
    // When idle there was no call announcing a modal, so the delegate must not hear of a dismissal
    // either.
    if (!isLoadingDestination_) return;
    isLoadingDestination_ = false;
    resolver_->cancel();
    hideOverlay();
    if (auto d = delegate.lock()) d->displayAgentDidDismissModal();
}

void QNAdDestinationDisplayAgent::hideOverlay() { overlayView_->hide(); }

// Reports a dismissal although nothing was presented, because displayAgentWillPresentModal went
// out when the click began and the delegate needs its counterpart. The flag is cleared first, so
// the delegate can start a new click from the callback.
void QNAdDestinationDisplayAgent::endWithoutDestination() {
    isLoadingDestination_ = false;
    hideOverlay();
    if (auto d = delegate.lock()) d->displayAgentDidDismissModal();
}

// On success isLoadingDestination_ stays set while the browser is up, and dismissBrowserController
// clears it. When the delegate is gone or offers no view controller, the click ends at once.
void QNAdDestinationDisplayAgent::showWebViewWithHTMLString(const std::string& html, const sys::Url& baseURL) {
    hideOverlay();
    browserController_ = QNAdBrowserController::create(baseURL, html, weak_from_this());
    browserController_->modalTransitionStyle = ui::ModalTransitionCrossDissolve;
    auto d = delegate.lock();
    auto presenter = d ? d->viewControllerForPresentingModalView() : nullptr;
    if (presenter)
        presenter->presentViewController(browserController_, true);
    else
        endWithoutDestination();
}

void QNAdDestinationDisplayAgent::showStoreKitProductWithParameter(const std::string& itemIdentifier,
                                                                   const sys::Url& fallbackURL) {
    if (QNStoreKitProvider::deviceHasStoreKit())
        presentStoreKitControllerWithItemIdentifier(itemIdentifier);
    else
        openURLInApplication(fallbackURL);
}

// Follows the same pattern as the browser: the flag stays set until
// productViewControllerDidFinish, or is cleared right away when there is nothing to present from.
void QNAdDestinationDisplayAgent::presentStoreKitControllerWithItemIdentifier(const std::string& itemIdentifier) {
    storeKitController_ = QNStoreKitProvider::buildController();
    storeKitController_->delegate = weak_from_this();
    storeKitController_->loadProduct({{ui::StoreProductViewController::kItemIdentifierKey, itemIdentifier}});
    hideOverlay();
    auto d = delegate.lock();
    auto presenter = d ? d->viewControllerForPresentingModalView() : nullptr;
    if (presenter)
        presenter->presentViewController(storeKitController_, true);
    else
        endWithoutDestination();
}

void QNAdDestinationDisplayAgent::openURLInApplication(const sys::Url& url) {
    hideOverlay();
    if (qn_hasTelephoneScheme(url) || qn_hasTelephonePromptScheme(url)) {
        interceptTelephoneURL(url);
        return;
    }
    // The delegate is told before the system call, while the app is still in front. This path ends
    // the click without a dismissal call.
    if (auto d = delegate.lock()) d->displayAgentWillLeaveApplication();
    ui::Application::openURL(url);
    isLoadingDestination_ = false;
}

void QNAdDestinationDisplayAgent::interceptTelephoneURL(const sys::Url& url) {
    // The agent owns the confirmation controller, so a strong pointer in its callback could keep
    // both alive in a cycle. Either answer clears the flag and reports a dismissal; only a
    // confirmed one opens the URL first.
    std::weak_ptr<QNAdDestinationDisplayAgent> weak = weak_from_this();
    telephoneConfirmationController_ =
        QNTelephoneConfirmationController::create(url, [weak](const sys::Url& telephoneURL, bool confirmed) {
            auto self = weak.lock();
            if (!self) return;
            if (confirmed) {
                if (auto d = self->delegate.lock()) d->displayAgentWillLeaveApplication();
                ui::Application::openURL(telephoneURL);
            }
            self->isLoadingDestination_ = false;
            if (auto d = self->delegate.lock()) d->displayAgentDidDismissModal();
        });
    // A telephone link without a number has nothing to confirm: end as a
    // failed resolution, so the next click is not ignored.
    if (!telephoneConfirmationController_) {
        endWithoutDestination();
        return;
    }
    telephoneConfirmationController_->show();
}

void QNAdDestinationDisplayAgent::failedToResolveURLWithError(const sys::Error&) { endWithoutDestination(); }

// Asks the delegate again for the view controller and dismisses through it. The dismissal is
// reported even when none is available, so the delegate is not left waiting.
void QNAdDestinationDisplayAgent::hideModalAndNotifyDelegate() {
    auto d = delegate.lock();
    if (auto presenter = d ? d->viewControllerForPresentingModalView() : nullptr)
        presenter->dismissViewControllerAnimated(true);
    if (d) d->displayAgentDidDismissModal();
}

void QNAdDestinationDisplayAgent::dismissBrowserController(QNAdBrowserController&, bool) {
    isLoadingDestination_ = false;
    hideModalAndNotifyDelegate();
}

void QNAdDestinationDisplayAgent::productViewControllerDidFinish(ui::StoreProductViewController&) {
    isLoadingDestination_ = false;
    hideModalAndNotifyDelegate();
}
