#pragma once
// The share image of one answered card: a header band with the app's icon,
// name and an "打开" button, a grey rounded panel with the learner's name
// and the lesson, the card's content drawn for its card type, the review
// text and tip on coloured bands, the grade badge overhanging the panel's
// top-right corner, and a slogan box at the bottom. The view lays itself
// out completely when made and ends at its final height; it is rendered,
// not shown.
//
// One subclass per card model draws that model's content; given a card of
// another model it adds nothing there.
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardBase.h"
#include "cards/QNScoreLevel.h"
#include "kit/XLabel.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class QNCardShareViewBase : public ui::View {
public:
    static constexpr double kImageWidth = 320;
    static constexpr const char* kAppName = "Sunfall";
    static constexpr const char* kSlogan = "口语飙升利器";
    static constexpr const char* kOpen = "打开";
    static constexpr const char* kFooter = "来Sunfall，和我一起飙升口语!";
    static constexpr const char* kTipHeading = "让你大涨知识的tips\n";

    // The share view of the card's model class, laid out at the width.
    static std::shared_ptr<QNCardShareViewBase> create(const std::shared_ptr<QNCardBase>& card, double width,
                                                       QNScoreLevel level);
    // The view's class name for the card's model ("QNCardShareViewBase" for
    // models without content of their own).
    static std::string shareViewClass(const QNCardBase& card);
    // The card's share picture: the view rendered at its own size at the
    // screen's scale.
    static std::shared_ptr<ui::Image> generateCardImage(const std::shared_ptr<QNCardBase>& card, QNScoreLevel level);

    const std::shared_ptr<QNCardBase>& card() const { return card_; }
    std::shared_ptr<ui::View> contentView;
    std::shared_ptr<ui::ImageView> gradeView;

    // Layout steps: each places its views from *y on (panel coordinates)
    // and leaves *y at the bottom of what it added.
    void generateHead(double* y);
    virtual void generateCardContent(double*) {}
    void generateProgressLabel(double* y);
    void appendTextField(const std::optional<ui::AttributedString>& text, double* y, const ui::Color& colour);

    std::string reback() const;
    virtual std::string tip() const { return {}; }
    std::optional<ui::AttributedString> attributedReback() const;
    std::optional<ui::AttributedString> attributedTip() const;
    static std::optional<ui::AttributedString> createCommonAttributedString(const std::string& text);

    virtual ~QNCardShareViewBase() = default;
    // Not laid out yet: create lays views out.
    QNCardShareViewBase(std::shared_ptr<QNCardBase> card, double width);

protected:
    // Builds everything; called once, by create.
    void build(QNScoreLevel level);
    double panelWidth() const;
    // The main screen's width: some distances scale with it.
    static double screenWidth();
    // A label in grey 127 on clear, any number of lines, in the font.
    static std::shared_ptr<XLabel> createCommonLabel(const ui::Font& font);
    // Sizes the label to its text within the width (unbounded height).
    static void fitToWidth(ui::Label& label, double width);

private:
    void buildHeaderAndFooter();
    std::shared_ptr<QNCardBase> card_;
};

class QNCardVoiceSelectionShareView : public QNCardShareViewBase {
public:
    using QNCardShareViewBase::QNCardShareViewBase;
    void generateCardContent(double* y) override;
};

class QNTalkTypeShareView : public QNCardShareViewBase {
public:
    using QNCardShareViewBase::QNCardShareViewBase;
    void generateCardContent(double* y) override;
};

class QNPicShareView : public QNCardShareViewBase {
public:
    using QNCardShareViewBase::QNCardShareViewBase;
    void generateCardContent(double* y) override;
};

class QNCardQuestionAnswerShareView : public QNCardShareViewBase {
public:
    using QNCardShareViewBase::QNCardShareViewBase;
    void generateCardContent(double* y) override;
};

class QNMakeSenShareView : public QNCardShareViewBase {
public:
    using QNCardShareViewBase::QNCardShareViewBase;
    void generateCardContent(double* y) override;
};

class QNSenFollowShareView : public QNCardShareViewBase {
public:
    using QNCardShareViewBase::QNCardShareViewBase;
    void generateCardContent(double* y) override;
    std::string tip() const override;
};
