#pragma once
// The store's product sheet: a screen that shows one store item, loaded by
// its parameters, and tells its delegate when the user closes it.
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/ui/ViewController.h"

namespace ui {

class StoreProductViewController;

class StoreProductViewControllerDelegate {
public:
    virtual ~StoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(StoreProductViewController& controller) = 0;
};

class StoreProductViewController : public ViewController {
public:
    // The parameters' key of the item identifier (text of digits).
    static constexpr const char* kItemIdentifierKey = "id";

    // Starts loading the product; completion (if any) is posted with whether
    // the item was found (every item is found here).
    void loadProduct(const nlohmann::json& parameters, std::function<void(bool loaded)> completion = {});
    const nlohmann::json& productParameters() const { return parameters_; }

    std::weak_ptr<StoreProductViewControllerDelegate> delegate;
    virtual bool shouldAutorotate() const { return true; }

    // The user's Done: tells the delegate.
    void finish();

private:
    nlohmann::json parameters_ = nlohmann::json::object();
};

}  // namespace ui
