#include "lessons/QNLessonTableCellItem.h"

#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/ui/Screen.h"

std::shared_ptr<QNLessonTableCellItem> QNLessonTableCellItem::create(const nlohmann::json& row) {
    auto item = std::make_shared<QNLessonTableCellItem>();
    item->row = row;
    item->info.initWithDictionary(row);
    item->updateProgress();
    if (item->info.lockStatus != 0 && item->info.courseStatus.empty()) {
        auto action = ui::URLAction::actionWithURLPath("QN://missions");
        action->applyAnimated(true).applyQuery({{"LevelInfo", row}});
        item->action = action;
    }
    return item;
}

std::vector<std::shared_ptr<QNLessonTableCellItem>> QNLessonTableCellItem::arrayWithDictionaryArray(
    const std::vector<nlohmann::json>& rows) {
    std::vector<std::shared_ptr<QNLessonTableCellItem>> items;
    for (const auto& r : rows)
        if (r.is_object()) items.push_back(create(r));
    return items;
}

void QNLessonTableCellItem::updateProgress() {
    auto db = JWDataManager::sharedInstance();
    const auto progress = db ? db->getLevelProgress(info.id) : std::nullopt;
    info.total = progress ? progress->value("total", int64_t(0)) : 0;
    info.finished = progress ? progress->value("finished", int64_t(0)) : 0;
}

const XTableCellClass& QNLessonTableCellItem::cellClass() const { return xCellClass<QNLessonTableCellView>(); }

QNRingTheme QNLessonTableCellView::progressTheme() {
    QNRingTheme t;
    t.completedColor = XColorWithRGB(143, 215, 77);
    t.incompletedColor = XColorWithGray(234);
    t.thickness = 12;
    return t;
}

QNRingTheme QNLessonTableCellView::progressThemeForShoot() {
    QNRingTheme t = progressTheme();
    t.incompletedColor = ui::Color::rgba(2.0 / 3, 2.0 / 3, 2.0 / 3);
    return t;
}

QNLessonTableCellView::QNLessonTableCellView(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    backgroundView = std::make_shared<ui::ImageView>(imageWithColor(ui::Color::white()));
    selectedBackgroundView = std::make_shared<ui::ImageView>(imageWithColor(XColorWithGray(242)));
    auto label = labelWithFontSizeColor<ui::Label>;
    titleLabel = label(20, ui::Color::black());
    descLabel = label(13, XColorWithGray(164));
    difficultLabel = label(12, XColorWithGray(170));
    difficultIconView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("icon_difficult"));
    imageView = std::make_shared<ui::ImageView>();
    progressView = std::make_shared<QNRingProgressView>(ui::Rect(0, 0, 64, 64));
    progressView->theme = progressTheme();
    progressView->layer().cornerRadius = 32;
    progressView->setBackgroundColor(progressView->theme.incompletedColor);
    separator = std::make_shared<ui::View>();
    separator->setBackgroundColor(XColorWithGray(233));
    for (auto& v : std::initializer_list<std::shared_ptr<ui::View>>{titleLabel, descLabel, difficultIconView,
                                                                    difficultLabel, imageView, progressView, separator})
        contentView()->addSubview(v);
}

void QNLessonTableCellView::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto level = std::dynamic_pointer_cast<QNLessonTableCellItem>(item);
    if (!level) return;
    const auto& i = level->info;
    titleLabel->setText(i.titleChs);
    difficultLabel->setText(i.courseCategory);
    if (!i.courseStatus.empty()) {
        descLabel->setText(i.courseStatus + "上线");
        imageView->setImage(ui::Image::imageNamed("CatagoryIcon/no_online"));
    } else if (i.lockStatus != 0) {
        descLabel->setText(i.des);
        imageView->setImage(nullptr);
    } else {
        std::string hint;
        const auto colon = i.dependOn.find(':');
        if (colon != std::string::npos)
            hint = "需要学完" + i.dependOn.substr(i.dependOn.rfind(':') + 1) + "个" + i.dependOn.substr(0, colon);
        descLabel->setText(hint);
        imageView->setImage(ui::Image::imageNamed("category_lock"));
    }
    progressView->progressCounter = i.finished;
    progressView->progressTotal = i.total;
    setNeedsLayout();
}

void QNLessonTableCellView::prepareForExtensionShoot() {
    titleLabel->setTextColor(ui::Color::white());
    descLabel->setTextColor(ui::Color::white());
    progressView->theme = progressThemeForShoot();
    progressView->setBackgroundColor(progressView->theme.incompletedColor);
}

void QNLessonTableCellView::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    if (backgroundView) backgroundView->setFrame(ui::Rect(0, 0, b.size.width, b.size.height));
    if (selectedBackgroundView) selectedBackgroundView->setFrame(ui::Rect(0, 0, b.size.width, b.size.height));
    const ui::CGFloat w = contentView()->frame().size.width, h = contentView()->frame().size.height;
    const ui::CGFloat pixel = 1.0 / ui::Screen::scale();
    separator->setFrame(ui::Rect(0, h - pixel, w, pixel));
    setRight(*progressView, w - 15);
    setCenterY(*progressView, h / 2);
    imageView->sizeToFit();
    setCenterX(*imageView, centerX(*progressView));
    setCenterY(*imageView, centerY(*progressView));
    x_sizeToFit(*titleLabel);
    setLeft(*titleLabel, 15);
    setCenterY(*titleLabel, 37);
    x_sizeToFit(*descLabel);
    setLeft(*descLabel, left(*titleLabel));
    setCenterY(*descLabel, bottom(*titleLabel) + 10);
    x_sizeToFit(*difficultLabel);
    difficultIconView->sizeToFit();
    setCenterY(*difficultLabel, h - 19);
    setLeft(*difficultIconView, left(*descLabel));
    setBottom(*difficultIconView, bottom(*difficultLabel) - 1);
    setLeft(*difficultLabel, right(*difficultIconView));
}
