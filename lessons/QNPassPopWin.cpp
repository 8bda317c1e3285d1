/*
 * Builds a small card with a question, a size line and a no/yes pair of buttons, and passes the
 * answer to blocks set from outside. The card is created on the first call of view() and kept.
 * Each of the two question setters then fills the same labels through one placing routine, so the
 * labels must exist before a question is set.
 */
#include "lessons/QNPassPopWin.h"

#include <limits>

#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonPopoverParts.h"

namespace {
constexpr ui::CGFloat kPassPopWidth = 272, kPassPopHeight = 217;
// Leaves 8 points free on each side of the 272 wide card once the label is centred.
constexpr ui::CGFloat kCellularMeasureWidth = 256;
constexpr ui::CGFloat kUnbounded = std::numeric_limits<ui::CGFloat>::max();
}  // namespace

std::shared_ptr<ui::View> QNPassPopWin::view() {
    // Later calls return the same card, so the labels and buttons keep their text and targets.
    if (content_) return content_;
    content_ = lessonCard(ui::Rect(0, 0, kPassPopWidth, kPassPopHeight));

    // The pop-up holds the buttons and the buttons hold these handlers; a strong pointer here
    // would form a cycle and keep the pop-up alive.
    std::weak_ptr<QNPassPopWin> weak = std::static_pointer_cast<QNPassPopWin>(shared_from_this());
    cancelButton = lessonImageButton(ui::Rect(15, 150, 112, 40), "否", "pass-cancel", "pass-cancel-pressed");
    cancelButton->setTitleColor(ui::Color::white());
    cancelButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->triggerCancel();
    });
    okButton = lessonImageButton(ui::Rect(145, 150, 112, 40), "是", "pass-ok", "pass-ok-pressed");
    okButton->setTitleColor(ui::Color::white());
    okButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->triggerOk();
    });

    titleLabel = std::make_shared<ui::Label>(ui::Rect(0, 50, kPassPopWidth, 25));
    titleLabel->setNumberOfLines(0);
    titleLabel->setBackgroundColor(ui::Color::clear());
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    titleLabel->setFont(XSystemFont(20));
    titleLabel->setTextColor(XColorWithHex(palette::kBodyText));

    sizeLabel = std::make_shared<ui::Label>(ui::Rect(0, 80, kPassPopWidth, 20));
    sizeLabel->setBackgroundColor(ui::Color::clear());
    sizeLabel->setTextAlignment(ui::TextAlignment::Center);
    sizeLabel->setFont(XSystemFont(16));
    sizeLabel->setTextColor(XColorWithHex(palette::kSoftGreen));

    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{cancelButton, okButton, titleLabel, sizeLabel})
        content_->addSubview(v);
    return content_;
}

// The text has to be set before it is measured, and the label has to be resized before it is
// centred, because the new width moves the centre. The size line comes last: it hangs 5 points
// under the question, whatever height its lines needed.
void QNPassPopWin::placeQuestion(const std::string& question, ui::CGFloat measureWidth, const std::string& sizeText) {
    titleLabel->setText(question);
    setSize(*titleLabel, titleLabel->sizeThatFits(ui::Size{measureWidth, kUnbounded}));
    setCenterX(*titleLabel, kPassPopWidth / 2);
    sizeLabel->setText(sizeText);
    setTop(*sizeLabel, bottom(*titleLabel) + 5);
}

void QNPassPopWin::set3gWin(const std::string& sizeText) {
    placeQuestion("目前为非wifi网络，\n是否继续下载?", kCellularMeasureWidth, sizeText);
}

void QNPassPopWin::setWifiWin(const std::string& sizeText) {
    placeQuestion("目前为wifi网络,\n确认下载?", width(*titleLabel), sizeText);
}

void QNPassPopWin::triggerOk() {
    lessonPopoverAnswer(*this, "LockClassEnterBtn", okEvent);
}

void QNPassPopWin::triggerCancel() {
    lessonPopoverAnswer(*this, "LockClassQuitBtn", cancelEvent);
}
