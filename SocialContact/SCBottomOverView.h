#pragma once
// The reply overlay: a transparent view over a whole community screen that
// holds the reply bar at its bottom edge, raises it with a panel, moves it
// above the keyboard, puts it back on a touch beside it and lets touches
// through to the page while the bar is collapsed. It is also the picture
// picker's delegate.
#include <functional>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "SocialContact/SCBottomContentView.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/ImagePickerController.h"

class SCBottomOverViewBase : public ui::View, public ui::ImagePickerControllerDelegate {
public:
    static constexpr double kAnimationSeconds = 0.3;

    // An overlay of class T over the frame, with its bar.
    template <class T>
    static std::shared_ptr<T> create(const ui::Rect& frame = ui::Rect()) {
        auto overlay = std::make_shared<T>(frame);
        overlay->setupMainContentView(frame);
        return overlay;
    }
    explicit SCBottomOverViewBase(const ui::Rect& frame = ui::Rect()) : ui::View(frame) {}
    ~SCBottomOverViewBase() override;

    std::shared_ptr<SCBottomContentViewBase> contentView;
    // Held while a closing animation runs; only ever tried.
    std::mutex animateLock;
    std::function<void(SCBottomOverViewBase&, bool)> endEditingBlock;

    void setReplyData(const nlohmann::json& data) { contentView->replyData = data; }
    const nlohmann::json& replyData() const { return contentView->replyData; }
    void setReplyCallBack(std::function<void(const nlohmann::json&)> block) { contentView->replyCallBack = std::move(block); }
    std::shared_ptr<ui::Image> selectedImage() const;
    // The kept recording's file, or nothing.
    std::optional<std::string> audioPath() const;
    double audioDuration() const;
    bool edited() const { return contentView->edited(); }

    double bottomBarHeight() const { return contentView->stripHeight(); }
    virtual double bottomBarExtHeight(double /*overlap*/) const { return 0; }
    // The bar's frames: collapsed, with a panel open, above a keyboard that
    // overlaps the overlay by overlap.
    ui::Rect collapsedFrame() const;
    ui::Rect panelFrame() const;
    ui::Rect typingFrame(double overlap) const;

    void beginEdit() { contentView->beginEdit(); }
    virtual bool endEditing(bool force);
    // A touch that reached the overlay itself (beside the bar).
    void touchesBegan(ui::Point p);
    std::shared_ptr<ui::View> hitTest(ui::Point p) override;
    void keyboardWillShow(const sys::Notification& n);
    void keyboardWillHide(const sys::Notification& n);

    void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                            const ui::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;

    void setupMainContentView(const ui::Rect& frame);

protected:
    virtual std::shared_ptr<SCBottomContentViewBase> makeContentView(const ui::Rect& frame);

private:
    void openPanel(unsigned long long state);
    void collapseAnimated();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Over the community page: while typing, the bar fills the screen from 40
// points below the top down to the keyboard.
class SCBottomOverViewType1 : public SCBottomOverViewBase {
public:
    using SCBottomOverViewBase::SCBottomOverViewBase;
    double bottomBarExtHeight(double overlap) const override;
    std::shared_ptr<SCBottomContentViewType1> bar() const {
        return std::static_pointer_cast<SCBottomContentViewType1>(contentView);
    }

protected:
    std::shared_ptr<SCBottomContentViewBase> makeContentView(const ui::Rect& frame) override;
};

// Over the topic composer: ending editing ends it for the composer's view.
class SCBottomOverViewType2 : public SCBottomOverViewBase {
public:
    using SCBottomOverViewBase::SCBottomOverViewBase;
    bool endEditing(bool force) override;

protected:
    std::shared_ptr<SCBottomContentViewBase> makeContentView(const ui::Rect& frame) override;
};
