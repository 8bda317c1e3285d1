#pragma once
// The reply bar: a strip with a picture and a voice button (each badged
// while its panel holds an attachment) above a 153-point area where the
// picture panel or the voice panel shows. Type1, the community page's bar,
// adds a text box and a publish button and posts the reply; Type2, the
// topic composer's, is the two buttons only.
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "SocialContact/SCBadgeButton.h"
#include "SocialContact/SCImagePickerView.h"
#include "SocialContact/SCObservable.h"
#include "SocialContact/SCRecordView.h"
#include "SocialContact/SCTextWrapperView.h"

class SCBottomContentViewBase : public ui::View {
public:
    enum State : unsigned long long { Collapsed = 1, Voice = 2, Image = 4, Typing = 8 };
    static constexpr double kPanelHeight = 153;

    // A bar of class T, built (buttons made through T's hooks).
    template <class T>
    static std::shared_ptr<T> create(const ui::Rect& frame = ui::Rect()) {
        auto bar = std::make_shared<T>(frame);
        bar->setup();
        return bar;
    }
    explicit SCBottomContentViewBase(const ui::Rect& frame = ui::Rect());
    ~SCBottomContentViewBase() override;

    // Height of the strip.
    static double bottomBarHeight() { return 0; }
    virtual double stripHeight() const { return bottomBarHeight(); }

    unsigned long long state() const { return state_; }
    // Shows the panel of the state, made on first use; hides the other.
    void setState(unsigned long long state);
    virtual void setupForEditing(bool) {}
    virtual void beginEdit() {}
    // A kept recording or a chosen picture.
    virtual bool edited() const;

    const std::shared_ptr<SCImagePickerView>& imagePickerView() const { return imagePickerView_; }
    const std::shared_ptr<SCRecordView>& recordView() const { return recordView_; }
    std::shared_ptr<SCBadgeButton> imageButton, audioButton;

    nlohmann::json replyData;
    std::function<void(const nlohmann::json&)> replyCallBack;
    std::function<void(SCBottomContentViewBase&)> imageButtonAction, audioButtonAction;
    // Handed on to the picture panel (now or when it is made).
    void setImagePickerAction(SCImagePickerView::PickerAction action);
    const SCImagePickerView::PickerAction& imagePickerAction() const { return imagePickerAction_; }

    void layoutSubviews() override;
    // Makes the strip's buttons (create() calls it once).
    virtual void setup();

protected:
    virtual void setupImageButton();
    virtual void setupAudioButton();
    // What is held alive by weak references of pending work.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    void pinPanel(const std::shared_ptr<ui::View>& panel);

    unsigned long long state_ = Collapsed;
    std::shared_ptr<SCImagePickerView> imagePickerView_;
    std::shared_ptr<SCRecordView> recordView_;
    SCImagePickerView::PickerAction imagePickerAction_;
    SCObservable<unsigned long long>::Subscription imageBadge_, audioBadge_;
};

// The community page's reply bar.
class SCBottomContentViewType1 : public SCBottomContentViewBase {
public:
    using SCBottomContentViewBase::SCBottomContentViewBase;
    static double bottomBarHeight() { return 52; }
    double stripHeight() const override { return bottomBarHeight(); }

    std::shared_ptr<SCTextWrapperView> textWrapperView;
    std::shared_ptr<ui::Button> publishButton;
    bool editing = false;

    void setupForEditing(bool editing) override;
    void beginEdit() override;
    // Also: text beyond spaces and tabs.
    bool edited() const override;
    void publishButtonAction();
    void layoutSubviews() override;

    // The reply's markup: the text, then the picture, then the voice.
    static std::string replyContent(const std::string& text, const std::optional<std::string>& imageURL,
                                    const std::optional<std::string>& voiceURL, double audioDuration);
    // The hint for a refused reply's "error".
    static std::string hintForError(const nlohmann::json& reply);

    void setup() override;

private:
    void publishAction();
};

// The topic composer's attachment bar.
class SCBottomContentViewType2 : public SCBottomContentViewBase {
public:
    using SCBottomContentViewBase::SCBottomContentViewBase;
    static double bottomBarHeight() { return 45; }
    double stripHeight() const override { return bottomBarHeight(); }
    void layoutSubviews() override;
};
