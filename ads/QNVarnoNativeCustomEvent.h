#pragma once
// The own ad network: its ad JSON read into an adapter, and the custom
// event that turns a server answer into a native ad.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/QNNativeAd.h"

inline constexpr const char* kQNVarnoNativeCustomEventClass = "QNVarnoNativeCustomEvent";

class QNVarnoNativeAdAdapter : public QNNativeAdAdapter {
public:
    // Null when the JSON lacks a non-empty "imptracker" array of strings or
    // a "clktracker" string, or is not an object.
    static std::shared_ptr<QNVarnoNativeAdAdapter> create(nlohmann::json properties);

    const nlohmann::json& properties() const override { return properties_; }
    const std::optional<sys::Url>& defaultActionURL() const override { return defaultActionURL_; }
    const std::vector<std::string>& impressionTrackers() const { return impressionTrackers_; }
    const std::optional<sys::Url>& engagementTrackingURL() const { return engagementTrackingURL_; }

    bool implementsDisplayContent() const override { return true; }
    void displayContentForURL(const std::optional<sys::Url>& url, bool hasRootViewController,
                              QNDisplayCompletion completion) override;

private:
    QNVarnoNativeAdAdapter() = default;
    nlohmann::json properties_;
    std::optional<sys::Url> defaultActionURL_;
    std::vector<std::string> impressionTrackers_;
    std::optional<sys::Url> engagementTrackingURL_;
};

class QNNativeCustomEventDelegate {
public:
    virtual ~QNNativeCustomEventDelegate() = default;
    virtual void nativeCustomEventDidLoadAd(const std::shared_ptr<QNNativeAd>& ad) = 0;
    virtual void nativeCustomEventDidFailToLoadAdWithError(const sys::Error& error) = 0;
};

class QNNativeCustomEvent {
public:
    virtual ~QNNativeCustomEvent() = default;
    std::weak_ptr<QNNativeCustomEventDelegate> delegate;
    virtual void requestAdWithCustomEventInfo(const std::optional<nlohmann::json>&) {}
};

class QNVarnoNativeCustomEvent : public QNNativeCustomEvent {
public:
    void requestAdWithCustomEventInfo(const std::optional<nlohmann::json>& info) override;
    // Adds the own network's kind to the custom event registry.
    static void registerKind();
};
