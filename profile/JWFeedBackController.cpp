/*
 * Builds a form of three input cards and a submit button, and sends what was typed to the feedback
 * kit and to a web form. The inputs' handlers drive the rest: text changes set the card highlights
 * and the button, and focus changes set firstResponder. That field and keyboardHeight are what
 * layoutForInput works from when it moves the scroll view clear of the keyboard. A submit ends in
 * an alert whose answer either closes the screen or empties the inputs for another message.
 */
#include "profile/JWFeedBackController.h"

#include <cmath>
#include <regex>
#include <vector>

#include "app/QNServerConfig.h"
#include "kit/ImageHelper.h"
#include "kit/QNKeyboardDoneBar.h"
#include "kit/Palette.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Device.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "app/QNAnalyticsKit.h"

namespace {
// Used for both the begin and the end of the page view, which have to carry the same name to form
// a pair.
constexpr const char* kChatPageName = "QNFeedBackController";
// Personal data (e-mail, telephone) goes over HTTPS only.
constexpr const char* kDefaultFormHost = "https://dict.doroz.com";
constexpr ui::CGFloat kCommentInset = 8;

std::shared_ptr<ui::Label> cardCaption(const char* text) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(XSystemFont(14));
    label->setTextColor(XColorWithHex(palette::kBrandGreen));
    label->setText(text);
    // Sized here because the input beside it is placed from the caption's right edge.
    label->sizeToFit();
    return label;
}

// Handlers hold the screen weakly and come through here; null means it is gone, and they do
// nothing.
std::shared_ptr<JWFeedBackController> formScreen(const std::weak_ptr<ui::ViewController>& weak) {
    return std::dynamic_pointer_cast<JWFeedBackController>(weak.lock());
}
}  // namespace

// ---- placeholder text view ----

QNPlaceholderTextView::QNPlaceholderTextView(const ui::Rect& frame) : ui::TextView(frame) {
    placeholderLabel = std::make_shared<ui::Label>();
    placeholderLabel->setTextColor(XColorWithHex(palette::kIconGrey));
    placeholderLabel->setNumberOfLines(0);
    // Without this, taps on the hint would land on the label and not on the text view below it.
    placeholderLabel->setUserInteractionEnabled(false);
    addSubview(placeholderLabel);
}

void QNPlaceholderTextView::setPlaceholder(const std::string& text) {
    placeholderLabel->setText(text);
    setNeedsLayout();
    refreshPlaceholder();
}

// Typing does not call this by itself: the form does so from textViewTextDidChange.
void QNPlaceholderTextView::refreshPlaceholder() { placeholderLabel->setHidden(!text().empty()); }

void QNPlaceholderTextView::layoutSubviews() {
    ui::TextView::layoutSubviews();
    // Taken over on each layout because the font can be set after the hint, as the form does. The
    // label then starts at the text insets, where the typed text begins.
    placeholderLabel->setFont(font());
    const ui::EdgeInsets in = textInsets();
    const ui::CGFloat w = width(*this) - in.left - in.right;
    sizeToFitSize(*placeholderLabel, ui::Size{w, height(*this)});
    setOrigin(*placeholderLabel, ui::Point{in.left, in.top});
}

// ---- the form ----

JWFeedBackController::JWFeedBackController() {
    // viewDidLoad compares this with 7 to decide on the caret colour: 6.1 leaves the default, 7.0
    // gets the green.
    sysNum = float(sys::Device::current().systemVersionNumber());
}

// The kit is shared and outlives the form, so the delegate that commitUP sets is dropped here. The
// observer token is 0 if viewDidLoad never ran.
JWFeedBackController::~JWFeedBackController() {
    if (keyboardObserver_) sys::NotificationCenter::shared().removeObserver(keyboardObserver_);
    QNFeedbackKit::shared().delegate.reset();
}

std::string JWFeedBackController::formURL() {
    // The path begins with a slash and brings its own query, so the two parts are simply joined.
    return QNServerConfig::baseURL(kFormHostKey, kDefaultFormHost) + kFormPath;
}

std::shared_ptr<ui::ImageView> JWFeedBackController::generateCardImageView() {
    auto card = std::make_shared<ui::ImageView>();
    card->setImage(stretchedImageNamed("setting_cell_bg"));
    card->highlightedImage = stretchedImageNamed("setting_cell_bg_h");
    card->setContentMode(ui::ContentMode::ScaleToFill);
    // Highlighted is the look of an empty input. Cards start that way, and the text handlers
    // switch it off once there is text.
    card->setHighlighted(true);
    return card;
}

void JWFeedBackController::viewDidLoad() {
    setTitle(kTitle);
    QNViewController::viewDidLoad();
    auto root = view();
    const ui::CGFloat W = width(*root), B = qnNavigationBarHeight();
    root->setBackgroundColor(XColorWithHex(palette::kTableGrey));
    feedScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, B, W, height(*root) - B));
    feedScrollView->setBackgroundColor(ui::Color::clear());
    root->addSubview(feedScrollView);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // One bar over the keyboard of every input; and, from system 7 on, the
    // caret in the brand green.
    auto keyboardBar = QNKeyboardDoneBar::create([weak] {
        if (auto s = formScreen(weak)) s->dismissKeyBoard();
    });
    const bool tinted = sysNum >= 7;

    // The cards stack downwards, each placed from the one above: question 8 to 112, mail 120 to
    // 168, telephone 176 to 224, then the button at 240. Changing one height moves everything
    // below it.
    cardQue = generateCardImageView();
    cardQue->setFrame(ui::Rect(8, 8, W - 16, 104));
    feedScrollView->addSubview(cardQue);
    queField = std::make_shared<QNPlaceholderTextView>(
        ui::Rect(left(*cardQue) + 8, top(*cardQue), width(*cardQue) - 16, height(*cardQue)));
    queField->setPlaceholder("请输入您遇到的问题和建议，我们将不断改进");
    queField->setBackgroundColor(ui::Color::clear());
    // The page's 8 points above and below the text come on top of the
    // text's own inset (our text view is no scroll view with an inset of
    // its own).
    const ui::EdgeInsets own = queField->textContainerInset();
    queField->setTextContainerInset(ui::EdgeInsets{own.top + kCommentInset, own.left, own.bottom + kCommentInset, own.right});
    queField->setFont(XSystemFont(14));
    queField->setTextColor(XColorWithHex(palette::kTitleText));
    queField->inputAccessoryView = keyboardBar;
    if (tinted) queField->tintColor = XColorWithHex(palette::kBrandGreen);
    queField->onTextChange = [weak](ui::TextView&) {
        if (auto s = formScreen(weak)) s->textViewTextDidChange();
    };
    // Moves the form at once with the last known keyboard height, 216 at first; the keyboard's
    // notification corrects it afterwards.
    queField->onBeginEditing = [weak](ui::TextView&) {
        if (auto s = formScreen(weak)) {
            s->firstResponder = s->queField;
            s->layoutForInput(s->firstResponder);
        }
    };
    // Only forgets the input. The form moves back when the next keyboard notification finds no
    // active input.
    queField->onEndEditing = [weak](ui::TextView&) {
        if (auto s = formScreen(weak)) s->firstResponder.reset();
    };
    feedScrollView->addSubview(queField);

    // Builds a caption and its input on a card. The lambda captures locals by reference, which is
    // fine as it is only called within viewDidLoad; the handlers it stores live longer and so
    // capture weak pointers by value. For the contact card, right edge 312 and a caption ending at
    // 124 give x = 132 and a width of 156, so the input stops 24 before the card's edge.
    auto field = [&](const std::shared_ptr<ui::ImageView>& card, const char* caption, const char* placeholder,
                     bool contact) {
        auto label = cardCaption(caption);
        setLeft(*label, left(*card) + 16);
        setCenterY(*label, centerY(*card));
        feedScrollView->addSubview(label);
        const ui::CGFloat x = right(*label) + 8;
        const ui::CGFloat w = contact ? right(*card) - 32 - right(*label) : width(*card) - 16 - left(*label);
        auto text = std::make_shared<ui::TextField>(ui::Rect(x, top(*card), w, height(*card)));
        text->setFont(XSystemFont(14));
        text->placeholder = placeholder;
        if (contact) text->clearButtonMode = ui::TextFieldViewMode::Always;
        text->inputAccessoryView = keyboardBar;
        if (tinted) text->tintColor = XColorWithHex(palette::kBrandGreen);
        text->addTarget(ui::EditingChanged, [weak](ui::Control&) {
            if (auto s = formScreen(weak)) s->textFieldTextDidChange();
        });
        // A strong pointer to the field in its own handler would keep the field alive for ever.
        std::weak_ptr<ui::TextField> weakField = text;
        text->onBeginEditing = [weak, weakField](ui::TextField&) {
            if (auto s = formScreen(weak)) {
                s->firstResponder = weakField.lock();
                s->layoutForInput(s->firstResponder);
            }
        };
        text->onEndEditing = [weak](ui::TextField&) {
            if (auto s = formScreen(weak)) s->firstResponder.reset();
        };
        feedScrollView->addSubview(text);
        return text;
    };
    cardMail = generateCardImageView();
    cardMail->setFrame(ui::Rect(8, bottom(*cardQue) + 8, width(*cardQue), 48));
    feedScrollView->addSubview(cardMail);
    mailText = field(cardMail, "邮箱:", "请留下您的邮箱，方便我们给您反馈", false);
    cardTel = generateCardImageView();
    cardTel->setFrame(ui::Rect(8, bottom(*cardMail) + 8, W - 16, 48));
    feedScrollView->addSubview(cardTel);
    telText = field(cardTel, "其他联系方式:", "如电话和QQ", true);

    commitButton = ui::Button::create();
    commitButton->setBackgroundImage(ui::Image::imageNamed("btn_submit"));
    commitButton->setBackgroundImage(ui::Image::imageNamed("btn_submit_pressed"), ui::StateHighlighted);
    commitButton->setBackgroundImage(ui::Image::imageNamed("btn_submit_disable"), ui::StateDisabled);
    commitButton->sizeToFit();
    setCenterX(*commitButton, W / 2);
    setTop(*commitButton, bottom(*cardTel) + 16);
    commitButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = formScreen(weak)) s->commitUP();
    });
    // The question starts empty, and textViewTextDidChange enables the button with the first
    // character.
    commitButton->setEnabled(false);
    feedScrollView->addSubview(commitButton);

    keyboardObserver_ = sys::NotificationCenter::shared().addWeakObserver<JWFeedBackController>(
        kKeyboardDidChangeFrameNotification, std::static_pointer_cast<JWFeedBackController>(shared_from_this()),
        [](JWFeedBackController& s, const sys::Notification& n) { s.keyboardDidChangeHeight(n); });
    if (auto back = backButton()) {
        // The button's earlier targets go first, so that a tap runs cancelFeed alone and the
        // screen is not closed twice.
        back->removeAllTargets();
        back->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto s = formScreen(weak)) s->cancelFeed();
        });
    }
    if (qnNavigationBar) root->bringSubviewToFront(qnNavigationBar);
}

void JWFeedBackController::viewWillAppear(bool animated) {
    QNViewController::viewWillAppear(animated);
    QNAnalyticsKit::shared().beginLogPageView(kChatPageName);
    QNAnalyticsKit::shared().event("setting_feedback");
}

void JWFeedBackController::viewWillDisappear(bool animated) {
    QNViewController::viewWillDisappear(animated);
    QNAnalyticsKit::shared().endLogPageView(kChatPageName);
}

// Only the question decides whether the form can be submitted. Any character counts, so a single
// space enables the button.
void JWFeedBackController::textViewTextDidChange() {
    const bool empty = queField->text().empty();
    cardQue->setHighlighted(empty);
    commitButton->setEnabled(!empty);
    queField->refreshPlaceholder();
}

// Both fields share this handler, so both cards are set again whichever one changed. Neither
// affects the submit button.
void JWFeedBackController::textFieldTextDidChange() {
    cardMail->setHighlighted(mailText->text().empty());
    cardTel->setHighlighted(telText->text().empty());
}

void JWFeedBackController::keyboardDidChangeHeight(const sys::Notification& notification) {
    const auto& frame = notification.userInfo.is_object() ? notification.userInfo["endFrame"] : nlohmann::json();
    if (!frame.is_array() || frame.size() != 4 || !frame[3].is_number()) return;
    // The height is kept after the keyboard goes, so the next input to get the focus can be placed
    // before a new notification arrives.
    keyboardHeight = frame[3].get<double>();
    layoutForInput(firstResponder);
}

// Starts from the resting position B each time, not from the current frame, so repeated calls do
// not add up. With B = 64, a view 480 high and a keyboard of 216, the visible part ends at 264; an
// input ending at 224 in the form ends at 288 on the view, so the form moves up 24, to y = 40.
// With no input it returns to B.
void JWFeedBackController::layoutForInput(const std::shared_ptr<ui::View>& input) {
    const ui::CGFloat B = qnNavigationBarHeight();
    ui::Rect f = feedScrollView->frame();
    f.origin.y = B;
    if (input) {
        const double over = std::trunc(bottom(*input) + B - (height(*view()) - keyboardHeight));
        // An overlap of less than one point has been cut to 0 and moves nothing.
        if (over >= 1) f.origin.y = B - over;
    }
    // The page glides with the keyboard rather than jumping under the finger.
    ui::View::animate(0.3, [&] { feedScrollView->setFrame(f); });
}

void JWFeedBackController::dismissKeyBoard() {
    queField->resignFirstResponder();
    telText->resignFirstResponder();
    mailText->resignFirstResponder();
}

// Reads the inputs, starts both sends and shows the thanks without waiting for either answer. An
// empty question stops before anything is sent.
void JWFeedBackController::commitUP() {
    auto alert = std::make_shared<ui::AlertView>("提示", "", "确定", std::vector<std::string>{});
    alert->tag = 0;
    const std::string comment = queField->text();
    if (comment.empty()) {
        alert->message = kEmptyComment;
        alert->show();
        return;
    }
    const std::string email = mailText->text(), contact = telText->text();
    auto& kit = QNFeedbackKit::shared();
    // Key and delegate are set before the post, so that it already runs with them.
    kit.setAppKey(QNServerConfig::feedbackAppKey());
    kit.delegate = std::dynamic_pointer_cast<QNFeedbackKitDelegate>(shared_from_this());
    kit.post({{"content", comment}, {"contact", {{"email", email}, {"tel", contact}}}});
    // If the address cannot be parsed, only this second send is left out; the kit already has the
    // message.
    if (auto url = sys::Url::parse(formURL()))
        sys::HttpClient::shared().send(
            sys::HttpRequest::formPost(*url, {{"reporter", contact}, {"email", email}, {"comment", comment}}),
            [](const sys::HttpResponse&) {});
    auto thanks = std::make_shared<ui::AlertView>("提示", kThanks, "继续反馈", std::vector<std::string>{"返回上一层"});
    // The tag tells the click handler that this is the thanks alert, the only one it acts on.
    thanks->tag = 1;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    thanks->onClick = [weak](ui::AlertView& a, int index) {
        if (auto s = formScreen(weak)) s->alertViewClickedButtonAtIndex(a.tag, index);
    };
    thanks->show();
}

void JWFeedBackController::alertViewClickedButtonAtIndex(int tag, int index) {
    if (tag != 1) return;
    // Index 0 is the button for going on with feedback, 1 the one for going back.
    if (index == 1) {
        ::dismiss(*this);
        return;
    }
    // Set directly: the highlights and the button keep their state until
    // the learner edits again.
    mailText->setText("");
    telText->setText("");
    queField->setText("");
}

// Only the navigation bar's back button comes here; leaving through the thanks alert does not log
// this event.
void JWFeedBackController::cancelFeed() {
    QNAnalyticsKit::shared().event("feedbackBackBtn");
    ::dismiss(*this);
}

// True if the whole text fits one of the patterns, each of which takes 11 digits starting with 1:
// 13812345678 fits the first, while a country prefix or a space makes it fail. The list is built
// on the first call and deliberately never destroyed, so no destructor runs at exit.
bool JWFeedBackController::isMobileNumber(const std::string& text) {
    static const auto& patterns = *new std::vector<std::regex>{
        std::regex(R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)"),
        std::regex(R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)"),
        std::regex(R"(^1((33|53|8[09])[0-9]|349)\d{7}$)"),
        std::regex(R"(^1(3[0-2]|5[256]|8[56])\d{8}$)"),
    };
    for (const auto& p : patterns)
        if (std::regex_match(text, p)) return true;
    return false;
}

bool JWFeedBackController::isValidateEmail(const std::string& text) {
    static const auto& pattern = *new std::regex(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})");
    return std::regex_match(text, pattern);
}
