/*
 * Builds both faces of the picture panel once and switches between them by hiding views. setState
 * is the one place that changes visibility and publishes the state; didGetImage and the delete
 * alert both go through it. Choices are not acted on here but handed to pickerAction as numbers.
 */
#include "SocialContact/SCImagePickerView.h"

#include "SocialContact/SCTheme.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"

namespace {

constexpr int kTagBase = 1024;

}  // namespace

SCImagePickerView::SCImagePickerView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::white());
    const ui::Color red = ui::Color::rgba(240 / 255.0, 64 / 255.0, 56 / 255.0);
    // The order must match the Action enum, because each button's tag is kTagBase plus its
    // position here.
    const std::pair<const char*, ui::Color> choices[] = {{"拍照", red}, {"相册", red}, {"取消", SCGray(164)}};
    int index = 0;
    for (const auto& [title, colour] : choices) {
        auto b = ui::Button::create();
        b->setTitle(title);
        b->setTitleColor(colour);
        b->titleLabel()->setFont(ui::Font::systemFont(18));
        b->setTag(kTagBase + index++);
        b->addTarget(ui::TouchUpInside, [this](ui::Control& c) { buttonAction(static_cast<ui::Button&>(c)); });
        addSubview(b);
        buttons.push_back(b);
    }
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_shared<ui::View>();
        line->setBackgroundColor(SCGray(195));
        addSubview(line);
        hairlines.push_back(line);
    }
    // Needs the buttons and hairlines already in their lists, as it places whatever they hold.
    layoutButtons();

    selectedImageView = std::make_shared<ui::ImageView>(ui::Rect(25, 30, 70, 70));
    selectedImageView->layer().cornerRadius = 8;
    selectedImageView->setClipsToBounds(true);
    selectedImageView->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
    addSubview(selectedImageView);
    deleteButton = ui::Button::create();
    deleteButton->setFrame(ui::Rect(0, 0, 40, 40));
    deleteButton->setImage(SCResourceImage("icon_close_normal"));
    deleteButton->setImage(SCResourceImage("icon_close_pressed"), ui::StateHighlighted);
    deleteButton->setAutoresizingMask(selectedImageView->autoresizingMask());
    // Centred on the thumbnail's top right corner, (95, 30), so the thumbnail's frame must be set
    // first. The button is a sibling of the thumbnail, whose clipping would otherwise cut it off.
    deleteButton->setCenter({selectedImageView->frame().maxX(), selectedImageView->frame().minY()});
    deleteButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { deleteButtonAction(); });
    addSubview(deleteButton);

    // state_ starts at 0, so this first call counts as a change and is published.
    setState(Choosing);
}

void SCImagePickerView::setState(unsigned long long state) {
    // The picture is dropped before the new state is published, so a subscriber to Choosing finds
    // none.
    if (state != Picked) {
        selectedImage_.reset();
        selectedImageView->setImage(nullptr);
    }
    for (auto& b : buttons) b->setHidden(state != Choosing);
    for (auto& line : hairlines) line->setHidden(state != Choosing);
    selectedImageView->setHidden(state == Choosing);
    deleteButton->setHidden(state == Choosing);
    // Setting the same state again publishes nothing: a second picture replaces the first without
    // a new signal.
    if (state != state_.value()) state_.set(state);
}

void SCImagePickerView::didGetImage(std::shared_ptr<ui::Image> image) {
    // Stored before the state changes, so that whoever reacts to Picked can already read the
    // picture.
    selectedImage_ = std::move(image);
    selectedImageView->setImage(selectedImage_);
    setState(Picked);
}

void SCImagePickerView::buttonAction(ui::Button& button) {
    // The third button has tag 1026, and 1026 - 1024 = 2 is Cancel.
    if (pickerAction) pickerAction(*this, button.tag() - kTagBase);
}

void SCImagePickerView::deleteButtonAction() {
    auto alert = std::make_shared<ui::AlertView>("确定删除图片", "", "取消", std::vector<std::string>{"删除"});
    std::weak_ptr<bool> alive = alive_;
    alert->onClick = [this, alive](ui::AlertView& a, int index) {
        auto live = alive.lock();
        // The alert can outlast the panel, so this is used only while the shared flag is alive and
        // still true; the destructor clears it.
        if (!live || !*live || index == a.cancelButtonIndex) return;
        selectedImageView->setImage(nullptr);
        setState(Choosing);
    };
    alert->show();
}

void SCImagePickerView::layoutButtons() {
    const double w = bounds().size.width, h = bounds().size.height;
    // A panel 153 high gives rows at 0, 51 and 102, with hairlines at 51 and 102, each one device
    // pixel thick.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setFrame(ui::Rect(0, static_cast<double>(i) * h / 3, w, h / 3));
    const double hairline = 1 / ui::Screen::scale();
    for (std::size_t i = 0; i < hairlines.size(); ++i)
        hairlines[i]->setFrame(ui::Rect(0, static_cast<double>(i + 1) * h / 3, w, hairline));
}

void SCImagePickerView::layoutSubviews() { layoutButtons(); }
