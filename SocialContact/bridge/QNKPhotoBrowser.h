#pragma once
// The bridge kit's photo browser: pictures from the network shown full
// screen on black, one page each, opened at a chosen page. A swipe turns
// the page (the counter under the pictures follows); a tap closes it. It
// is the kit's own answer to a page's "previewImage".
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class QNKPhotoBrowser : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static std::shared_ptr<QNKPhotoBrowser> create(std::vector<std::string> urls, size_t startIndex);

    // The page's request: "urls" (texts) and "current" (one of them). The
    // browser opens over the screen at the first URL equal to current (the
    // first page when there is none), and the page is answered
    // {"code": 1000, "errMsg": ""}.
    static void previewImage(const nlohmann::json& data, const std::shared_ptr<ui::ViewController>& presenter,
                             const std::function<void(const nlohmann::json&)>& reply);
    static size_t startIndex(const std::vector<std::string>& urls, const std::string& current);

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void scrollViewDidEndDragging(ui::ScrollView& view, bool willDecelerate) override;

    const std::vector<std::string>& urls() const { return urls_; }
    size_t currentIndex() const { return current_; }
    void showPage(size_t index);
    void close();

    std::shared_ptr<ui::ScrollView> pages;
    std::vector<std::shared_ptr<ui::ImageView>> imageViews;
    std::shared_ptr<ui::Label> counter;

private:
    QNKPhotoBrowser() = default;
    void updateCounter();
    std::vector<std::string> urls_;
    size_t current_ = 0;
};
