#pragma once
// Per-screen navigation hooks every screen answers (a screen that derives
// from XNavigationHooks overrides them; any other screen has the defaults),
// the kit's close action, and the synchronous non-animated dismissal.
#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

class XNavigationHooks {
public:
    virtual ~XNavigationHooks() = default;
    // Hide the stack's system bar while this screen is on top.
    virtual bool hideNavigationBar() const { return false; }
    // Add the generated back button when the view loads.
    virtual bool autoGenerateBackBarButtonItem() const { return false; }
    // Allow the drag-back gesture while this screen is on top.
    virtual bool enableDragBack() const { return true; }
    virtual unsigned navigationBarStyle() const { return 1; }
};

bool hideNavigationBar(const ui::ViewController& vc);
bool autoGenerateBackBarButtonItem(const ui::ViewController& vc);
bool enableDragBack(const ui::ViewController& vc);
unsigned navigationBarStyle(const ui::ViewController& vc);

// Pops the top screen of the screen's stack; when nothing is popped,
// dismisses the screen modally (no completion).
void qnDismissViewControllerAnimated(ui::ViewController& vc, bool animated);
// qnDismissViewControllerAnimated with animation: the back button's action.
void dismiss(ui::ViewController& vc);
// The top of the screen's stack when it holds two or more, else the
// presenting screen (or null).
std::shared_ptr<ui::ViewController> qn_parentViewController(const ui::ViewController& vc);

// The dismissal of screens and stacks: on system 8 and later a non-animated
// one returns only once its completion (and the caller's) has run, pumping
// the main loop meanwhile; otherwise the platform's (given as base) runs as
// asked.
void dismissSynchronously(bool animated, std::function<void()> completion,
                          const std::function<void(bool, std::function<void()>)>& base);
