/*
 * Shows one image ad, either as the timed start-up screen (type 0) or as a panel that slides away,
 * and leads from it to the ad's page or the share sheet. viewDidLoad builds the views and runs
 * setupAD, delayed for type 0, which fetches the ad and for type 0 starts the countdown. The
 * countdown's end, the skip button, the background tap and the pan lead to hideAD, which stops the
 * timer, animates the view away and, for type 0, runs the completion. The type must be set before
 * the view loads, since it decides which gestures and timers are made. Timer and gesture callbacks
 * hold the screen weakly.
 */
#include "ads/QNADBootViewController.h"
#include "ads/QNAdHelpers.h"

#include <cstdio>
#include <limits>

#include "ads/QNADManager.h"
#include "kit/StringAddition.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewControllerProgressHUD.h"
#include "kit/XAppearance.h"
#include "kit/XNavigator.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Navigator.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextUnits.h"
#include "app/QNLogManager.h"
#include "app/QNSharePicture.h"
#include "app/QNURLShortener.h"

namespace {
constexpr const char* kSkipBackground = "skipbg";
constexpr int kCountdownDigitColor = 0xFF7D06;
constexpr int kButtonGrey = 173;
constexpr double kButtonInset = 13;

// A missing and an empty user name both count as logged out.
bool learnerLoggedIn() {
    auto name = sys::UserDefaults::standard().stringForKey("username");
    return name && !name->empty();
}

std::string orPromotion(const std::string& s) { return s.empty() ? QNADBootViewController::kPromotion : s; }
}  // namespace

// The type travels in the route's query, because initWithNavigatorURL is where type_ is set. The
// completion cannot be part of a JSON query, so it is set on the finished object.
std::shared_ptr<QNADBootViewController> QNADBootViewController::create(int type, std::function<void()> complete) {
    auto vc = XViewController::createWithNavigatorURL<QNADBootViewController>(kRoute, {{"type", type}});
    vc->setComplete(std::move(complete));
    return vc;
}

// The delayed calls hold the screen weakly and would do nothing, but their keys contain this
// address, which a later screen may get again, so they are cancelled here.
QNADBootViewController::~QNADBootViewController() {
    if (timer_) timer_->invalidate();
    sys::MainLoop::shared().cancel(delayKey("setupAD"));
    sys::MainLoop::shared().cancel(delayKey("hideAD"));
    if (shortener_) shortener_->cancel();
}

// The address makes the key differ between live screens, so cancelling one screen's delayed call
// leaves another's alone. The same word on the same screen gives the same key, which is how a
// cancel finds its post.
std::string QNADBootViewController::delayKey(const char* what) const {
    // The class name and two dots take 24 characters and a 64-bit address about 18, which leaves
    // some 21 for the word. A longer word would cut off the end of the address, and with it the
    // difference between screens.
    char buf[64];
    std::snprintf(buf, sizeof buf, "QNADBootViewController.%s.%p", what, static_cast<const void*>(this));
    return buf;
}

void QNADBootViewController::initWithNavigatorURL(const std::string& url, const nlohmann::json& query) {
    XViewController::initWithNavigatorURL(url, query);
    setTitle("");
    type_ = static_cast<int>(sys::integerOrTextField(query, "type", std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max())
                                 .value_or(0));
}

// The width is cut to a whole number and must match exactly: 320 by 480 gives "640", 320 by 568
// gives "640_r", and a width of 768 gives "", for which viewDidLoad sets no picture.
std::string QNADBootViewController::backgroundImageName(double width, double height) {
    switch (static_cast<int>(width)) {
        case 320: return height <= 480 ? "640" : "640_r";
        case 375: return "750";
        case 414: return "1242";
        default: return "";
    }
}

void QNADBootViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto root = view();
    bgView_ = std::make_shared<ui::ImageView>();
    ui::Rect screen = ui::Screen::bounds();
    std::string bgName = backgroundImageName(screen.size.width, screen.size.height);
    if (!bgName.empty()) bgView_->setImage(ui::Image::imageNamed(bgName));
    // The buttons, the ad and the background tap all sit on this image view, so it has to accept
    // touches.
    bgView_->setUserInteractionEnabled(true);
    root->addSubview(bgView_);

    adImageView_ = std::make_shared<ui::ImageView>();
    adImageView_->setUserInteractionEnabled(true);
    bgView_->addSubview(adImageView_);

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The screen owns the buttons and recognizers that hold these callbacks; a strong pointer in
    // them would form a cycle and the destructor would never run.
    auto self = [weak] { return std::static_pointer_cast<QNADBootViewController>(weak.lock()); };

    skipButton_ = ui::Button::create(ui::ButtonType::Custom);
    skipButton_->setImage(ui::Image::imageNamed(kSkipBackground));
    // Both buttons stay hidden until setupAD has an ad, and it then shows just one of them.
    skipButton_->setHidden(true);
    skipButton_->addTarget(ui::TouchUpInside, [self](ui::Control&) {
        if (auto s = self()) s->skipButtonAction();
    });
    bgView_->addSubview(skipButton_);
    skipLabel_ = XLabel::create();
    // Two short words redrawn once a second: drawn in place.
    skipLabel_->drawsAsynchronously = false;
    skipLabel_->setFont(XSystemFont(12));
    skipLabel_->setTextColor(XColorWithGray(kButtonGrey));
    skipLabel_->setBackgroundColor(ui::Color::clear());
    skipLabel_->setTextAlignment(ui::TextAlignment::Center);
    skipLabel_->setVerticalTextAlignment(XLabel::VerticalTextAlignment::Center);
    skipLabel_->setPlainText(kSkipText);
    skipButton_->addSubview(skipLabel_);

    shareButton_ = ui::Button::create(ui::ButtonType::Custom);
    shareButton_->setTitle("分享");
    shareButton_->setTitleColor(XColorWithGray(kButtonGrey));
    shareButton_->titleLabel()->setFont(XSystemFont(12));
    shareButton_->setBackgroundImage(ui::Image::imageNamed(kSkipBackground));
    shareButton_->setHidden(true);
    shareButton_->addTarget(ui::TouchUpInside, [self](ui::Control&) {
        if (auto s = self()) s->share();
    });
    bgView_->addSubview(shareButton_);

    if (type_ == 0) {
        QNLogManager::log("StartupView");
        // Posted under a key so that the destructor can cancel it.
        sys::MainLoop::shared().postAfter(sys::seconds(kSetupDelaySeconds), [self] {
            if (auto s = self()) s->setupAD();
        }, delayKey("setupAD"));
    } else {
        // The panel loads its ad at once and gets no countdown, so it relies on the gestures added
        // here to close it.
        setupAD();
        bgTap_ = std::make_shared<ui::TapGestureRecognizer>([self](ui::GestureRecognizer& g) {
            if (g.state() != ui::GestureState::Ended) return;
            if (auto s = self()) s->hideAD();
        });
        bgView_->addGestureRecognizer(bgTap_);
        setupPanAction();
    }
}

void QNADBootViewController::viewDidLayoutSubviews() {
    QNViewController::viewDidLayoutSubviews();
    ui::Rect b = view()->bounds();
    bgView_->setFrame(b);
    // The ad covers the top 80 percent; on a view 600 high that is 480, and the 120 below stay
    // free for the background tap.
    adImageView_->setFrame(ui::Rect(0, 0, b.size.width, b.size.height * 0.8));
    skipButton_->sizeToFit();
    ui::Size s = skipButton_->frame().size;
    // Measured from the right edge: with a view 375 wide and a button 60 wide, x is 375 - 13 - 60
    // = 302. The share button uses the same corner, which works because the two are not shown
    // together.
    skipButton_->setFrame(ui::Rect(b.size.width - kButtonInset - s.width, kButtonInset, s.width, s.height));
    skipLabel_->setFrame(ui::Rect(0, 0, s.width, s.height));
    shareButton_->sizeToFit();
    ui::Size t = shareButton_->frame().size;
    shareButton_->setFrame(ui::Rect(b.size.width - kButtonInset - t.width, kButtonInset, t.width, t.height));
}

void QNADBootViewController::setupAD() {
    adItem_ = QNADManager::sharedInstance()->getAds();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<QNADBootViewController>(weak.lock()); };
    if (!adItem_) {
        // With no ad the start-up screen still has to go away and run its completion: 0.8 s before
        // setup, 0.3 s here and 0.3 s of fading make about 1.4 s. The panel just stays without an
        // ad.
        if (type_ == 0)
            sys::MainLoop::shared().postAfter(sys::seconds(kNoAdDelaySeconds), [self] {
                if (auto s = self()) s->hideAD();
            }, delayKey("hideAD"));
        return;
    }
    adImageView_->setImage(ui::Image::imageWithContentsOfFile(adItem_->path));
    // setupAD may be called again; a second recognizer would open the page twice for one tap.
    if (!adTap_) {
        adTap_ = std::make_shared<ui::TapGestureRecognizer>([self](ui::GestureRecognizer& g) {
            if (g.state() != ui::GestureState::Ended) return;
            if (auto s = self()) s->jumpToPage();
        });
        adImageView_->addGestureRecognizer(adTap_);
    }
    if (type_ == 0) {
        skipButton_->setHidden(false);
        shareButton_->setHidden(true);
        duration_ = QNADManager::sharedInstance()->getADDuration();
        // A timer left from an earlier call would count down alongside the new one.
        if (timer_) timer_->invalidate();
        timer_ = sys::Timer::schedule(sys::seconds(1.0), true, [self](sys::Timer&) {
            if (auto s = self()) s->updateSkipLabel();
        });
    } else {
        skipButton_->setHidden(true);
        shareButton_->setHidden(false);
    }
}

// Shows the number first and lowers it afterwards. With a duration of 3 the ticks at 1, 2 and 3
// seconds show 3, 2 and 1, and the tick at 4 seconds hides the ad.
void QNADBootViewController::updateSkipLabel() {
    if (duration_ <= 0) {
        if (timer_) timer_->invalidate();
        timer_.reset();
        skipLabel_->setPlainText(kSkipText);
        hideAD();
        return;
    }
    skipLabel_->setPlainText("跳过" + std::to_string(duration_) + "S");
    // Index 2 counts characters: the first digit after the two characters.
    skipLabel_->setTextColorRange(XColorWithHex(kCountdownDigitColor), ui::TextRange{2, 1});
    --duration_;
}

void QNADBootViewController::skipButtonAction() {
    QNLogManager::log("StartupSkipBtn");
    hideAD();
}

// May run more than once for one screen, for example when skip is pressed during the fade. The
// hide handler is told each time, before the animation starts.
void QNADBootViewController::hideAD() {
    if (hideHandler_) hideHandler_();
    if (timer_) timer_->invalidate();
    timer_.reset();
    // Drops the pending hide of the no-ad case, so it does not hide the screen a second time.
    sys::MainLoop::shared().cancel(delayKey("hideAD"));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto v = view();
    ui::Rect frame = v->frame();
    // Type 0 fades in place; the panel moves left by its own width, so one 375 wide ends at x =
    // -375.
    ui::View::animate(kHideSeconds, [this, v, frame] {
        if (type_ == 0)
            v->setAlpha(0);
        else
            v->setFrame(ui::Rect(-frame.size.width, 0, frame.size.width, frame.size.height));
    }, [weak](bool) {
        auto s = std::static_pointer_cast<QNADBootViewController>(weak.lock());
        // The panel is only moved out of sight: it is not dismissed here and finished_ stays
        // false.
        if (!s || s->type_ != 0) return;
        qnDismissViewControllerAnimated(*s, false);
        // Set before the completion runs, so the completion already sees finished() as true.
        s->finished_ = true;
        // Once only: a second hide (a skip during the fade) finds no block.
        if (auto complete = std::exchange(s->complete_, nullptr)) complete();
    });
    shareContent_.reset();
}

// Stops the countdown before looking at the link, so after a tap the start-up screen no longer
// leaves by itself, even when there is no page to open.
void QNADBootViewController::jumpToPage() {
    QNLogManager::log("StartupClick");
    if (timer_) timer_->invalidate();
    timer_.reset();
    skipLabel_->setPlainText("跳过");
    sys::MainLoop::shared().cancel(delayKey("hideAD"));
    if (!adItem_) return;
    // The two settings have separate links. Shortening for a share replaces link only, so
    // startLink is untouched by it.
    const std::string& link = type_ == 0 ? adItem_->startLink : adItem_->link;
    // The web page needs an address to show.
    if (link.empty()) return;
    auto nav = navigationController();
    // Replacing the stack below can drop the navigator's hold on this screen; this pointer keeps
    // it alive until the method returns.
    auto keep = shared_from_this();
    openWithQueryAnimated(routes::kOperationInfo,
                          {{"URL", link},
                           {"isAD", "YES"},
                           {"QNImage", adItem_->mimeSrc},
                           {"QNWords", orPromotion(adItem_->desc)},
                           {"Title", orPromotion(adItem_->title)}},
                          false);
    // The panel slides away and leaves the navigation stack as it is.
    if (type_ == 1) {
        hideAD();
        return;
    }
    if (!nav) return;
    bool loggedIn = learnerLoggedIn();
    std::vector<std::shared_ptr<ui::ViewController>> stack;
    // Takes the ad screen out of the stack, so going back from the page does not lead to it. With
    // a user logged in, the loading screen takes its place: [ad, page] becomes [loading, page],
    // and [page] when logged out or when no loading screen can be had.
    for (const auto& vc : nav->viewControllers()) {
        if (!std::dynamic_pointer_cast<QNADBootViewController>(vc)) {
            stack.push_back(vc);
            continue;
        }
        if (!loggedIn) continue;
        if (auto loading = XNavigator::navigator()->viewControllerForURL(routes::kLoading))
            stack.push_back(loading);
    }
    nav->setViewControllers(stack, false);
}

void QNADBootViewController::setupPanAction() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    pan_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto s = std::static_pointer_cast<QNADBootViewController>(weak.lock())) s->panAction(g);
    });
    view()->addGestureRecognizer(pan_);
}

void QNADBootViewController::panAction(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureState::Changed) return;
    // The cast holds because setupPanAction attaches this method to a pan recognizer only.
    auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
    // Leftward movement is negative, hence the sign. On a screen 375 wide the limit is 187.5: a
    // translation of -188 hides the panel, -187 does not, and a pan to the right never does.
    if (-pan.translationInView(view().get()).x <= ui::Screen::bounds().size.width / 2) return;
    hideAD();
    // The same pan measures on from here, so it hides again only after
    // another half screen.
    pan.setTranslation(ui::Point{0, 0}, view().get());
}

// Can take two passes: a link over the limit goes to shortenURL first, whose reply calls this
// method again with the flag set. The second pass clears the flag, so a later share may ask the
// shortener again.
void QNADBootViewController::share() {
    if (!adItem_) return;
    if (ui::textLength(adItem_->link) > kMaxShareLinkLength && !shortenedThisShare_) {
        shortenURL();
        return;
    }
    // A reply still longer than the limit is shared as it is: asking the
    // shortener again could go on for ever.
    shortenedThisShare_ = false;
    QNLogManager::log("StartupShareBtn");
    QNADShareContent content;
    content.imageData = QNSharePicture::at(adItem_->mimeSrc);
    content.weiboText = adItem_->title + " " + adItem_->link;
    content.platforms = {"sina", "wechattimeline", "wechatsession", "qq"};
    shareContent_ = content;
    // The hook gets the local content, not the member, because hiding the ad while the hook runs
    // would reset the member.
    if (auto present = adsHooks().shareSheet) present(*this, content);
}

void QNADBootViewController::shortenURL() {
    // Set before the request goes out, so that the share which follows goes through whether or not
    // the link got shorter.
    shortenedThisShare_ = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The handle is kept so that the destructor can cancel the request.
    shortener_ = QNURLShortener::shorten(adItem_->link, [weak](std::optional<std::string> shortLink) {
        auto s = std::static_pointer_cast<QNADBootViewController>(weak.lock());
        if (!s) return;
        s->shortener_.reset();
        // Only a good reply replaces the link: a failed request would blank
        // the manager's link for every later tap and share.
        if (shortLink && s->adItem_) s->adItem_->link = *shortLink;
        hideLoading(*s, true);
        s->share();
    });
    // With no request there will be no reply, so the share goes on at once with the long link. The
    // loading sign is shown only when a request exists, as its reply is what hides it.
    if (!shortener_) return share();
    showLoading(*this, true);
}
