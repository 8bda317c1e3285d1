/*
 * Declares the click-through agent together with its delegate and the product sheet helpers. The
 * agent acts as delegate to the resolver, the overlay, the browser and the product sheet, so their
 * outcomes all return to it as overrides, and it passes a few events on to its own delegate.
 * Agents come from agentWithDelegate, because the private constructor leaves the parts unset and
 * the agent must be owned by a shared pointer to hand out references to itself.
 */
#pragma once
// Shows where a tapped ad leads: an overlay while the click URL resolves,
// then the store's product sheet, the in-app browser, a call confirmation,
// or another application (leaving the app). One click-through at a time.
#include <memory>
#include <string>

#include "ads/QNAdBrowserController.h"
#include "ads/QNProgressOverlayView.h"
#include "ads/QNTelephoneConfirmationController.h"
#include "ads/QNURLResolver.h"
#include "platform/ui/StoreProductViewController.h"

// A click opens with displayAgentWillPresentModal. It closes with displayAgentDidDismissModal or,
// when another application takes the URL, with displayAgentWillLeaveApplication; a confirmed
// telephone call brings both, leaving first.
class QNAdDestinationDisplayAgentDelegate {
public:
    virtual ~QNAdDestinationDisplayAgentDelegate() = default;
    // May be null, in which case nothing is presented and the click ends. It is asked for again at
    // closing time, so it should still give the controller that presented the content.
    virtual std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() = 0;
    virtual void displayAgentWillPresentModal() = 0;
    virtual void displayAgentWillLeaveApplication() = 0;
    virtual void displayAgentDidDismissModal() = 0;
};

// The product sheet that keeps its orientation.
class QNiOS7SafeStoreProductViewController : public ui::StoreProductViewController {
public:
    bool shouldAutorotate() const override { return false; }
};

class QNStoreKitProvider {
public:
    // The answer is shared by the whole process, so the test switch below affects every agent.
    static bool deviceHasStoreKit();
    static std::shared_ptr<ui::StoreProductViewController> buildController();
    // Test-only: whether the device offers product sheets (it does by default).
    static void setDeviceHasStoreKitForTesting(bool has);
};

// Closes a product sheet whose agent has gone.
class QNLastResortDelegate : public ui::StoreProductViewControllerDelegate {
public:
    static std::shared_ptr<QNLastResortDelegate> sharedDelegate();
    void productViewControllerDidFinish(ui::StoreProductViewController& controller) override;
};

class QNAdDestinationDisplayAgent : public QNURLResolverDelegate,
                                    public QNProgressOverlayViewDelegate,
                                    public QNAdBrowserControllerDelegate,
                                    public ui::StoreProductViewControllerDelegate,
                                    public std::enable_shared_from_this<QNAdDestinationDisplayAgent> {
public:
    static std::shared_ptr<QNAdDestinationDisplayAgent> agentWithDelegate(
        std::weak_ptr<QNAdDestinationDisplayAgentDelegate> delegate);
    ~QNAdDestinationDisplayAgent() override;

    // Held weakly, so the agent does not keep its delegate alive; each use has to lock it and cope
    // with null.
    std::weak_ptr<QNAdDestinationDisplayAgentDelegate> delegate;

    // Ignored while a click-through is under way.
    void displayDestinationForURL(const sys::Url& url);
    void cancel();
    // Hides the overlay and nothing more: a running resolution goes on and isLoadingDestination_
    // keeps its value.
    void dismissAllModalContent() { hideOverlay(); }

    bool isLoadingDestination() const { return isLoadingDestination_; }
    const std::shared_ptr<QNURLResolver>& resolver() const { return resolver_; }
    const std::shared_ptr<QNProgressOverlayView>& overlayView() const { return overlayView_; }
    const std::shared_ptr<ui::StoreProductViewController>& storeKitController() const { return storeKitController_; }
    const std::shared_ptr<QNAdBrowserController>& browserController() const { return browserController_; }
    const std::shared_ptr<QNTelephoneConfirmationController>& telephoneConfirmationController() const {
        return telephoneConfirmationController_;
    }

    // This and the next three overrides are the outcomes of a resolution. Each takes the overlay
    // down, directly or through a helper.
    void showWebViewWithHTMLString(const std::string& html, const sys::Url& baseURL) override;
    void showStoreKitProductWithParameter(const std::string& itemIdentifier, const sys::Url& fallbackURL) override;
    void openURLInApplication(const sys::Url& url) override;
    void failedToResolveURLWithError(const sys::Error& error) override;
    void overlayCancelButtonPressed() override { cancel(); }
    void dismissBrowserController(QNAdBrowserController& browser, bool animated) override;
    void productViewControllerDidFinish(ui::StoreProductViewController& controller) override;

private:
    QNAdDestinationDisplayAgent() = default;
    void interceptTelephoneURL(const sys::Url& url);
    void presentStoreKitControllerWithItemIdentifier(const std::string& itemIdentifier);
    void hideModalAndNotifyDelegate();
    void hideOverlay();
    // Back to idle with nothing shown.
    void endWithoutDestination();

    std::shared_ptr<QNURLResolver> resolver_;
    std::shared_ptr<QNProgressOverlayView> overlayView_;
    // True for the whole click and not just while the URL resolves: it stays set as long as a
    // browser, product sheet or call confirmation is up.
    bool isLoadingDestination_ = false;
    // This and the two members below keep the last controller of their kind after it closes; it is
    // released when the next one replaces it or the agent goes.
    std::shared_ptr<ui::StoreProductViewController> storeKitController_;
    std::shared_ptr<QNAdBrowserController> browserController_;
    std::shared_ptr<QNTelephoneConfirmationController> telephoneConfirmationController_;
};
