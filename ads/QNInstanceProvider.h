#pragma once
// Builds the kit's native-ad objects (custom events, the ad source, the
// position source, the placement data and the stream placer) and keeps a
// store of per-kind singletons, like the core provider. The kit makes those
// objects only here, so that a test can swap the shared provider for one
// that builds something else.
#include <memory>
#include <string>

#include "ads/QNAdRenderingClass.h"
#include "ads/QNSharedProvider.h"
#include "ads/QNSingletonStore.h"
#include "ads/QNStreamAdPlacementData.h"

class QNAdPositioning;
class QNNativeAdSource;
class QNNativeAdSourceDelegate;
class QNNativeCustomEvent;
class QNNativeCustomEventDelegate;
class QNNativePositionSource;
class QNStreamAdPlacer;

namespace ui {
class ViewController;
}

class QNInstanceProvider : public QNSingletonStore, public QNSharedProvider<QNInstanceProvider> {
public:
    virtual ~QNInstanceProvider() = default;

    // A new custom event of the named kind with its delegate set, or null
    // (and an error logged) when the name is empty or is not a kind of
    // native custom event.
    virtual std::shared_ptr<QNNativeCustomEvent> buildNativeCustomEventFromCustomClass(
        const std::string& customClass, const std::weak_ptr<QNNativeCustomEventDelegate>& delegate) const;
    virtual std::shared_ptr<QNNativeAdSource> buildNativeAdSourceWithDelegate(
        std::weak_ptr<QNNativeAdSourceDelegate> delegate) const;
    virtual std::shared_ptr<QNNativePositionSource> buildNativePositioningSource() const;
    // Desired positions from the positioning (none without one).
    virtual std::unique_ptr<QNStreamAdPlacementData> buildStreamAdPlacementDataWithPositioning(
        const QNAdPositioning* positioning) const;
    virtual std::shared_ptr<QNStreamAdPlacer> buildStreamAdPlacerWithViewController(
        std::weak_ptr<ui::ViewController> viewController, const QNAdPositioning& adPositioning,
        QNAdRenderingClass defaultAdRenderingClass) const;

protected:
    QNInstanceProvider() = default;

private:
    friend class QNSharedProvider<QNInstanceProvider>;
};
