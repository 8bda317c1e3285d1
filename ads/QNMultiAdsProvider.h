#pragma once
// The front of the multi-ads path: ads for a slot and a city, and the
// impression and click reports of such ads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ads/QNMultiAdsRequest.h"

class QNMultiAdsProvider {
public:
    static QNMultiAdsProvider& sharedInstance();

    static void getAdsForSlot(const std::string& slot, const std::string& city, std::int64_t amount,
                              QNMultiAdsRequest::Handler complete);
    // POSTs the ids joined by "," to the multi-impression URL.
    static void recordImpression(const std::vector<std::string>& adIds);
    static void recordClickUrl(const sys::Url& url);
    // The next request excludes nothing.
    static void cleanRecievedIds();

    void trackMetricForURL(const sys::Url& url);
    void trackMetricForURL(const sys::Url& url, const std::string& body);

    const std::shared_ptr<QNMultiAdsRequest>& request() const { return request_; }

private:
    std::shared_ptr<QNMultiAdsRequest> request_;
};
