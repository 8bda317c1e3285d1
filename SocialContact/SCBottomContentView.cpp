/*
 * Runs the reply bar: a strip of buttons above an area that holds the picture picker or the voice
 * recorder, with text entry and publishing in one of its two variants. setup() creates the
 * controls, setState() shows a panel, and the panels' state signals drive the button badges. A tap
 * on publish passes a content check and an optional gate, then publishAction() copies the input,
 * has the attachments uploaded, posts the form and clears the bar on success. setup() must come
 * before editing or publishing, which use the text controls directly.
 */
#include "SocialContact/SCBottomContentView.h"

#include <cstdint>
#include <cstdio>

#include "SocialContact/SCAttachmentUpload.h"
#include "SocialContact/SocialContactHooks.h"
#include "SocialContact/SCServerConfig.h"
#include "SocialContact/SCTheme.h"
#include "kit/ViewControllerProgressHUD.h"
#include "kit/ViewSizes.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "profile/QNStats.h"

namespace {

constexpr const char* kReplyPath = "/doroz/action/addreply";
constexpr const char* kReplyFailed = "回复失败";

}  // namespace

// ---- base ----

SCBottomContentViewBase::SCBottomContentViewBase(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(SCGray(239));
    auto line = std::make_shared<ui::View>(ui::Rect(0, 0, frame.size.width, 1));
    line->setBackgroundColor(SCGray(182));
    line->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(line);
}

// A publish gate may answer after the bar is gone; its callback looks at this flag before it
// touches the bar.
SCBottomContentViewBase::~SCBottomContentViewBase() { *alive_ = false; }

void SCBottomContentViewBase::setup() {
    setupImageButton();
    setupAudioButton();
}

void SCBottomContentViewBase::setupImageButton() {
    imageButton = std::make_shared<SCBadgeButton>();
    imageButton->setBadgeImage(SCResourceImage("icon_down_normal"));
    imageButton->setHilightedBadgeImage(SCResourceImage("icon_down_pressed"));
    imageButton->setImage(SCResourceImage("bar_img_normal"));
    imageButton->setImage(SCResourceImage("bar_img_pressed"), ui::StateHighlighted);
    imageButton->addTarget(ui::TouchUpInside, [this](ui::Control&) {
        // The action is looked up at each tap, so it may be set after setup() or left empty.
        if (imageButtonAction) imageButtonAction(*this);
    });
    addSubview(imageButton);
}

void SCBottomContentViewBase::setupAudioButton() {
    audioButton = std::make_shared<SCBadgeButton>();
    audioButton->setBadgeImage(SCResourceImage("icon_down_normal"));
    audioButton->setHilightedBadgeImage(SCResourceImage("icon_down_pressed"));
    audioButton->setImage(SCResourceImage("bar_recording_normal"));
    audioButton->setImage(SCResourceImage("bar_recording_pressed"), ui::StateHighlighted);
    audioButton->addTarget(ui::TouchUpInside, [this](ui::Control&) {
        if (audioButtonAction) audioButtonAction(*this);
    });
    addSubview(audioButton);
}

// The picker is built only on first use, so the action is kept for it here and also handed to one
// that already exists.
void SCBottomContentViewBase::setImagePickerAction(SCImagePickerView::PickerAction action) {
    imagePickerAction_ = std::move(action);
    if (imagePickerView_) imagePickerView_->pickerAction = imagePickerAction_;
}

void SCBottomContentViewBase::pinPanel(const std::shared_ptr<ui::View>& panel) {
    const double s = stripHeight();
    // The panel fills what lies below the strip. The floor of 0 matters while the bar is
    // collapsed: 30 high with a strip of 50 would otherwise give a height of -20.
    panel->setFrame(ui::Rect(0, s, bounds().size.width, std::max(0.0, bounds().size.height - s)));
    panel->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(panel);
    panel->layoutIfNeeded();
}

// Panels are created the first time their state is entered and afterwards only hidden. A picked
// picture or finished recording therefore survives a switch to the other panel, and edited() and
// publishAction() can still find it. A state other than Image or Voice hides both.
void SCBottomContentViewBase::setState(unsigned long long state) {
    state_ = state;
    if (state == Image && !imagePickerView_) {
        imagePickerView_ = std::make_shared<SCImagePickerView>(ui::Rect(0, 0, bounds().size.width, kPanelHeight));
        imagePickerView_->pickerAction = imagePickerAction_;
        pinPanel(imagePickerView_);
        // The badge follows the panel's state from now on.
        imageBadge_ = imagePickerView_->stateSignal().subscribe(
            [this](unsigned long long s) { imageButton->setBadged(s == SCImagePickerView::Picked); });
    }
    if (state == Voice && !recordView_) {
        recordView_ = std::make_shared<SCRecordView>(ui::Rect(0, 0, bounds().size.width, kPanelHeight));
        pinPanel(recordView_);
        audioBadge_ = recordView_->stateSignal().subscribe(
            [this](unsigned long long s) { audioButton->setBadged(s == SCRecordView::Recorded); });
    }
    if (imagePickerView_) imagePickerView_->setHidden(state != Image);
    if (recordView_) recordView_->setHidden(state != Voice);
}

// A panel that was never opened does not exist yet and counts as unedited.
bool SCBottomContentViewBase::edited() const {
    return (recordView_ && recordView_->state() == SCRecordView::Recorded) ||
           (imagePickerView_ && imagePickerView_->state() == SCImagePickerView::Picked);
}

void SCBottomContentViewBase::layoutSubviews() {
    const double s = stripHeight();
    const ui::Rect panel(0, s, bounds().size.width, std::max(0.0, bounds().size.height - s));
    // Hidden panels are resized too, so they fit when setState() shows them again.
    if (imagePickerView_) imagePickerView_->setFrame(panel);
    if (recordView_) recordView_->setFrame(panel);
}

// ---- Type1 ----

void SCBottomContentViewType1::setup() {
    SCBottomContentViewBase::setup();
    textWrapperView = std::make_shared<SCTextWrapperView>();
    addSubview(textWrapperView);
    // This asks for layout at once, before publishButton exists, which is why layoutSubviews()
    // checks for that button. The setNeedsLayout() at the end of setup() then places the full set
    // of controls.
    setupForEditing(false);
    publishButton = ui::Button::create();
    publishButton->setTitle("发布");
    publishButton->setTitle("发布", ui::StateDisabled);
    publishButton->titleLabel()->setFont(ui::Font::systemFont(18));
    publishButton->setTitleColor(ui::Color::black());
    publishButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { publishButtonAction(); });
    addSubview(publishButton);
    setNeedsLayout();
}

void SCBottomContentViewType1::setupForEditing(bool e) {
    editing = e;
    textWrapperView->setupForEditing(e);
    setNeedsLayout();
    layoutIfNeeded();
}

void SCBottomContentViewType1::beginEdit() { textWrapperView->beginEditing(); }

bool SCBottomContentViewType1::edited() const {
    if (SCBottomContentViewBase::edited()) return true;
    const std::string& text = textWrapperView->textView->text();
    // Text made up only of spaces and tabs counts as empty.
    return text.find_first_not_of(" \t") != std::string::npos;
}

void SCBottomContentViewType1::layoutSubviews() {
    SCBottomContentViewBase::layoutSubviews();
    if (!publishButton) return;  // still being built
    const double s = bottomBarHeight();
    const ui::Size image = imageButton->intrinsicContentSize();
    imageButton->setFrame(ui::Rect(3, s / 2 - image.height / 2, image.width, image.height));
    const ui::Size audio = audioButton->intrinsicContentSize();
    audioButton->setFrame(ui::Rect(imageButton->frame().maxX(), s / 2 - audio.height / 2, audio.width, audio.height));
    publishButton->setFrame(ui::Rect(bounds().size.width - s, 0, s, s));
    if (editing)
        textWrapperView->setFrame(ui::Rect(0, s, bounds().size.width, std::max(0.0, bounds().size.height - s)));
    else
        textWrapperView->setFrame(ui::Rect(90, (s - 40) / 2, publishButton->frame().minX() - 90, 40));
}

void SCBottomContentViewType1::publishButtonAction() {
    if (!edited()) {
        std::make_shared<ui::AlertView>("不能发送空内容", "", "确定", std::vector<std::string>{})->show();
        return;
    }
    textWrapperView->endEditing();
    // The gate may keep the callback for long, so it holds only a weak reference to the flag. Once
    // the bar is destroyed the lock fails or the flag reads false, and the captured this is not
    // used.
    std::weak_ptr<bool> alive = alive_;
    auto publish = [this, alive](bool ok) {
        auto live = alive.lock();
        if (ok && live && *live) publishAction();
    };
    // Without a publish gate the learner may post.
    if (auto gate = socialContactHooks().publishGate) gate(publish);
    else publish(true);
}

std::string SCBottomContentViewType1::replyContent(const std::string& text, const std::optional<std::string>& imageURL,
                                                   const std::optional<std::string>& voiceURL, double audioDuration) {
    return SCPostContent(text, imageURL, voiceURL, audioDuration);
}

std::string SCBottomContentViewType1::hintForError(const nlohmann::json& reply) {
    std::string error;
    if (reply.is_object() && reply.contains("error")) {
        const auto& e = reply["error"];
        // The code may come as text or as a whole number, so "2" and 2 give the same hint. Other
        // types, unknown codes and a reply that is no object end in the general failure text.
        error = e.is_string() ? e.get<std::string>() : e.is_number_integer() ? std::to_string(e.get<long long>()) : "";
    }
    if (error == "2") return "回复太频繁，请稍后再试";
    if (error == "3") return "请勿发布重复内容";
    if (error == "4") return "您发布的内容含有敏感信息";
    return kReplyFailed;
}

namespace {

// One publish chain: what it carries from step to step.
struct SCReplyChain {
    std::shared_ptr<SCBottomContentViewType1> bar;  // kept until the request is sent
    std::string text;
    std::string recordPath;
    std::shared_ptr<ui::Image> image;
    // In seconds; SCPostContent() turns it into milliseconds.
    double audioDuration = 0;
    nlohmann::json replyData;
    std::optional<std::string> voiceURL, imageURL;
};

}  // namespace

// Takes a snapshot of the text, attachments and reply data, so changes made during the uploads do
// not alter what is sent. The steps capture no this: they reach the bar through the chain, whose
// strong pointer keeps it alive while the uploads run.
void SCBottomContentViewType1::publishAction() {
    const std::string text = textWrapperView->textView->text();
    auto chain = std::make_shared<SCReplyChain>();
    chain->bar = std::static_pointer_cast<SCBottomContentViewType1>(shared_from_this());
    chain->text = text;
    chain->audioDuration = recordView() ? recordView()->audioDuration() : 0.0;
    chain->replyData = replyData;
    // Only a finished recording is sent. In other states the path stays empty, which
    // SCUploadAttachments() reads as no voice.
    if (recordView() && recordView()->state() == SCRecordView::Recorded) chain->recordPath = recordView()->recordFilePath();
    if (imagePickerView() && imagePickerView()->state() == SCImagePickerView::Picked)
        chain->image = imagePickerView()->selectedImage();
    // Logged before the uploads start, so attempts that fail later are counted too.
    QNStats::sharedInstance().logCommunityContent(text, imagePickerView() && imagePickerView()->selectedImage(),
                                                  chain->audioDuration, false);
    if (auto vc = viewController(*this)) showLoading(*vc, true);

    // Ends the chain after a failed upload. The input is left in place, so the learner can publish
    // again without retyping. The bar pointer is still set here, because only the post step
    // releases it.
    auto failed = [](const std::shared_ptr<SCReplyChain>& c) {
        if (auto vc = viewController(*c->bar)) {
            hideLoading(*vc, false);
            showHint(*vc, kReplyFailed, 1.2);
        }
    };
    auto post = [](const std::shared_ptr<SCReplyChain>& c) {
        const std::string content = replyContent(c->text, c->imageURL, c->voiceURL, c->audioDuration);
        const auto& data = c->replyData;
        std::string postId;
        if (data.is_object() && data.contains("postId")) {
            const auto& p = data["postId"];
            // Text is used as it stands, null becomes empty, and other types are written as JSON,
            // so the number 42 gives "42".
            postId = p.is_string() ? p.get<std::string>() : p.is_null() ? "" : p.dump();
        }
        const auto* given = sys::field(data, "replyTo");
        // A missing value, or one without an integer reading, is sent as 0.
        const int64_t replyTo = given ? sys::looseIntegerValue(*given).value_or(0) : 0;
        // The response handler does not keep the bar alive; if it has gone by then, the response
        // is dropped.
        std::weak_ptr<SCBottomContentViewType1> weakBar = c->bar;
        auto url = sys::Url::parse(SCServerConfig::postHost() + kReplyPath);
        auto handle = [weakBar](const sys::HttpResponse& r) {
            auto bar = weakBar.lock();
            if (!bar) return;
            auto vc = viewController(*bar);
            if (vc) hideLoading(*vc, false);
            nlohmann::json reply = nullptr;
            // Only a 2xx reply is read: an error page's body says nothing
            // of the reply, whatever it holds.
            if (r.ok()) reply = sys::parseJson(r.body);
            // Success means a reply with an id that is not null. An error status leaves reply null
            // and a body that does not parse is no object, so both go to the hint branch.
            if (reply.is_object() && reply.contains("id") && !reply["id"].is_null()) {
                if (vc) showHint(*vc, "发送成功", 1.1);
                // The callback gets the id of the new reply under "postId", not the id of the post
                // that was answered.
                if (bar->replyCallBack) bar->replyCallBack({{"code", 1000}, {"postId", reply["id"]}});
                bar->textWrapperView->textView->setText("");
                bar->textWrapperView->textField->setText("");
                // Leaving Picked and Recorded also takes the badges off, through the subscriptions
                // made in setState().
                if (bar->imagePickerView()) bar->imagePickerView()->setState(SCImagePickerView::Choosing);
                if (bar->recordView()) bar->recordView()->setState(SCRecordView::Idle);
                bar->textWrapperView->setTextMode(1);
            } else if (vc) {
                showHint(*vc, hintForError(reply.is_discarded() ? nlohmann::json() : reply), 1.2);
            }
        };
        // An address that does not parse goes through the same handler with an empty response, so
        // the loading display is still removed.
        if (!url) return handle(sys::HttpResponse{});
        sys::HttpClient::shared().send(
            sys::HttpRequest::formPost(*url, {{"content", content}, {"postId", postId}, {"replyTo", std::to_string(replyTo)}}),
            handle);
        // The upload's callbacks may hold the chain for longer, so the bar is let go explicitly
        // once the request is under way.
        c->bar.reset();
    };
    SCUploadAttachments(chain->recordPath, chain->image,
                        [chain, post, failed](bool ok, const SCUploadedAttachments& uploaded) {
                            if (!ok) return failed(chain);
                            chain->voiceURL = uploaded.voiceURL;
                            chain->imageURL = uploaded.imageURL;
                            post(chain);
                        });
}

// ---- Type2 ----

void SCBottomContentViewType2::layoutSubviews() {
    SCBottomContentViewBase::layoutSubviews();
    const double w = bounds().size.width, s = bottomBarHeight();
    // The two buttons share the strip evenly, 160 each in a bar 320 wide; this variant has no text
    // or publish button to leave room for.
    imageButton->setFrame(ui::Rect(0, 0, w / 2, s));
    audioButton->setFrame(ui::Rect(w / 2, 0, w / 2, s));
}
