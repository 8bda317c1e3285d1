#pragma once
// Popovers: a full-screen view laid over the app on the key window with its
// content centred, shown with a 0.4 s fade and hidden at once, only through
// setHidden. The key window owns a popover while it is shown. XPopOverWindow
// is the window-based form: a window of its own at alert level.
#include <memory>
#include <vector>

#include "kit/XViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

class XPopoverView : public ui::View {
public:
    XPopoverView() = default;
    // A popover of class T, built (initWithFrame) and hidden; T's content
    // exists from then on. The frame passed is ignored.
    template <class T = XPopoverView>
    static std::shared_ptr<T> create(const ui::Rect& frame = ui::Rect()) {
        auto p = std::make_shared<T>();
        p->initWithFrame(frame);
        return p;
    }
    // A plain popover showing the given content.
    static std::shared_ptr<XPopoverView> createWithView(std::shared_ptr<ui::View> content);

    // Builds the popover: the main screen's bounds whatever the frame, hidden,
    // clear, the blurred background when asked for, and the content.
    virtual void initWithFrame(const ui::Rect& frame);
    // The content view; subclasses build theirs here on the first call.
    virtual std::shared_ptr<ui::View> view() { return content_; }
    // Shows (false) over the key window with a fade, or hides (true) at once
    // and leaves the view hierarchy; the current state asked again does nothing.
    void setHidden(bool hidden) override;
    virtual bool blurryBackground() const { return false; }
    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> bgView;
    const std::shared_ptr<ui::View>& overView() const { return overView_; }

protected:
    void _setHidden(bool hidden) { ui::View::setHidden(hidden); }
    std::shared_ptr<ui::View> content_;

private:
    std::shared_ptr<ui::View> overView_;
};

// Hosts a popover window's content.
class QNPopOverViewController : public XViewController {
public:
    explicit QNPopOverViewController(std::shared_ptr<ui::View> content = nullptr) : popOverView_(std::move(content)) {}
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // Hides the window that shows the controller's view.
    void hide();

private:
    std::shared_ptr<ui::View> popOverView_;
};

class XPopOverWindow : public ui::Window {
public:
    // A window (hidden) hosting the content through a QNPopOverViewController.
    static std::shared_ptr<XPopOverWindow> createWithView(std::shared_ptr<ui::View> content);
    XPopOverWindow();

    // Every popover window while it is shown (the list keeps it alive).
    static std::vector<std::shared_ptr<XPopOverWindow>>& windows();
    const std::shared_ptr<ui::View>& view() const { return content_; }
    // While this screen's view is hidden the window keeps its state.
    std::weak_ptr<ui::ViewController> relativeViewController;
    void setHidden(bool hidden) override;

private:
    std::shared_ptr<ui::View> content_;
};
