#pragma once
// A vertical stack of word tiles, one per looked-up word, 5 points apart.
// Touches fall through it while it shows no words.
#include <memory>

#include "platform/ui/View.h"
#include "pronunciation/QNDictWord.h"

class QNDictWordsView : public ui::View {
public:
    static constexpr ui::CGFloat wordViewInset() { return 5; }

    static std::shared_ptr<QNDictWordsView> create(const ui::Rect& frame = {});

    const QNDictWords& words() const { return words_; }
    void setWords(const QNDictWords& words);

    void layoutSubviews() override;
    ui::Size sizeThatFits(const ui::Size& size) const override;

private:
    explicit QNDictWordsView(const ui::Rect& frame);
    QNDictWords words_;
};
