/*
 * Lays texts out as bordered pills in rows and remembers the size they need. setTags stores the
 * texts and calls display, which measures each text, places it after the previous pill or on a new
 * row, and records the total in sizeFit_. sizeToFit only applies that recorded size, so it belongs
 * after setTags. Taps on the labels come back through didTapWord to the owner's showWords.
 */
#include "cards/DWTagList.h"

#include "kit/Palette.h"
#include "pronunciation/CardWordTap.h"

#include <cmath>

#include "kit/CardPanelGeometry.h"
#include "kit/ColorHelper.h"
#include "kit/XAppearance.h"
#include "platform/ui/TextLayout.h"

namespace {
constexpr double kPadWidth = 32, kPadHeight = 16;
constexpr const char* kGetWordEvent = "SentenceScreenGetword";
}  // namespace

ui::Color DWTagList::textColor() const { return ui::Color::black(); }
ui::Color DWTagList::borderColor() const { return colorWithHex(palette::kLineGrey); }
ui::Color QNShareTagList::textColor() const { return colorWithHex(palette::kBrandGreen); }

void DWTagList::setTags(const std::vector<std::string>& tags) {
    textArray_ = tags;
    sizeFit_ = {};
    display();
}

// The width is read once here, so the list needs its final width before this runs; a later change
// of width moves no tag until display is called again.
void DWTagList::display() {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    const double listWidth = frame().width();
    const ui::Font font = XSystemFont(kFontSize);
    float total = 0;  // summed in single precision
    // Each label's tap block holds the list weakly, because the list owns the labels and a strong
    // pointer would keep both alive. If no shared_ptr owns the list yet, the pointer is empty and
    // taps do nothing.
    std::weak_ptr<DWTagList> weak = std::static_pointer_cast<DWTagList>(weak_from_this().lock());
    ui::Rect previous;
    bool first = true;
    for (const auto& text : textArray_) {
        const auto lines = ui::layoutLines(text, font, listWidth, 0, ui::LineBreakMode::WordWrapping);
        const ui::Size measured = ui::sizeOfLines(lines, font);
        const double w = measured.width + kPadWidth, h = measured.height + kPadHeight;
        ui::Rect frame;
        if (first) {
            // The first pill starts one point down, which the extra 1 in sizeFit_ accounts for.
            frame = ui::Rect(0, 1, std::floor(w), std::floor(h));
            total = static_cast<float>(h);
            first = false;
        } else if (previous.maxX() + w + kGap > listWidth) {
            // A pill wraps when it and its gap pass the list's width: with a previous right edge
            // of 200 and a width of 100, 308 exceeds 300. Only a new row adds to the total height.
            frame = ui::Rect(0, previous.minY() + h + kGap, w, h);
            total += static_cast<float>(h + kGap);
        } else {
            frame = ui::Rect(previous.maxX() + kGap, previous.minY(), w, h);
        }
        previous = frame;

        auto container = std::make_shared<ui::View>(frame);
        container->setBackgroundColor(labelBackgroundColor());
        // Half the height as radius makes the ends full half circles.
        container->layer().cornerRadius = frame.height() / 2;
        container->setClipsToBounds(true);
        container->layer().borderColor = borderColor();
        container->layer().borderWidth = borderWidth();
        // The text's own height, centred in the pill (the label lays text
        // from its top).
        auto label = QNDictQueryLabel::create(
            ui::Rect(0, (frame.height() - measured.height) / 2, frame.width(), measured.height));
        label->setBackgroundColor(ui::Color::clear());
        label->setFont(font);
        label->setTextColor(textColor());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setPlainText(text);
        container->addSubview(label);
        addSubview(container);
        label->didTapWord = [weak](const std::optional<QNDictWords>& words, QNDictQueryLabel& l, std::size_t index) {
            if (auto self = weak.lock()) self->didTapWord(words, l, index);
        };
    }
    // Two rows of height 36 give 36 + 44 + 1 = 81, which is the bottom of the second row at y =
    // 45. An empty list still gets a height of 1.
    sizeFit_ = textArray_.empty() ? ui::Size{listWidth, 1} : ui::Size{listWidth, total + 1.0};
}

void DWTagList::didTapWord(const std::optional<QNDictWords>& found, QNDictQueryLabel& label, std::size_t index) {
    const auto& words = cardword::wordsOrNone(found);
    cardword::reportTappedWord(
        label, words, index, [&] { if (showWords) showWords(*this, words); }, kGetWordEvent,
        cardpanel::wordHighlightColor(), ui::Color::white());
}

std::vector<std::shared_ptr<QNDictQueryLabel>> DWTagList::tagLabels() const {
    // Walks the containers in the order display added them, so the labels match textArray_ index
    // for index.
    std::vector<std::shared_ptr<QNDictQueryLabel>> out;
    for (const auto& container : subviews())
        for (const auto& sub : container->subviews())
            if (auto l = std::dynamic_pointer_cast<QNDictQueryLabel>(sub)) out.push_back(l);
    return out;
}

void DWTagList::clearQNAttributes() {
    for (const auto& label : tagLabels()) label->clearQNAttributes();
}

void DWTagList::sizeToFit() { setFrame(ui::Rect(frame().origin, sizeFit_)); }
