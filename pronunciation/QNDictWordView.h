#pragma once
// One word tile: the word, its American phonetic transcription and its
// translations, with a sound button at the top right.
#include <memory>

#include "kit/XLabel.h"
#include "platform/ui/View.h"
#include "pronunciation/QNDictPhoneButton.h"
#include "pronunciation/QNDictWord.h"

class QNDictWordView : public ui::View {
public:
    static std::shared_ptr<QNDictWordView> create(const ui::Rect& frame = {});

    const QNDictWordPtr& word() const { return word_; }
    void setWord(const QNDictWordPtr& word);

    const std::shared_ptr<XLabel>& wordLabel() const { return wordLabel_; }
    const std::shared_ptr<XLabel>& phoneLabel() const { return phoneLabel_; }
    const std::shared_ptr<XLabel>& transLabel() const { return transLabel_; }
    const std::shared_ptr<QNDictPhoneButton>& phoneButton() const { return phoneButton_; }

    bool shouldShowPhoneButton() const { return true; }
    // The width left to the word and its phonetic line beside the button.
    ui::CGFloat wordWidth() const;

    void layoutSubviews() override;
    ui::Size sizeThatFits(const ui::Size& size) const override;

private:
    explicit QNDictWordView(const ui::Rect& frame) : ui::View(frame) {}
    void build();
    std::shared_ptr<XLabel> createCommonLabel();

    QNDictWordPtr word_;
    std::shared_ptr<XLabel> wordLabel_, phoneLabel_, transLabel_;
    std::shared_ptr<QNDictPhoneButton> phoneButton_;
};
