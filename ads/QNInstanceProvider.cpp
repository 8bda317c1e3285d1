/*
 * Builds the native-ad objects by passing each request on to the matching registry, factory
 * function or constructor. The methods keep no state of their own here, and being virtual they can
 * be replaced by a provider that builds something else.
 */
#include "ads/QNInstanceProvider.h"

#include "ads/QNCustomEventRegistry.h"
#include "ads/QNNativeAdSource.h"
#include "ads/QNNativePositionSource.h"
#include "ads/QNStreamAdPlacer.h"
#include "ads/QNVarnoNativeCustomEvent.h"

std::shared_ptr<QNNativeCustomEvent> QNInstanceProvider::buildNativeCustomEventFromCustomClass(
    const std::string& customClass, const std::weak_ptr<QNNativeCustomEventDelegate>& delegate) const {
    auto event = QNCustomEventRegistry::shared().make(customClass);
    // The registry gives null for a name it cannot make, and that null is passed on. Otherwise the
    // delegate is set before the caller gets the event, and held weakly.
    if (event) event->delegate = delegate;
    return event;
}

std::shared_ptr<QNNativeAdSource> QNInstanceProvider::buildNativeAdSourceWithDelegate(
    std::weak_ptr<QNNativeAdSourceDelegate> delegate) const {
    return QNNativeAdSource::source(std::move(delegate));
}

std::shared_ptr<QNNativePositionSource> QNInstanceProvider::buildNativePositioningSource() const {
    return QNNativePositionSource::create();
}

std::unique_ptr<QNStreamAdPlacementData> QNInstanceProvider::buildStreamAdPlacementDataWithPositioning(
    const QNAdPositioning* positioning) const {
    // The caller becomes the sole owner of the placement data.
    return std::make_unique<QNStreamAdPlacementData>(positioning);
}

std::shared_ptr<QNStreamAdPlacer> QNInstanceProvider::buildStreamAdPlacerWithViewController(
    std::weak_ptr<ui::ViewController> viewController, const QNAdPositioning& adPositioning,
    QNAdRenderingClass defaultAdRenderingClass) const {
    return QNStreamAdPlacer::placerWithViewController(std::move(viewController), adPositioning,
                                                      std::move(defaultAdRenderingClass));
}
