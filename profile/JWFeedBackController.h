#pragma once
// The feedback form: a comment, an e-mail address and another contact. A
// submit sends the comment to the feedback kit's conversation and, as a form
// post, to the maker's feedback endpoint, then thanks the learner. The card
// screen presents it.
#include <memory>
#include <string>

#include "kit/XViewController.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "profile/QNFeedbackKit.h"

// A text view showing a grey hint while it is empty.
class QNPlaceholderTextView : public ui::TextView {
public:
    explicit QNPlaceholderTextView(const ui::Rect& frame);
    void setPlaceholder(const std::string& text);
    // Shows or hides the hint after the text changed.
    void refreshPlaceholder();
    void layoutSubviews() override;
    std::shared_ptr<ui::Label> placeholderLabel;
};

class JWFeedBackController : public QNViewController, public QNFeedbackKitDelegate {
public:
    static constexpr const char* kTitle = "意见反馈";
    // The maker's web host receiving the form post (a base URL).
    static constexpr const char* kFormHostKey = "SFFeedbackFormHost";
    static constexpr const char* kFormPath = "/feedback?backurl=manual&prodtype=sunfall.ios.client";
    static constexpr const char* kEmptyComment = "请填写反馈内容";
    static constexpr const char* kThanks = "感谢支持,您的意见已提交成功!";
    static constexpr const char* kKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

    JWFeedBackController();
    ~JWFeedBackController() override;

    bool hasQNNavigationBar() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    static std::shared_ptr<ui::ImageView> generateCardImageView();
    void textViewTextDidChange();
    void textFieldTextDidChange();
    void keyboardDidChangeHeight(const sys::Notification& notification);
    // Scrolls the form so the input stays above the keyboard (none: back).
    void layoutForInput(const std::shared_ptr<ui::View>& input);
    void dismissKeyBoard();
    void commitUP();
    void alertViewClickedButtonAtIndex(int tag, int index);
    void postFinishedWithError(const std::optional<sys::Error>&) override {}
    void cancelFeed();

    static bool isMobileNumber(const std::string& text);
    static bool isValidateEmail(const std::string& text);
    static std::string formURL();

    float sysNum = 0;
    std::shared_ptr<ui::ImageView> cardQue, cardMail, cardTel;
    std::shared_ptr<ui::ScrollView> feedScrollView;
    std::shared_ptr<ui::Button> commitButton;
    std::shared_ptr<ui::View> firstResponder;
    double keyboardHeight = 216.0;
    std::shared_ptr<QNPlaceholderTextView> queField;
    std::shared_ptr<ui::TextField> mailText, telText;

private:
    sys::ObserverToken keyboardObserver_ = 0;
};
