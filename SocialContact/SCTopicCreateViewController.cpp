/*
 * Composes a new topic and hands the result back to the page that asked for it. The navigator's
 * query supplies the callback, the channel and the address to post to; viewDidLoad then builds the
 * fields, the attachment bar and the publish button. publish checks the input, uploads the
 * attachments, posts the form and, once the server returns an id, closes the screen and calls the
 * page back. A failure after the input checks ends in failed, which leaves the screen and its text
 * in place for another try.
 */
#include "SocialContact/SCTopicCreateViewController.h"

#include "SocialContact/SCAttachmentUpload.h"
#include "SocialContact/SCBottomOverView.h"
#include "SocialContact/SCPageCallback.h"
#include "SocialContact/SCTextField.h"
#include "SocialContact/SCTheme.h"
#include "SocialContact/bridge/QNKPageOrigin.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewControllerProgressHUD.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextUnits.h"
#include "platform/ui/TextView.h"
#include "profile/QNStats.h"

namespace {

using json = nlohmann::json;

constexpr const char* kPostFailed = "帖子发送失败";

// Spaces and tabs off both ends; line breaks stay.
std::string trimSpacesAndTabs(const std::string& text) {
    // For "  a b " the first kept index is 2 and the last 4, so 4 - 2 + 1 = 3 characters remain:
    // "a b". Text of spaces and tabs alone gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void showOkAlert(const std::string& title) {
    std::make_shared<ui::AlertView>(title, "", "确定", std::vector<std::string>{})->show();
}

}  // namespace

void SCTopicCreateViewController::initWithNavigatorURL(const std::string& navigatorURL, const json& query) {
    XViewController::initWithNavigatorURL(navigatorURL, query);
    setTitle("新建帖子");
    // A query is JSON and cannot carry a function, so it holds the string key under which the
    // callback was stored.
    if (query.is_object() && query.contains("Callback") && query["Callback"].is_string())
        callBack = SCPageCallback::take(query["Callback"].get<std::string>());
    // The channel may come as a string or another JSON value. A string is taken as it is, since
    // dump would put quotes round it; the number 7 becomes "7".
    const json info = query.is_object() && query.contains("Info") ? query["Info"] : json();
    if (info.is_object() && info.contains("channel") && !info["channel"].is_null())
        channel = info["channel"].is_string() ? info["channel"].get<std::string>() : info["channel"].dump();
    if (info.is_object() && info.contains("url") && info["url"].is_string()) URL = info["url"].get<std::string>();
}

void SCTopicCreateViewController::viewDidLoad() {
    XViewController::viewDidLoad();
    barItem()->title = "新建帖子";
    view()->setBackgroundColor(ui::Color::white());
    if (auto back = backButton()) {
        // The button's existing targets go first, or a tap would run them as well as the guarded
        // dismissal.
        back->removeAllTargets();
        // The handlers hold the screen weakly. The screen owns these controls, so a strong
        // reference would keep it alive for good.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        back->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<SCTopicCreateViewController>(weak.lock())) self->dismissGuarded();
        });
    }
    socialView = SCBottomOverViewBase::create<SCBottomOverViewType2>(view()->bounds());
    view()->addSubview(socialView);

    titleTextField = std::make_shared<SCTitleTextField>();
    titleTextField->setFont(ui::Font::systemFont(16));
    titleTextField->setTextColor(ui::Color::black());
    titleTextField->placeholder = "标题：25个字以内（必填）";
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    titleTextField->addTarget(ui::EditingChanged, [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<SCTopicCreateViewController>(weak.lock())) self->titleDidChange();
    });
    view()->addSubview(titleTextField);

    separator = std::make_shared<ui::View>();
    separator->setBackgroundColor(SCGray(170));  // the system's light grey
    view()->addSubview(separator);

    contentTextView = std::make_shared<ui::TextView>();
    contentTextView->setFont(ui::Font::systemFont(14));
    contentTextView->setTextColor(SCGray(85));
    contentTextView->setTextContainerInset({6, 6, 6, 6});
    view()->addSubview(contentTextView);
    contentPlaceholder = std::make_shared<ui::Label>();
    contentPlaceholder->setFont(ui::Font::systemFont(14));
    contentPlaceholder->setTextColor(SCGray(187));
    contentPlaceholder->setText("请输入正文");
    view()->addSubview(contentPlaceholder);

    publishButton = ui::Button::create(ui::ButtonType::System);
    publishButton->setTitle("发布", ui::StateNormal);
    publishButton->titleLabel()->setFont(ui::Font::systemFont(16));
    publishButton->setTitleColor(SCThemeColor(), ui::StateNormal);
    publishButton->sizeToFit();
    publishButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<SCTopicCreateViewController>(weak.lock())) self->publish();
    });
    barItem()->rightBarButtonItem = ui::BarButtonItem::withCustomView(publishButton);

    // The bar was added before the fields, which would otherwise lie over it.
    view()->bringSubviewToFront(socialView);
    titleTextField->becomeFirstResponder();
}

void SCTopicCreateViewController::viewDidLayoutSubviews() {
    XViewController::viewDidLayoutSubviews();
    // A layout pass may come before viewDidLoad has built the fields.
    if (!titleTextField) return;
    const ui::Rect b = view()->bounds();
    const double top = qnNavigationBar ? qnNavigationBar->frame().maxY() : 0;
    titleTextField->setFrame(ui::Rect(0, top, b.width(), 40));
    // One device pixel in points: 0.5 at scale 2. The lower bound of 1 keeps a scale of 0 from
    // dividing by zero.
    const double pixel = 1 / std::max(1.0, ui::Screen::scale());
    separator->setFrame(ui::Rect(0, top + 40, b.width(), pixel));
    // The body ends where the attachment bar's content begins, or at the bottom of the screen
    // while the bar has no content view.
    const double barTop = socialView->contentView ? socialView->contentView->frame().minY() : b.height();
    const double bodyTop = top + 40 + pixel;
    contentTextView->setFrame(ui::Rect(0, bodyTop, b.width(), std::max(0.0, barTop - bodyTop)));
    // The placeholder stands where the body's first line would.
    const ui::EdgeInsets in = contentTextView->textInsets();
    contentPlaceholder->setFrame(
        ui::Rect(in.left, bodyTop + in.top, std::max(0.0, b.width() - in.left - in.right), 22));
    contentPlaceholder->setHidden(!contentTextView->text().empty());
}

void SCTopicCreateViewController::titleDidChange() {
    const std::string text = titleTextField->text();
    // The text is set again only when it is too long, so ordinary typing leaves the field
    // untouched.
    if (ui::textLength(text) > kTitleLimit) titleTextField->setText(ui::textSubstring(text, 0, kTitleLimit));
}

// callBack is kept, so a later successful publish can still answer the page.
void SCTopicCreateViewController::failed() {
    hideLoading(*this, false);
    showHint(*this, kPostFailed, 1.2);
}

void SCTopicCreateViewController::publish() {
    // Applies the limit once more, so it holds for the title sent even if the text was set without
    // a change event.
    titleDidChange();
    if (trimSpacesAndTabs(titleTextField->text()).empty()) return showOkAlert("请输入标题");
    const std::string body = contentTextView->text();
    if (trimSpacesAndTabs(body).empty()) return showOkAlert("请输入内容");
    const double duration = socialView->audioDuration();
    const auto image = socialView->selectedImage();
    // Logged ahead of the address check and the upload, so attempts that fail later are counted
    // too.
    QNStats::sharedInstance().logCommunityContent(body, image != nullptr, duration, true);
    const std::string recordPath = socialView->audioPath().value_or("");
    // From here on each way out that keeps the screen has to take the loading sign down, through
    // failed or hideLoading.
    showLoading(*this, true);
    // Topics go to the community server only, whatever address a page names.
    auto target = sys::Url::parse(URL);
    // Checked before the upload, so nothing is uploaded for a post that will not be sent.
    if (!target || !QNKPageOrigin::isCommunityOrigin(*target)) {
        sys::logWarn("topic composer: refused to post to %s", URL.c_str());
        return failed();
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Title and channel are copied now, like the body above, so edits made during the upload do
    // not change what is posted.
    const std::string title = titleTextField->text();
    const std::string postChannel = channel;
    SCUploadAttachments(recordPath, image, [weak, body, duration, title, postChannel, target](
                                               bool ok, const SCUploadedAttachments& uploaded) {
        auto self = std::static_pointer_cast<SCTopicCreateViewController>(weak.lock());
        // If the screen was closed during the upload, the topic is not posted.
        if (!self) return;
        if (!ok) return self->failed();
        const std::string content = SCPostContent(body, uploaded.imageURL, uploaded.voiceURL, duration);
        auto request = sys::HttpRequest::formPost(*target, {{"channel", postChannel}, {"title", title}, {"content", content}});
        // The community origin only: no redirect elsewhere.
        request.followRedirects = false;
        sys::HttpClient::shared().send(std::move(request), [weak](const sys::HttpResponse& r) {
            auto screen = std::static_pointer_cast<SCTopicCreateViewController>(weak.lock());
            if (!screen) return;
            // A transport error leaves a null reply, which fails the object check below.
            const json reply = r.error ? json() : sys::parseJson(r.body);
            // A good status alone is not enough: the reply must be an object with an "id" that is
            // not null.
            if (!r.ok() || !reply.is_object() || !reply.contains("id") || reply["id"].is_null()) return screen->failed();
            hideLoading(*screen, false);
            // Taken out of the screen first, so it can be called once at most. The explicit
            // nullptr is needed because a moved-from std::function has no defined content.
            auto callback = std::move(screen->callBack);
            screen->callBack = nullptr;
            const json postId = reply["id"];
            // The page is answered after the dismissal has finished. The closure holds its own
            // copies, as the screen may be gone by then. The id keeps its JSON type, number or
            // string.
            screen->dismissViewControllerAnimated(true, [callback, postId] {
                if (callback) callback({{"code", 1000}, {"postId", postId}});
            });
        });
    });
}

void SCTopicCreateViewController::dismissGuarded() {
    // The text is not trimmed here, so spaces alone also lead to the question.
    const bool typed = !contentTextView->text().empty() || !titleTextField->text().empty();
    if (!typed && !socialView->edited()) return _dismiss();
    auto alert = std::make_shared<ui::AlertView>("确认放弃编辑?", "", "取消", std::vector<std::string>{"确定"});
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    alert->onClick = [weak](ui::AlertView& a, int index) {
        // The alert may outlive the screen, hence the weak reference.
        auto self = std::static_pointer_cast<SCTopicCreateViewController>(weak.lock());
        if (self && index != a.cancelButtonIndex) self->_dismiss();
    };
    alert->show();
}

void SCTopicCreateViewController::_dismiss() { dismiss(*this); }
