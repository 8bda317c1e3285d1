#pragma once
// Short texts laid out as rounded tags flowing left to right and wrapping
// onto new lines. A tapped word in a tag is looked up, highlighted and handed
// to the owner. QNShareTagList is the same list in the share images' colours.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pronunciation/QNDictQueryLabel.h"
#include "pronunciation/QNDictWordsView.h"
#include "platform/ui/View.h"

class DWTagList : public ui::View {
public:
    static constexpr double kFontSize = 17;
    static constexpr double kMeasureHeight = 1500;
    static constexpr double kGap = 8;

    DWTagList() = default;
    explicit DWTagList(const ui::Rect& frame) : ui::View(frame) {}

    // Appearance; subclasses change it.
    virtual ui::Color textColor() const;
    virtual ui::Color borderColor() const;
    virtual double borderWidth() const { return 2; }
    virtual ui::Color labelBackgroundColor() const { return ui::Color::clear(); }

    void setTags(const std::vector<std::string>& tags);
    const std::vector<std::string>& textArray() const { return textArray_; }
    // Rebuilds every tag.
    void display();
    void clearQNAttributes();
    ui::Size fittedSize() const { return sizeFit_; }
    void sizeToFit();

    std::function<void(DWTagList&, const QNDictWords&)> showWords;

    // The tag labels, in order.
    std::vector<std::shared_ptr<QNDictQueryLabel>> tagLabels() const;

private:
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);

    std::vector<std::string> textArray_;
    ui::Size sizeFit_;
};

class QNShareTagList : public DWTagList {
public:
    using DWTagList::DWTagList;
    ui::Color textColor() const override;
    ui::Color borderColor() const override { return ui::Color::white(); }
    ui::Color labelBackgroundColor() const override { return ui::Color::white(); }
};
