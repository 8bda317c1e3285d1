#pragma once
// The green tip panel above the card screen's bottom bar: a tip text whose
// words can be tapped and looked up, with the looked-up words as tiles above
// it. It grows and shrinks upward from a fixed bottom edge, up to 240 points;
// taller content scrolls.
#include <memory>

#include "pronunciation/QNDictQueryLabel.h"
#include "pronunciation/QNDictWordsView.h"
#include "platform/ui/ScrollView.h"

class QNCardTipView;

class QNCardTipDelegate {
public:
    virtual ~QNCardTipDelegate() = default;
    virtual void tipDidShow(QNCardTipView& tipView) = 0;
    virtual void tipDidHide(QNCardTipView& tipView) = 0;
};

class QNCardTipView : public ui::ScrollView {
public:
    static constexpr double kMaxVisibleHeight = 240;
    static constexpr double kResizeDuration = 0.4;
    static constexpr double kFlipDuration = 0.8;
    static double labelsInset() { return 10; }

    static std::shared_ptr<QNCardTipView> create(const ui::Rect& frame);

    void setTip(const std::string& tip);
    void setWords(const QNDictWords& words);
    void addWords(const QNDictWords& words);

    double bottom() const { return bottom_; }
    void setBottom(double bottom);

    // Shows or hides the panel: with a flip when the state changes and the
    // panel is taller than 1 point; otherwise at once, telling the delegate
    // about hiding.
    void setHidden(bool hidden) override;

    std::shared_ptr<QNCardTipDelegate> tipDelegate() const { return tipDelegate_.lock(); }
    void setTipDelegate(std::weak_ptr<QNCardTipDelegate> d) { tipDelegate_ = std::move(d); }

    const std::shared_ptr<QNDictQueryLabel>& contentLabel() const { return contentLabel_; }
    const std::shared_ptr<QNDictWordsView>& wordsView() const { return wordsView_; }

    void layoutSubviews() override;

private:
    explicit QNCardTipView(const ui::Rect& frame);
    void resize();
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);
    bool hasWords() const { return !wordsView_->words().empty(); }
    bool hasText() const { return !contentLabel_->attributedText().string().empty(); }

    double bottom_;
    std::shared_ptr<QNDictQueryLabel> contentLabel_;
    std::shared_ptr<QNDictWordsView> wordsView_;
    std::weak_ptr<QNCardTipDelegate> tipDelegate_;
};
