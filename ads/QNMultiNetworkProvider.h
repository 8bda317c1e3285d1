#pragma once
// The multi-ads path's own holder of browser-configured requests: one
// process-wide instance whose user agent is fixed by its first use.
#include "ads/QNConfiguredRequests.h"
#include "ads/QNSharedProvider.h"

class QNMultiNetworkProvider : public QNConfiguredRequests, public QNSharedProvider<QNMultiNetworkProvider> {
private:
    friend class QNSharedProvider<QNMultiNetworkProvider>;
    QNMultiNetworkProvider() = default;
};
