/*
 * Keeps the product parameters, reports every load as successful, and passes the user's closing on
 * to a weakly held delegate.
 */
#include "platform/ui/StoreProductViewController.h"

#include "platform/sys/MainLoop.h"

namespace ui {

void StoreProductViewController::loadProduct(const nlohmann::json& parameters,
                                             std::function<void(bool loaded)> completion) {
    parameters_ = parameters;
    // Posted, not called here, so the completion does not run inside loadProduct.
    if (completion) sys::post([completion = std::move(completion)] { completion(true); });
}

void StoreProductViewController::finish() {
    if (auto d = delegate.lock()) d->productViewControllerDidFinish(*this);
}

}  // namespace ui
