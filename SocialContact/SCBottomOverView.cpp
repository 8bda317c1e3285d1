/*
 * Moves the reply bar between its resting frames, all measured from the overlay's bottom edge, and
 * keeps the bar's state in step with them. The bar's buttons raise a panel through openPanel, the
 * keyboard notifications switch to typing and back, and a touch beside the bar or the picture
 * panel's cancel choice lowers it again. The bar's state decides what the next touch or keyboard
 * event does, so the order of state and frame changes matters. setupMainContentView has to run
 * first, since contentView is empty until then.
 */
#include "SocialContact/SCBottomOverView.h"

#include "kit/ViewSizes.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

SCBottomOverViewBase::~SCBottomOverViewBase() {
    *alive_ = false;
    // The keyboard handlers capture this directly and were registered with this as observer, so
    // they must be removed before the object goes.
    sys::NotificationCenter::shared().removeObserver(this);
}

std::shared_ptr<SCBottomContentViewBase> SCBottomOverViewBase::makeContentView(const ui::Rect& frame) {
    return SCBottomContentViewBase::create<SCBottomContentViewBase>(frame);
}

// With an overlay 600 high and a 52-point strip the bar starts at 548 and is 205 high: the strip
// takes the last 52 points and the panel area hangs below the edge.
ui::Rect SCBottomOverViewBase::collapsedFrame() const {
    const double s = bottomBarHeight(), H = bounds().size.height;
    return ui::Rect(0, H - s, bounds().size.width, s + SCBottomContentViewBase::kPanelHeight);
}

// The collapsed frame moved up by the panel's height: in the 600-point example it starts at 395
// and ends at the bottom edge.
ui::Rect SCBottomOverViewBase::panelFrame() const {
    const double s = bottomBarHeight(), H = bounds().size.height;
    return ui::Rect(0, H - s - SCBottomContentViewBase::kPanelHeight, bounds().size.width,
                    s + SCBottomContentViewBase::kPanelHeight);
}

// The bar ends where the keyboard begins and grows upwards by e. With H 600, s 52, overlap 250 and
// e 0 it is the bare strip from 298 to 350; a larger e moves only the top.
ui::Rect SCBottomOverViewBase::typingFrame(double overlap) const {
    const double s = bottomBarHeight(), H = bounds().size.height, e = bottomBarExtHeight(overlap);
    return ui::Rect(0, H - s - overlap - e, bounds().size.width, s + e);
}

// Called by create() once the object is built: from the base constructor the virtual
// makeContentView would not reach a derived class's override.
void SCBottomOverViewBase::setupMainContentView(const ui::Rect& frame) {
    contentView = makeContentView(frame);
    // The strip's height comes from the bar's class, so the bar must exist before its frame can be
    // worked out.
    const double s = contentView->stripHeight();
    contentView->setFrame(ui::Rect(0, frame.size.height - s, frame.size.width, s + SCBottomContentViewBase::kPanelHeight));
    contentView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    // The callbacks hold a bare this and are stored in the bar, which is shared; a failed lock
    // tells them the overlay is gone.
    std::weak_ptr<bool> alive = alive_;
    contentView->audioButtonAction = [this, alive](SCBottomContentViewBase&) {
        if (alive.lock()) openPanel(SCBottomContentViewBase::Voice);
    };
    contentView->imageButtonAction = [this, alive](SCBottomContentViewBase&) {
        if (alive.lock()) openPanel(SCBottomContentViewBase::Image);
    };
    contentView->setImagePickerAction([this, alive](SCImagePickerView&, long long action) {
        if (!alive.lock()) return;
        if (action == SCImagePickerView::Cancel) return collapseAnimated();
        if (action != SCImagePickerView::Camera && action != SCImagePickerView::Album) return;
        auto picker = std::make_shared<ui::ImagePickerController>();
        picker->sourceType =
            action == SCImagePickerView::Camera ? ui::ImagePickerSourceType::Camera : ui::ImagePickerSourceType::SavedPhotosAlbum;
        // The finish handler reads only editedImage, so it depends on the editing step.
        picker->allowsEditing = true;
        // shared_from_this needs the overlay to be owned by a shared_ptr, as create() makes it.
        picker->delegate = std::dynamic_pointer_cast<SCBottomOverViewBase>(shared_from_this());
        if (auto vc = viewController(*this)) vc->presentViewController(picker, true);
    });
    addSubview(contentView);
    auto& center = sys::NotificationCenter::shared();
    center.addObserver(ui::kKeyboardWillShowNotification, [this](const sys::Notification& n) { keyboardWillShow(n); }, this);
    center.addObserver(ui::kKeyboardWillHideNotification, [this](const sys::Notification& n) { keyboardWillHide(n); }, this);
}

void SCBottomOverViewBase::openPanel(unsigned long long state) {
    // The state changes before editing ends: if the keyboard was up, keyboardWillHide then finds
    // Voice or Image and leaves the frame alone. Were it still Typing, the bar would be collapsed
    // under the opening panel.
    contentView->setState(state);
    endEditing(true);
    std::weak_ptr<bool> alive = alive_;
    ui::View::animate(kAnimationSeconds, [this] { contentView->setFrame(panelFrame()); },
                      [this, alive](bool) {
                          if (alive.lock()) contentView->setFrame(panelFrame());
                      });
}

void SCBottomOverViewBase::collapseAnimated() {
    if (!animateLock.try_lock()) return;
    std::weak_ptr<bool> alive = alive_;
    ui::View::animate(kAnimationSeconds, [this] { contentView->setFrame(collapsedFrame()); },
                      [this, alive](bool) {
                          if (!alive.lock()) return;
                          contentView->setFrame(collapsedFrame());
                          // Collapsed is set only once the bar is down, so the panel stays visible
                          // while it slides and hitTest keeps catching touches beside the bar
                          // until then.
                          contentView->setState(SCBottomContentViewBase::Collapsed);
                          animateLock.unlock();
                      });
}

std::shared_ptr<ui::Image> SCBottomOverViewBase::selectedImage() const {
    return contentView->imagePickerView() ? contentView->imagePickerView()->selectedImage() : nullptr;
}

std::optional<std::string> SCBottomOverViewBase::audioPath() const {
    const auto& record = contentView->recordView();
    // A panel that exists but has no finished recording also gives nothing.
    if (!record || record->state() != SCRecordView::Recorded) return std::nullopt;
    return record->recordFilePath();
}

double SCBottomOverViewBase::audioDuration() const {
    return contentView->recordView() ? contentView->recordView()->audioDuration() : 0.0;
}

bool SCBottomOverViewBase::endEditing(bool force) {
    if (endEditingBlock) endEditingBlock(*this, force);
    return SCEndEditing(*this);
}

void SCBottomOverViewBase::touchesBegan(ui::Point) {
    const auto state = contentView->state();
    if (state == SCBottomContentViewBase::Collapsed) return;
    // Ending editing is enough here: the keyboard's hiding brings keyboardWillHide, which lowers
    // the bar and resets the state. An open panel has no such event and is lowered directly.
    if (state == SCBottomContentViewBase::Typing) {
        endEditing(true);
        return;
    }
    collapseAnimated();
}

std::shared_ptr<ui::View> SCBottomOverViewBase::hitTest(ui::Point p) {
    auto found = ui::View::hitTest(p);
    // Beside a collapsed bar the page takes the touch.
    if (found.get() == this && contentView->state() == SCBottomContentViewBase::Collapsed) return nullptr;
    // With the bar raised the overlay returns itself, which is how a touch beside the bar gets to
    // touchesBegan.
    return found;
}

void SCBottomOverViewBase::keyboardWillShow(const sys::Notification& n) {
    contentView->setState(SCBottomContentViewBase::Typing);
    const ui::Rect keyboard = ui::Keyboard::endFrame(n.userInfo);
    auto w = window();
    const double windowHeight = w ? w->frame().size.height : ui::Screen::bounds().size.height;
    const double bottom = convertRectTo(bounds(), nullptr).maxY();
    // The gap between the overlay's bottom and the window's is taken off the keyboard's height:
    // window 800, bottom 750 and keyboard 300 give 300 - 50 = 250.
    const double overlap = keyboard.size.height - (windowHeight - bottom);
    contentView->setupForEditing(true);
    contentView->setFrame(typingFrame(overlap));
    contentView->layoutIfNeeded();
}

void SCBottomOverViewBase::keyboardWillHide(const sys::Notification&) {
    contentView->setupForEditing(false);
    // Only Typing goes on to the reset below. For a panel just opened the frame belongs to
    // openPanel, so the bar is merely laid out again after leaving its editing form.
    if (contentView->state() & (SCBottomContentViewBase::Collapsed | SCBottomContentViewBase::Voice |
                                SCBottomContentViewBase::Image)) {
        contentView->setNeedsLayout();
        contentView->layoutIfNeeded();
        return;
    }
    contentView->setFrame(collapsedFrame());
    contentView->setState(SCBottomContentViewBase::Collapsed);
}

void SCBottomOverViewBase::imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                                               const ui::ImagePickerInfo& info) {
    std::weak_ptr<bool> alive = alive_;
    // Copied out now because info is only a reference and the completion runs after the dismissal.
    // Without an edited picture the panel stays as it was.
    auto edited = info.editedImage;
    picker.dismissViewControllerAnimated(true, [this, alive, edited] {
        if (!alive.lock() || !edited) return;
        if (contentView->imagePickerView()) contentView->imagePickerView()->didGetImage(edited);
    });
}

// The bar's state is not touched, so the picture panel is still open for another choice.
void SCBottomOverViewBase::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

// ---- Type1 ----

std::shared_ptr<SCBottomContentViewBase> SCBottomOverViewType1::makeContentView(const ui::Rect& frame) {
    return SCBottomContentViewBase::create<SCBottomContentViewType1>(frame);
}

double SCBottomOverViewType1::bottomBarExtHeight(double overlap) const {
    // Chosen so that typingFrame's top comes out at 40 for any overlap: H 600, s 52 and overlap
    // 250 give 258, and 600 - 52 - 250 - 258 = 40.
    return bounds().size.height - bottomBarHeight() - overlap - 40;
}

// ---- Type2 ----

std::shared_ptr<SCBottomContentViewBase> SCBottomOverViewType2::makeContentView(const ui::Rect& frame) {
    return SCBottomContentViewBase::create<SCBottomContentViewType2>(frame);
}

bool SCBottomOverViewType2::endEditing(bool) {
    // Starts from the controller's view so that fields outside the overlay are covered too;
    // without one, only the overlay itself is asked.
    auto vc = viewController(*this);
    if (!vc || !vc->view()) return SCEndEditing(*this);
    return SCEndEditing(*vc->view());
}
