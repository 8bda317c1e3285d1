/*
 * Makes a custom event from its registered name and connects it to its delegate; a null result
 * passes through for the caller to handle.
 */
#include "ads/QNMultiInstanceProvider.h"

#include "ads/QNCustomEventRegistry.h"
#include "ads/QNMultiAdsRequest.h"

std::shared_ptr<QNMultiAdsCustomEvent> QNMultiInstanceProvider::buildMultiAdsCustomEventFromCustomClass(
    const std::string& customClass, const std::weak_ptr<QNMultiCustomEventDelegate>& delegate) const {
    auto event = QNCustomEventRegistry::shared().makeMulti(customClass);
    if (event) event->delegate = delegate;
    return event;
}
