/*
 * Shows a list of pictures as side-by-side pages in a paging scroll view, with a "2/5" style
 * counter and a tap to close. A request is turned into a URL list and a start page, and the
 * browser is presented with them. The current page index is the one shared state: dragging and
 * showPage() set it, and layout and the counter read it. Pages are built when the view loads but
 * get their frames only at layout.
 */
#include "SocialContact/bridge/QNKPhotoBrowser.h"

#include <algorithm>
#include <cmath>

#include "kit/ImageViewWebImage.h"
#include "platform/ui/Gesture.h"

namespace {
constexpr double kPhotoCounterHeight = 30;
constexpr double kPhotoCounterBottom = 20;
}  // namespace

std::shared_ptr<QNKPhotoBrowser> QNKPhotoBrowser::create(std::vector<std::string> urls, size_t startIndex) {
    std::shared_ptr<QNKPhotoBrowser> browser(new QNKPhotoBrowser());
    // The index is clamped while urls still holds the list, before the move below: start 7 with
    // three URLs opens page 2. An empty list gives 0, as size() - 1 would wrap.
    browser->current_ = urls.empty() ? 0 : std::min(startIndex, urls.size() - 1);
    browser->urls_ = std::move(urls);
    return browser;
}

// With duplicates the first match wins; a text that is empty or not in the list gives 0.
size_t QNKPhotoBrowser::startIndex(const std::vector<std::string>& urls, const std::string& current) {
    if (current.empty()) return 0;
    auto it = std::find(urls.begin(), urls.end(), current);
    return it == urls.end() ? 0 : size_t(it - urls.begin());
}

void QNKPhotoBrowser::previewImage(const nlohmann::json& data, const std::shared_ptr<ui::ViewController>& presenter,
                                   const std::function<void(const nlohmann::json&)>& reply) {
    std::vector<std::string> urls;
    if (data.is_object() && data.contains("urls") && data["urls"].is_array())
        for (const auto& u : data["urls"])
            if (u.is_string()) urls.push_back(u.get<std::string>());
    const std::string current =
        data.is_object() && data.contains("current") && data["current"].is_string() ? data["current"].get<std::string>() : "";
    // Entries that are not text were dropped above, so the index counts kept URLs only. It must be
    // found before the list is moved into create().
    const size_t start = startIndex(urls, current);
    if (presenter) {
        // Over whatever the screen already shows.
        auto top = presenter;
        while (top->presentedViewController()) top = top->presentedViewController();
        top->presentViewController(create(std::move(urls), start), true);
    }
    // The page is answered as soon as the browser is asked to open, and also when there is no
    // presenter; closing the browser sends nothing.
    if (reply) reply({{"code", 1000}, {"errMsg", ""}});
}

void QNKPhotoBrowser::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::Color::black());
    pages = std::make_shared<ui::ScrollView>(root->bounds());
    pages->pagingEnabled = true;
    pages->showsHorizontalScrollIndicator = false;
    pages->setBackgroundColor(ui::Color::black());
    pages->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(
        std::static_pointer_cast<QNKPhotoBrowser>(shared_from_this())));
    root->addSubview(pages);
    for (const auto& url : urls_) {
        auto imageView = std::make_shared<ui::ImageView>();
        imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        pages->addSubview(imageView);
        x_setImageWithURL(imageView, url);
        imageViews.push_back(imageView);
    }
    counter = std::make_shared<ui::Label>();
    counter->setTextColor(ui::Color::white());
    counter->setFont(ui::Font::systemFont(16));
    counter->setTextAlignment(ui::TextAlignment::Center);
    counter->setHidden(urls_.size() < 2);
    root->addSubview(counter);
    // The browser owns the scroll view, which holds the recognizer; a strong pointer here would
    // close a cycle and keep the browser alive.
    std::weak_ptr<QNKPhotoBrowser> weak = std::static_pointer_cast<QNKPhotoBrowser>(shared_from_this());
    pages->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->close();
    }));
    updateCounter();
}

void QNKPhotoBrowser::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    if (!pages) return;
    const ui::Rect b = view()->bounds();
    pages->setFrame(b);
    // At a width of 320, three pictures sit at x 0, 320 and 640 in a content width of 960. Setting
    // the offset again from current_ keeps the same page in view when the size changes.
    for (size_t i = 0; i < imageViews.size(); ++i) imageViews[i]->setFrame(ui::Rect(b.width() * double(i), 0, b.width(), b.height()));
    pages->setContentSize(ui::Size{b.width() * double(std::max<size_t>(1, imageViews.size())), b.height()});
    pages->setContentOffset(ui::Point{b.width() * double(current_), 0});
    counter->setFrame(ui::Rect(0, b.height() - kPhotoCounterBottom - kPhotoCounterHeight, b.width(), kPhotoCounterHeight));
}

void QNKPhotoBrowser::scrollViewDidEndDragging(ui::ScrollView& view, bool) {
    const double width = view.bounds().width();
    if (width <= 0 || urls_.empty()) return;
    // Rounds to the nearest page: at width 320 an offset of 500 is 1.56 and gives page 2, while
    // 450 gives page 1. A pull beyond the first page can round to -1, so the clamp comes before
    // the cast to an unsigned type.
    const double page = std::round(view.contentOffset().x / width);
    showPage(size_t(std::clamp(page, 0.0, double(urls_.size() - 1))));
}

// May be called before the view loads: the index is kept and layout applies it.
void QNKPhotoBrowser::showPage(size_t index) {
    if (urls_.empty()) return;
    current_ = std::min(index, urls_.size() - 1);
    if (pages) pages->setContentOffset(ui::Point{pages->bounds().width() * double(current_), 0});
    updateCounter();
}

void QNKPhotoBrowser::updateCounter() {
    if (counter) counter->setText(std::to_string(current_ + 1) + "/" + std::to_string(urls_.size()));
}

void QNKPhotoBrowser::close() {
    // Does nothing when the browser is not presented, so a repeated tap is harmless.
    if (presentingViewController()) dismissViewControllerAnimated(true);
}
