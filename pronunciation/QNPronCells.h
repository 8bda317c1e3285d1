#pragma once
// The rows of a pronunciation mission: a basic row plays its model audio and
// moves on after its length; a text row does the same while a coloured band
// drains; a sentence row listens like a text row, then records the learner
// for as long, then waits for its grade with a blinking status light. One
// cell class draws a row both in the drill's card area, where the drill
// screen drives it, and in the list of all rows. The band's animation is the
// clock of a phase: removing it (a pause, a stop) takes the interrupted
// branch, which keeps the step so the phase runs again from its start.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/XLabel.h"
#include "kit/XTableViewCell.h"
#include "kit/XTableViewCellItem.h"
#include "platform/sys/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

// What a row asks of the drill screen. Every operation is optional. The
// screen is the list's table delegate already, so this stands apart from it.
class QNPronCardDelegate {
public:
    virtual ~QNPronCardDelegate() = default;
    virtual void nextCard() {}
    virtual void showRecorder() {}
    virtual void stopRecorder() {}
    virtual void endRecorder() {}
    virtual void playVoice(const std::optional<std::string>& voice) { (void)voice; }
    // "YES" when the stored grade of the row (index from 0) came from the
    // device's scorer, "NO" otherwise, nothing without a stored grade.
    virtual std::optional<std::string> getHistoryIsLocal(int row) { (void)row; return std::nullopt; }
};

class QNPronBasicCellItem : public XTableViewCellItem {
public:
    static constexpr double kRowHeight = 305;

    template <class T = QNPronBasicCellItem>
    static std::shared_ptr<T> initWithDictionary(nlohmann::json dictionary) {
        auto item = std::make_shared<T>();
        item->dictionary = std::move(dictionary);
        return item;
    }
    QNPronBasicCellItem& applyContent(std::string c, double l, std::optional<std::string> v);
    QNPronBasicCellItem& applyCur(int c, int t);

    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return kRowHeight; }

    nlohmann::json dictionary;
    std::string content;
    double length = 0;
    std::optional<std::string> voice;
    int cur = 0;
    int total = 0;
    std::optional<std::string> score;
    // What the row's last recording was told (not saved): the row's, so
    // whichever cell draws the row says it.
    std::optional<std::string> notice;
    std::weak_ptr<QNPronCardDelegate> delegate;
};

class QNPronTextCellItem : public QNPronBasicCellItem {
public:
    const XTableCellClass& cellClass() const override;
};

class QNPronSenCellItem : public QNPronBasicCellItem {
public:
    const XTableCellClass& cellClass() const override;
};

// Half the non-zero bytes of the UTF-16 form of the text, rounded up: an
// ASCII letter counts one half, most Chinese characters one.
int64_t QNPronTextMeasure(const std::string& text);
// The row font for a measure: 22 up to 20, 18 up to 120, 15 up to 170;
// nothing beyond (the label keeps its font).
std::optional<double> QNPronFontSize(int64_t measure);

class QNPronBasicCell : public XTableViewCell {
public:
    static constexpr const char* kBandAnimation = "band";
    static constexpr const char* kNextCall = "QNPronBasicCell.nextCard";
    enum Step { kListening = 0, kRecording = 1, kDone = 2 };

    using XTableViewCell::XTableViewCell;
    ~QNPronBasicCell() override;
    void init() override;
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void setFrame(const ui::Rect& f) override;
    void layoutSubviews() override;

    void triggerPlay();
    virtual void stopCard();
    virtual void finishCard() { stopCard(); }
    void resumeCard() { triggerPlay(); }
    void setStep(int step) { step_ = step; }
    int step() const { return step_; }

    virtual void showStatus() {}
    virtual void hideStatus() {}
    virtual void setStatusLabel(const std::string&) {}
    virtual void startBlink() {}
    virtual void endBlink() {}

    std::shared_ptr<XLabel> contentLabel;
    std::shared_ptr<ui::Label> curLabel, totalLabel;
    std::shared_ptr<ui::ImageView> curBgView;
    std::shared_ptr<ui::View> bgView;
    std::vector<ui::Color> colors;
    double length = 0;
    int cur = 0;
    std::optional<std::string> voice;
    std::weak_ptr<QNPronCardDelegate> cardDelegateRef;

protected:
    virtual void flowAnimation(double seconds);
    std::shared_ptr<QNPronCardDelegate> cardDelegate() const;
    // Runs the band from the content view's full bounds to nothing at its
    // bottom edge over the seconds; done hears whether it finished.
    void drainBand(double seconds, std::function<void(bool finished)> done);
    void fillBand();
    std::string nextCallKey() const;

    int step_ = 0;
};

class QNPronTextCell : public QNPronBasicCell {
public:
    using QNPronBasicCell::QNPronBasicCell;
    void stopCard() override;

protected:
    void flowAnimation(double seconds) override;
};

class QNPronSenCell : public QNPronTextCell {
public:
    static constexpr const char* kListenText = "听原音";
    static constexpr const char* kFollowText = "请跟读";
    static constexpr const char* kScoringText = "评分中";
    static constexpr const char* kExplanationFormat = "解释:";
    // Where a grade shows at a row's top right: a listed row's own badge
    // reaches past its edge into the list's margin, and the row's status
    // stops kGradeInset short of the grade's width from its edge.
    static constexpr double kGradeWidth = 72, kGradeHeight = 40, kGradeInset = 8, kGradeReach = 8;
    // What a grade's picture lies on.
    static constexpr const char* kGradeBackground = "bg_score";

    using QNPronTextCell::QNPronTextCell;
    ~QNPronSenCell() override;
    void init() override;
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;

    void stopCard() override;
    void finishCard() override;
    void showStatus() override;
    void hideStatus() override;
    void setStatusLabel(const std::string& text) override;
    void startBlink() override;
    void endBlink() override;
    void resetResult();

    std::shared_ptr<ui::View> statusBar;
    std::shared_ptr<ui::Label> statusLabel, descriptionWord;
    std::shared_ptr<ui::ImageView> resultView;
    std::shared_ptr<sys::Timer> timer;

protected:
    void flowAnimation(double seconds) override;

private:
    void record(double seconds);
};
