#pragma once
// The view of one card on the card screen. The screen drives it through the
// hooks below (became current, leave, record, verify, review) and asks it
// about itself (review button, source-text button, touch-through views);
// the neutral defaults suit a card that does none of it. The view talks
// back through QNCardDelegate, reached through its card.
//
// Card views are made by name: each view class registers a maker under the
// name its card models answer from viewClass().
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cards/QNCardBase.h"
#include "cards/QNCardDelegate.h"
#include "cards/QNCardRebackView.h"
#include "pronunciation/QNCardTipView.h"
#include "platform/ui/View.h"

class QNRecorderDelegate;

// Bits of the card screen's bottom bar.
enum : QNCardBottomStatus {
    QNCardBottomNext = 0x2,
    QNCardBottomRecord = 0x4,
    QNCardBottomRecording = 0x8,
    QNCardBottomRecordingLevel = 0x10,
    QNCardBottomRecordDisabled = 0x20,
    QNCardBottomVerify = 0x40,
    QNCardBottomVerifyDisabled = 0x80,
    QNCardBottomAnswerMode = 0x400,
    QNCardBottomAnswerModeDisabled = 0x2000,
};

class QNCardViewBase : public ui::View,
                       public QNCardRebackDelegate,
                       public QNCardTipDelegate {
public:
    using Maker = std::function<std::shared_ptr<QNCardViewBase>(const ui::Rect&, const std::shared_ptr<QNCardBase>&)>;

    // A base view (no hooks of its own) for the card.
    static std::shared_ptr<QNCardViewBase> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    // The view of the card's view class; a base view when no class of that
    // name is registered.
    static std::shared_ptr<QNCardViewBase> viewForCard(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    static void registerViewClass(const std::string& name, Maker maker);

    ~QNCardViewBase() override;

    const std::shared_ptr<QNCardBase>& card() const { return card_; }
    void setCard(std::shared_ptr<QNCardBase> card) { card_ = std::move(card); }
    bool hasTriggerPlayed() const { return hasTriggerPlayed_; }
    void setHasTriggerPlayed(bool played) { hasTriggerPlayed_ = played; }

    // The card screen: the card's delegate (the stored one is only kept).
    std::shared_ptr<QNCardDelegate> delegate() const;
    void setDelegate(std::weak_ptr<QNCardDelegate> delegate) { delegate_ = std::move(delegate); }
    // The card screen as the recorder's delegate (level bar).
    std::shared_ptr<QNRecorderDelegate> recorderDelegate() const;

    // ---- hooks ----
    // The view became the current card.
    virtual void triggerPlay() { hasTriggerPlayed_ = true; }
    // Verify button (action = the screen's bottom status) or answer mode.
    virtual void handleAction(uint64_t /*action*/, const nlohmann::json& /*info*/) {}
    // The card stops being shown or played.
    virtual void endPlay() {}
    // Just before endPlay when the screen is closed.
    virtual void willEndPlay() {}
    void tipDidShow(QNCardTipView& /*tipView*/) override {}
    void tipDidHide(QNCardTipView& /*tipView*/) override {}
    void rebackViewDidClickButtonType(QNCardRebackView& /*view*/, uint64_t /*type*/) override {}
    virtual bool shouldShowReback() const { return false; }
    virtual void record() {}
    virtual void stopRecord() {}
    virtual bool hasSourceTextButton() const { return false; }
    // Views that take touches through the screen's overlay.
    virtual std::vector<std::shared_ptr<ui::View>> hitViews() { return {}; }
    // Style of the review panel's audio strip.
    virtual uint64_t audioControlStatus() const { return QNRebackAudioStyleRepeat; }
    virtual std::string sourceAudioPath() const { return {}; }
    virtual std::string sourceText() const { return {}; }

    // A graded answer: the screen stores it under this view's tag.
    void updateScore(int64_t level);
    std::shared_ptr<QNCardViewBase> self() { return std::static_pointer_cast<QNCardViewBase>(shared_from_this()); }

protected:
    QNCardViewBase(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);

private:
    std::shared_ptr<QNCardBase> card_;
    bool hasTriggerPlayed_ = false;
    std::weak_ptr<QNCardDelegate> delegate_;
};
