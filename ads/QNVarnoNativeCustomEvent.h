#pragma once
// The own ad network: its ad JSON read into an adapter, and the custom
// event that turns a server answer into a native ad.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/QNAdDestinationDisplayAgent.h"
#include "ads/QNImageDownloadQueue.h"
#include "ads/QNNativeAd.h"

inline constexpr const char* kQNVarnoNativeCustomEventClass = "QNVarnoNativeCustomEvent";

class QNVarnoNativeAdAdapter : public QNNativeAdAdapter,
                               public QNAdDestinationDisplayAgentDelegate,
                               public std::enable_shared_from_this<QNVarnoNativeAdAdapter> {
public:
    // Null when the JSON lacks a non-empty "imptracker" array of strings or
    // a "clktracker" string, or is not an object.
    static std::shared_ptr<QNVarnoNativeAdAdapter> create(nlohmann::json properties);

    const nlohmann::json& properties() const override { return properties_; }
    const std::optional<sys::Url>& defaultActionURL() const override { return defaultActionURL_; }
    const std::vector<std::string>& impressionTrackers() const { return impressionTrackers_; }
    const std::optional<sys::Url>& engagementTrackingURL() const { return engagementTrackingURL_; }

    bool implementsDisplayContent() const override { return true; }
    // Hands a valid URL to the display agent; the completion runs once when
    // the user leaves the app or comes back from the destination.
    void displayContentForURL(const std::optional<sys::Url>& url,
                              const std::shared_ptr<ui::ViewController>& rootViewController,
                              QNDisplayCompletion completion) override;
    ~QNVarnoNativeAdAdapter() override;

    const std::shared_ptr<QNAdDestinationDisplayAgent>& destinationDisplayAgent() const { return agent_; }
    std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() override { return root_.lock(); }
    void displayAgentWillPresentModal() override {}
    void displayAgentWillLeaveApplication() override;
    void displayAgentDidDismissModal() override;

private:
    QNVarnoNativeAdAdapter() = default;
    std::shared_ptr<QNAdDestinationDisplayAgent> agent_;
    std::weak_ptr<ui::ViewController> root_;
    QNDisplayCompletion actionCompletionBlock_;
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
    // Downloads the images into the native ad cache; the block gets the
    // failures, or nothing when every image is cached (at once for no URLs).
    void precacheImagesWithURLs(const std::vector<sys::Url>& urls, QNImageDownloadQueue::Completion block);

protected:
    QNImageDownloadQueue imageDownloadQueue_;
};

class QNVarnoNativeCustomEvent : public QNNativeCustomEvent {
public:
    void requestAdWithCustomEventInfo(const std::optional<nlohmann::json>& info) override;
    // Adds the own network's kind to the custom event registry.
    static void registerKind();
};
