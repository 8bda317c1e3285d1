#pragma once
// An attributed label of the app that paints background colours and red
// underlines under chosen ranges and reports every tap with the index of
// the character under the finger (kNotFound outside the text). It draws
// synchronously on the main thread and has no links of its own.
#include <functional>
#include <memory>

#include "kit/XLabel.h"

class QNAttributedLabel : public XLabel {
public:
    static constexpr const char* kQNBackgroundColorAttributeName = "QNBackgroundColorAttributeName";
    static constexpr const char* kQNUnderLineAttributeName = "QNUnderLineAttibuteName";

    static std::shared_ptr<QNAttributedLabel> create(const ui::Rect& frame = {});

    std::function<void(QNAttributedLabel&, std::size_t index)> didTapBlock;
    // The action of the label's tap recogniser (location in the label).
    void tapAction(ui::Point location);
    void clearQNAttributes() { clearXAttributes(); }

protected:
    explicit QNAttributedLabel(const ui::Rect& frame) : XLabel(frame) { drawsAsynchronously = false; }
    // A new label of the class made ready: it takes touches and reports its taps.
    template <class T>
    static std::shared_ptr<T> withTapRecognizer(std::shared_ptr<T> label) {
        label->addTapRecognizer();
        return label;
    }
    const char* backgroundAttributeName() const override { return kQNBackgroundColorAttributeName; }
    const char* underlineAttributeName() const override { return kQNUnderLineAttributeName; }
    const char* customDrawingAttributeName() const override { return nullptr; }
    double backgroundExtra(double pixel) const override { return pixel; }

private:
    void addTapRecognizer();
};
