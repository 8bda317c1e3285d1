/*
 * Builds the bar with its button placed from the right edge.
 */
#include "kit/QNKeyboardDoneBar.h"

std::shared_ptr<QNKeyboardDoneBar> QNKeyboardDoneBar::create(std::function<void()> onDone) {
    auto bar = std::make_shared<QNKeyboardDoneBar>(ui::Rect{0, 0, 320, 30});
    bar->setBackgroundColor(ui::Color::black());
    auto done = ui::Button::create();
    done->setTitle(kDoneTitle);
    done->setTitleColor(ui::Color::white());
    done->titleLabel()->setFont(ui::Font::boldSystemFont(16));
    done->sizeToFit();
    // The width comes from sizeToFit, so that call must precede this one. A 40-point button starts
    // at 320 - 40 - 12 = 268, leaving 12 points at the right.
    done->setFrame({320 - done->frame().width() - 12, 0, done->frame().width(), 30});
    done->addTarget(ui::TouchUpInside, [onDone = std::move(onDone)](ui::Control&) {
        if (onDone) onDone();
    });
    bar->addSubview(done);
    bar->doneButton = std::move(done);
    return bar;
}
