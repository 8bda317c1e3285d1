/*
 * Front door to the multi-ads path, built from static calls that work through one shared instance.
 * A fetch makes a request, keeps it in request_ while it runs, and drops it once the answer
 * arrives and before the caller hears it. Impression and click reports go out through the two
 * trackMetricForURL overloads, which ignore the response, so a failed report is neither retried
 * nor logged here.
 */
#include "ads/QNMultiAdsProvider.h"

#include <cstdio>

#include "ads/QNAdLog.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNCoreInstanceProvider.h"
#include "platform/sys/HttpClient.h"

QNMultiAdsProvider& QNMultiAdsProvider::sharedInstance() {
    // Allocated once and never deleted, so a late completion during process exit still finds a
    // live object.
    static auto& provider = *new QNMultiAdsProvider();
    return provider;
}

void QNMultiAdsProvider::getAdsForSlot(const std::string& slot, const std::string& city, std::int64_t amount,
                                       QNMultiAdsRequest::Handler complete) {
    auto& self = sharedInstance();
    QNMultiAdsRequestTargeting targeting;
    targeting.keywords = city;
    auto request = QNMultiAdsRequest::requestWithAdUnitIdentifier(slot, amount);
    request->targeting = targeting;
    // Stored before the start because a start that gets no URL answers at once: the completion
    // then clears this pointer, while storing it afterwards would keep a finished request.
    self.request_ = request;
    request->startMultiAdsWithCompletionHandler(
        [complete](const std::vector<nlohmann::json>& ads, const std::optional<sys::Error>& error) {
            sharedInstance().request_.reset();
            if (error)
                std::fprintf(stderr, "================> %s\n", error->message.c_str());
            else
                std::fprintf(stderr, "Received Multi Ads\n");
            if (complete)
                complete(ads, error);
            else
                QNLogWarn("Multi Ads Request did not start - requires completion handler block.");
        });
}

void QNMultiAdsProvider::recordImpression(const std::vector<std::string>& adIds) {
    auto url = QNAdServerURLBuilder::URLWithversion("1", false);
    if (!url) return;
    std::string body;
    // The comma goes in only once body has text: ids 7 and 8 give "7,8", and an empty list posts
    // an empty body.
    for (const auto& id : adIds) body += (body.empty() ? "" : ",") + id;
    sharedInstance().trackMetricForURL(*url, body);
}

void QNMultiAdsProvider::recordClickUrl(const sys::Url& url) { sharedInstance().trackMetricForURL(url); }

void QNMultiAdsProvider::cleanRecievedIds() { QNMultiRecievedData::sharedInstance().clear(); }

void QNMultiAdsProvider::trackMetricForURL(const sys::Url& url) {
    sys::HttpClient::shared().send(QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(url),
                                   [](const sys::HttpResponse&) {});
}

void QNMultiAdsProvider::trackMetricForURL(const sys::Url& url, const std::string& body) {
    auto request = QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(url);
    request.method = "POST";
    request.setBody(body);
    sys::HttpClient::shared().send(request, [](const sys::HttpResponse&) {});
}
