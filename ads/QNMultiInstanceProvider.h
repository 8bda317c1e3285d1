#pragma once
// Builds the multi-ads path's custom events and keeps a store of per-kind
// singletons, like the other instance providers. The multi-ads request makes
// its custom event only here, so that a test can swap the shared provider
// for one that builds something else.
#include <memory>
#include <string>

#include "ads/QNSharedProvider.h"
#include "ads/QNSingletonStore.h"

class QNMultiAdsCustomEvent;
class QNMultiCustomEventDelegate;

class QNMultiInstanceProvider : public QNSingletonStore, public QNSharedProvider<QNMultiInstanceProvider> {
public:
    virtual ~QNMultiInstanceProvider() = default;

    // A new custom event of the named kind with its delegate set, or null
    // (and an error logged) when the name is empty or is not a kind of
    // multi-ads custom event.
    virtual std::shared_ptr<QNMultiAdsCustomEvent> buildMultiAdsCustomEventFromCustomClass(
        const std::string& customClass, const std::weak_ptr<QNMultiCustomEventDelegate>& delegate) const;

protected:
    QNMultiInstanceProvider() = default;

private:
    friend class QNSharedProvider<QNMultiInstanceProvider>;
};
