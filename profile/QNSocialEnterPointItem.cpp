/*
 * Shows community entry models as table rows and opens a bundle page on a tap. A row item supplies
 * up to two models to its cell, the cell hands one to each of its two buttons, and a button
 * without a model hides itself. The same cell can be given another item later, so each assignment
 * sets both buttons again. The model's id decides both what a tap logs and which page it opens.
 */
#include "profile/QNSocialEnterPointItem.h"

#include "app/QNRoutes.h"
#include "kit/ImageHelper.h"
#include "kit/ImageViewWebImage.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/XAppearance.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"

// ---- model ----

const XFieldTable& QNSocialEnterPointButtonModel::fields() const {
    using M = QNSocialEnterPointButtonModel;
    // The table is built on the first call and shared by all models. The id is not in it because
    // it may arrive as text or as a number; updateWithDictionary reads it instead.
    static const XFieldTable& table =
        xextend(XObject::fields(), {xfield("name", &M::name), xfield("image", &M::image),
                                    xfield("description", &M::description), xfield("mainScore", &M::mainScore),
                                    xfield("numOfSub", &M::numOfSub), xfield("subscribe", &M::subscribe)});
    return table;
}

void QNSocialEnterPointButtonModel::updateWithDictionary(const nlohmann::json& dictionary) {
    const auto it = dictionary.is_object() ? dictionary.find("id") : dictionary.end();
    if (!dictionary.is_object() || it == dictionary.end()) return;
    // Text is taken as it is, 42 becomes "42" and 1.5 becomes "1.5". A value of another kind, such
    // as null or a list, leaves id unchanged.
    if (it->is_string())
        id = it->get<std::string>();
    else if (it->is_number_integer())
        id = std::to_string(it->get<int64_t>());
    else if (it->is_number())
        id = it->dump();
}

// ---- row item ----

std::shared_ptr<QNSocialEnterPointButtonModel> QNSocialEnterPointItem::buttonModel1() const {
    return buttonModels.empty() ? nullptr : buttonModels[0];
}
std::shared_ptr<QNSocialEnterPointButtonModel> QNSocialEnterPointItem::buttonModel2() const {
    // The last row of an odd number of buttons has no second model; the null returned here is what
    // makes the cell hide its right button.
    return buttonModels.size() < 2 ? nullptr : buttonModels[1];
}
const XTableCellClass& QNSocialEnterPointItem::cellClass() const { return xCellClass<QNSocialEnterPointCell>(); }

// ---- button ----

QNSocialEnterPointButton::QNSocialEnterPointButton() {
    setBackgroundImage(imageWithColor(ui::Color::white()));
    setBackgroundImage(imageWithColor(XColorWithHex(palette::kPageGrey)), ui::StateHighlighted);
    icon = std::make_shared<ui::ImageView>();
    title = std::make_shared<ui::Label>();
    title->setFont(XSystemFont(13));
    title->setTextColor(XColorWithHex(palette::kSectionText));
    title->setBackgroundColor(ui::Color::clear());
    addSubview(icon);
    addSubview(title);
    // The handler captures nothing and finds the button through the control it is passed, so it
    // adds no reference that could keep the button alive.
    addTarget(ui::TouchUpInside, [](ui::Control& c) { static_cast<QNSocialEnterPointButton&>(c).buttonAction(); });
}

void QNSocialEnterPointButton::setViewModel(std::shared_ptr<QNSocialEnterPointButtonModel> model) {
    model_ = std::move(model);
    setHidden(!model_);
    // The old icon and name stay in the subviews, unseen because the button is already hidden.
    if (!model_) return;
    x_setImageWithURL(icon, model_->image, ui::Image::imageNamed("social_enter_point_default"));
    title->setText(model_->name);
    setNeedsLayout();
}

void QNSocialEnterPointButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    const ui::Size s = bounds().size;
    // The icon is centred on the first quarter of the width: in a button 160 wide and 64 high its
    // frame starts at (20, 12).
    icon->setFrame(ui::Rect(s.width * 0.25 - 20, s.height / 2 - 20, 40, 40));
    // Measured against the room right of the middle, whatever it was before.
    const ui::Size t = title->sizeThatFits(ui::Size{1e6, s.height});
    // The title starts at the middle and stops at least 4 short of the right edge, so a button 160
    // wide gives it at most 76.
    title->setFrame(ui::Rect(s.width / 2, s.height / 2 - t.height / 2, std::min(t.width, s.width / 2 - 4), t.height));
}

std::string QNSocialEnterPointButton::pageForModel(const QNSocialEnterPointButtonModel& model) {
    return model.id.empty() ? std::string(kChannelsPage) : kChannelPage + model.id;
}

void QNSocialEnterPointButton::buttonAction() {
    // The method is public and can be called directly, also on a button that has no model.
    if (!model_) return;
    QNLogManager::logAttributes("CommunityEntry", {{"theme", model_->id.empty() ? std::string("more") : model_->id}});
    const std::string page = sys::joinPath(sys::Bundle::main().resourcePath(), pageForModel(*model_));
    openWithQuery(routes::kCommunityWeb, {{"URL", page}});
}

// ---- row cell ----

void QNSocialEnterPointCell::init() {
    XTableViewCell::init();
    selectionStyle = 0;
    // The grey shows as hairlines between and below the buttons.
    setCellBackgroundColor(XColorWithHex(palette::kSeparatorGrey));
    contentView()->setBackgroundColor(XColorWithHex(palette::kSeparatorGrey));
    btn1 = std::make_shared<QNSocialEnterPointButton>();
    btn2 = std::make_shared<QNSocialEnterPointButton>();
    contentView()->addSubview(btn1);
    contentView()->addSubview(btn2);
}

void QNSocialEnterPointCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    // A null item or one of another class makes row null, which clears both buttons instead of
    // leaving the previous row's models in them.
    auto row = std::dynamic_pointer_cast<QNSocialEnterPointItem>(item);
    btn1->setViewModel(row ? row->buttonModel1() : nullptr);
    btn2->setViewModel(row ? row->buttonModel2() : nullptr);
    setNeedsLayout();
}

void QNSocialEnterPointCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::Size s = contentView()->bounds().size;
    // The width of one screen pixel in layout units. The scale is held to at least 1, so the
    // division cannot be by zero.
    const ui::CGFloat pixel = 1 / std::max<ui::CGFloat>(1, ui::Screen::scale());
    const ui::CGFloat w = (s.width - pixel) / 2, h = std::max<ui::CGFloat>(0, s.height - pixel);
    btn1->setFrame(ui::Rect(0, 0, w, h));
    // The right button takes what is left, so it ends exactly at the row's edge. With a width of
    // 320 and a scale of 2, the left one spans 0 to 159.75 and the right one 160.25 to 320.
    btn2->setFrame(ui::Rect(w + pixel, 0, s.width - w - pixel, h));
}
