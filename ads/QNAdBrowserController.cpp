/*
 * Runs the ad browser from creation to dismissal. create() makes the web view and spinner,
 * loadView() adds the toolbar around them, and the first load waits until the view has appeared.
 * From then on the web view's callbacks set the button states and the spinner, with a counter
 * matching load starts to load ends. The stored address follows each request, so Safari gets the
 * page asked for last. At most one action sheet is held, and the other toolbar actions drop it
 * before they act.
 */
#include "ads/QNAdBrowserController.h"

#include "ads/QNAdLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace {

struct Pt {
    double x, y;
};

std::shared_ptr<ui::Image> triangle(Pt a, Pt b, Pt c) {
    auto image = std::make_shared<ui::Image>(27, 27, 1);
    auto& px = image->mutablePixels();
    // Twice the signed area of the triangle p, q, r: its sign tells on which side of the line p-q
    // the point r lies.
    auto side = [](Pt p, Pt q, Pt r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x) {
            // Pixels are tested at their centres.
            Pt p{x + 0.5, y + 0.5};
            double d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
            // Inside means no two edges disagree in sign; accepting both signs lets the corners
            // come in either turning order. For the back arrow, pixel (20, 13) has its centre at
            // (20.5, 13.5) and gives 120.5, 63 and 104.5, so it is filled.
            bool inside = (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
            // Four bytes per pixel with alpha last: pixel (20, 13) sets byte (13 * 27 + 20) * 4 +
            // 3 = 1487.
            if (inside) px[static_cast<size_t>((y * 27 + x) * 4 + 3)] = 255;  // black, opaque
        }
    return image;
}
}  // namespace

std::shared_ptr<ui::Image> QNAdBrowserController::backArrowImage() { return triangle({8, 13}, {24, 4}, {24, 22}); }

std::shared_ptr<ui::Image> QNAdBrowserController::forwardArrowImage() {
    return triangle({24, 13}, {8, 4}, {8, 22});
}

std::shared_ptr<QNAdBrowserController> QNAdBrowserController::create(
    const sys::Url& url, std::string htmlString, std::weak_ptr<QNAdBrowserControllerDelegate> d) {
    std::shared_ptr<QNAdBrowserController> b(new QNAdBrowserController());
    b->delegate = std::move(d);
    b->url_ = url;
    b->htmlString_ = std::move(htmlString);
    QNLogDebug("Ad browser (%p) initialized with URL: %s", static_cast<void*>(b.get()), url.string().c_str());
    b->webView_ = std::make_shared<ui::WebView>();
    b->webView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    b->webView_->scalesPageToFit = true;
    // The cast needs a shared_ptr that already owns the browser, so this cannot move into the
    // constructor.
    b->webView_->delegate = std::static_pointer_cast<ui::WebViewDelegate>(b);
    b->spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
    b->spinner_->setHidesWhenStopped(true);
    return b;
}

// The web view and the sheet are shared objects that may outlive the browser, so their links back
// to it are cut here.
QNAdBrowserController::~QNAdBrowserController() {
    if (webView_) webView_->delegate.reset();
    if (actionSheet_) actionSheet_->onClick = nullptr;
}

void QNAdBrowserController::loadView() {
    ui::Rect bounds = ui::Screen::bounds();
    auto root = std::make_shared<ui::View>(bounds);
    // The web view ends where the toolbar starts: on a 568-point screen it is 524 high and the
    // toolbar sits at y = 524.
    webView_->setFrame(ui::Rect(0, 0, bounds.size.width, bounds.size.height - kToolbarHeight));
    root->addSubview(webView_);
    toolbar_ = std::make_shared<ui::View>(
        ui::Rect(0, bounds.size.height - kToolbarHeight, bounds.size.width, kToolbarHeight));
    // The flexible top margin keeps the toolbar at the bottom when the root view changes height.
    toolbar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    toolbar_->setBackgroundColor(ui::Color::rgba(0.97, 0.97, 0.97));
    root->addSubview(toolbar_);

    // The browser owns the buttons through its members, so a strong capture in their actions would
    // keep both alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Adds each button to toolbar_, which must therefore exist before the first call.
    auto make = [&](const std::string& title, void (QNAdBrowserController::*action)()) {
        auto button = ui::Button::create(ui::ButtonType::System);
        if (!title.empty()) button->setTitle(title);
        button->addTarget(ui::TouchUpInside, [weak, action](ui::Control&) {
            if (auto self = std::static_pointer_cast<QNAdBrowserController>(weak.lock())) ((*self).*action)();
        });
        toolbar_->addSubview(button);
        return button;
    };
    backButton_ = make("", &QNAdBrowserController::back);
    forwardButton_ = make("", &QNAdBrowserController::forward);
    // The arrows before the row is laid out: they give the buttons their size.
    backButton_->setImage(backArrowImage());
    forwardButton_->setImage(forwardArrowImage());
    refreshButton_ = make("Refresh", &QNAdBrowserController::refresh);
    safariButton_ = make("Safari", &QNAdBrowserController::safari);
    toolbar_->addSubview(spinner_);
    doneButton_ = make("Done", &QNAdBrowserController::done);
    // Lays the row out from left to right, 16 points apart: if the first view is 27 wide, the
    // second starts at 8 + 27 + 16 = 51. The spinner keeps its slot while hidden, so Done does not
    // move.
    double x = 8;
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{backButton_, forwardButton_, refreshButton_,
                                                                 safariButton_, spinner_, doneButton_}) {
        v->sizeToFit();
        v->setFrame(ui::Rect(x, (kToolbarHeight - v->frame().size.height) / 2, v->frame().size.width,
                             v->frame().size.height));
        x += v->frame().size.width + 16;
    }
    setView(root);
}

// Needs the buttons made by loadView(). Refresh and Safari stay off until webViewDidStartLoad()
// reports a load.
void QNAdBrowserController::viewWillAppear(bool) {
    updateNavigationButtons();
    refreshButton_->setEnabled(false);
    safariButton_->setEnabled(false);
}

// Runs at each appearance, so a browser shown again loads the address requested last, not the one
// it was created with.
void QNAdBrowserController::viewDidAppear(bool) { webView_->loadRequest(url_); }

void QNAdBrowserController::viewWillDisappear(bool) { webView_->stopLoading(); }

void QNAdBrowserController::updateNavigationButtons() {
    backButton_->setEnabled(webView_->canGoBack());
    forwardButton_->setEnabled(webView_->canGoForward());
}

void QNAdBrowserController::back() {
    dismissActionSheet();
    webView_->goBack();
    updateNavigationButtons();
}

void QNAdBrowserController::forward() {
    dismissActionSheet();
    webView_->goForward();
    updateNavigationButtons();
}

void QNAdBrowserController::refresh() {
    dismissActionSheet();
    webView_->reload();
}

// A living delegate takes over the dismissal; without one the browser dismisses itself.
void QNAdBrowserController::done() {
    dismissActionSheet();
    if (auto d = delegate.lock())
        d->dismissBrowserController(*this, true);
    else
        dismissViewControllerAnimated(true);
}

void QNAdBrowserController::dismissActionSheet() {
    if (!actionSheet_) return;
    // Dismissed by the browser: the choice does not take effect, and the
    // next Safari tap shows a new sheet.
    auto sheet = std::exchange(actionSheet_, nullptr);
    // Must come before clickButton(), or the cancel click would run actionSheetClicked(). The
    // local pointer keeps the sheet alive after the member was cleared.
    sheet->onClick = nullptr;
    if (sheet->isVisible()) sheet->clickButton(sheet->cancelButtonIndex);
}

// Works as a toggle: a tap while a sheet is held closes it instead of opening a second one.
void QNAdBrowserController::safari() {
    if (actionSheet_) {
        dismissActionSheet();
        return;
    }
    actionSheet_ = std::make_shared<ui::AlertView>("", "", "Cancel", std::vector<std::string>{kOpenInSafari},
                                                   ui::AlertView::Kind::ActionSheet);
    std::weak_ptr<ViewController> weak = weak_from_this();
    actionSheet_->onClick = [weak](ui::AlertView& sheet, int index) {
        if (auto self = std::static_pointer_cast<QNAdBrowserController>(weak.lock()))
            self->actionSheetClicked(sheet.buttons[static_cast<size_t>(index)]);
    };
    actionSheet_->show();
}

// Any button clears the held sheet, so the next Safari tap opens a new one; only the Safari choice
// does more.
void QNAdBrowserController::actionSheetClicked(const std::string& title) {
    actionSheet_.reset();
    if (title == kOpenInSafari) ui::Application::openURL(url_);
}

// Never blocks a load; it only records the address for safari() and for a later appearance.
bool QNAdBrowserController::webViewShouldStartLoad(ui::WebView&, const ui::WebRequest& request) {
    QNLogDebug("Ad browser (%p) starting to load URL: %s", static_cast<void*>(this), request.url.string().c_str());
    url_ = request.url;
    return true;
}

void QNAdBrowserController::webViewDidStartLoad(ui::WebView&) {
    refreshButton_->setEnabled(true);
    safariButton_->setEnabled(true);
    spinner_->startAnimating();
    // Loads can overlap. After two starts the first finish leaves the count at 1 and returns
    // early; the second brings it to 0 and stops the spinner.
    ++webViewLoadCount_;
}

void QNAdBrowserController::webViewDidFinishLoad(ui::WebView&) {
    --webViewLoadCount_;
    if (webViewLoadCount_ > 0) return;
    refreshButton_->setEnabled(true);
    safariButton_->setEnabled(true);
    updateNavigationButtons();
    spinner_->stopAnimating();
}

void QNAdBrowserController::webViewDidFailLoad(ui::WebView&, const sys::Error& error) {
    // Unlike a finish, a failure restores the buttons and stops the spinner at once, whatever the
    // count.
    --webViewLoadCount_;
    refreshButton_->setEnabled(true);
    safariButton_->setEnabled(true);
    updateNavigationButtons();
    spinner_->stopAnimating();
    // A stopped load, or one the browser's own navigation rules ended.
    const bool silent = error.domain == ui::WebView::kErrorDomain && (error.code == ui::WebView::kCancelledCode ||
                                                                     error.code == ui::WebView::kLoadInterruptedCode);
    if (!silent)
        QNLogError("Ad browser (%p) experienced an error: %s.", static_cast<void*>(this), error.message.c_str());
}
