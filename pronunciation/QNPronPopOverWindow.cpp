/*
 * Builds the confirmation box on first use and fills it with the wording and pictures of one of
 * two forms. The form setters write straight into the labels and buttons that view() makes, so
 * view() must have run before either is called. A press runs the block held for that button, if
 * one is set, and then hides the box. Hiding destroys nothing, so the blocks stay set until they
 * are replaced.
 */
#include "pronunciation/QNPronPopOverWindow.h"

#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"

std::shared_ptr<ui::View> QNPronPopOverWindow::view() {
    // Later calls return the same box, so its children are added once and the button and label
    // pointers stay good.
    if (content_) return content_;
    content_ = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kHeight));
    content_->setBackgroundColor(ui::Color::white());
    content_->layer().cornerRadius = 8;
    content_->setClipsToBounds(true);
    addSubview(content_);

    // The box owns the buttons and the buttons own their actions, so a strong pointer here would
    // be a cycle that keeps the box alive. The weak pointer is to the base view, hence the cast in
    // each action.
    std::weak_ptr<ui::View> weak = weak_from_this();
    cancelButton = ui::Button::create();
    cancelButton->setFrame(ui::Rect(15, 150, 112, 40));
    cancelButton->setTitleColor(ui::Color::white());
    cancelButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = std::dynamic_pointer_cast<QNPronPopOverWindow>(weak.lock())) s->cancelButtonClicked();
    });
    content_->addSubview(cancelButton);
    okButton = ui::Button::create();
    okButton->setFrame(ui::Rect(145, 150, 112, 40));
    okButton->setTitleColor(ui::Color::white());
    okButton->setBackgroundImage(stretchedImageNamed("btn_affirm_default"));
    okButton->setBackgroundImage(stretchedImageNamed("btn_affirm_pressed"),
                                 ui::StateHighlighted);
    okButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = std::dynamic_pointer_cast<QNPronPopOverWindow>(weak.lock())) s->okButtonClicked();
    });
    content_->addSubview(okButton);

    // Each label spans the full width from 0, so centred text is centred in the box.
    auto line = [this](double y, double h, double size) {
        auto l = std::make_shared<ui::Label>(ui::Rect(0, y, kWidth, h));
        l->setBackgroundColor(ui::Color::clear());
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setFont(ui::Font::systemFont(size));
        l->setTextColor(XColorWithHex(palette::kBodyText));
        content_->addSubview(l);
        return l;
    };
    title = line(50, 25, 20);
    content = line(80, 20, 16);
    return content_;
}

void QNPronPopOverWindow::setForm(const char* titleText, const char* contentText, const char* leftImage,
                                  const char* leftPressed, const char* leftTitle, const char* rightTitle) {
    title->setText(titleText);
    content->setText(contentText);
    cancelButton->setBackgroundImage(stretchedImageNamed(leftImage));
    cancelButton->setBackgroundImage(stretchedImageNamed(leftPressed),
                                     ui::StateHighlighted);
    cancelButton->setTitle(leftTitle);
    okButton->setTitle(rightTitle);
}

void QNPronPopOverWindow::setQuiteWindow() {
    setForm("确定退出？", "不要半途而废哦~", "btn_noquit_default", "btn_noquit_pressed", "再学会吧", "确定退出");
}

void QNPronPopOverWindow::setRestartWindow() {
    setForm("确定重来？", "重来会消除已经产生的所有成绩", "btn_restar_default", "btn_restar_pressed", "返回", "确定重来");
}

void QNPronPopOverWindow::cancelButtonClicked() {
    if (resume) resume();
    setHidden(true);
}

void QNPronPopOverWindow::okButtonClicked() {
    if (complete) complete();
    setHidden(true);
}
