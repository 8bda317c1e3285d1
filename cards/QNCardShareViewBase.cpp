/*
 * Builds a tall picture of a card for sharing. create picks a view class from the card's type and
 * calls build, which stacks sections in contentView: a head line, the content of that card type, a
 * band with the evaluation and a band with the tip. Each step receives a running y by pointer,
 * places its views below it and moves it to its own lower end; the last y becomes the panel's
 * height. Header and footer follow, since they need the final size. generateCardImage lays the
 * result out and renders it.
 */
#include "cards/QNCardShareViewBase.h"

#include <algorithm>

#include "cards/DWTagList.h"
#include "cards/QNCardCHOS.h"
#include "cards/QNCardMakeSentence.h"
#include "cards/QNCardQuestionAnswer.h"
#include "cards/QNCardREPE.h"
#include "cards/QNCardTalk.h"
#include "cards/QNCardVoiceSelection.h"
#include "cards/QNDialogueView.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextUnits.h"

namespace {


// The view takes the picture's natural size even when the picture is stretchable, so callers that
// want another size set the frame afterwards. A missing picture leaves the frame unset.
std::shared_ptr<ui::ImageView> shareImageView(const std::string& name, bool stretched = false) {
    auto image = ui::Image::imageNamed(name);
    auto view = std::make_shared<ui::ImageView>(stretched && image ? stretchableImageByCenter(*image) : image);
    if (image) view->setFrame(ui::Rect(0, 0, image->size().width, image->size().height));
    return view;
}

std::shared_ptr<XLabel> shareLabel(const ui::Font& font, const ui::Color& colour, const std::string& text) {
    auto label = XLabel::create();
    // Rendered at once into the picture: no drawing left for later.
    label->drawsAsynchronously = false;
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(font);
    label->setTextColor(colour);
    label->setText(text);
    return label;
}

// Sized to its whole text on one line.
// The kit's label draws its bitmap when told, at the size it has then.
void redrawShareLabel(ui::Label& label) {
    // Needed after a change of size, or the label would keep the bitmap drawn for the earlier one.
    // Labels of other classes are left alone.
    if (auto* x = dynamic_cast<XLabel*>(&label)) x->setNeedsDisplay();
}

// Sized to its whole text on one line.
void fitShareLabelToText(ui::Label& label) {
    const auto size = label.sizeThatFits(ui::Size{1e6, 1e6});
    // A point of slack: the measured width can fall short of the last glyph.
    setSize(label, ui::Size{size.width + 1, size.height});
    redrawShareLabel(label);
}

ui::Attributes shareTextAttributes(const ui::Font& font, const ui::Color& colour) {
    return {{ui::kFontAttributeName, font}, {ui::kForegroundColorAttributeName, colour}};
}

// A part may hold any JSON value: a string gives its text without quotes, null gives the empty
// text, and a number such as 3 is written out as "3".
std::string sharePartText(const nlohmann::json& part) {
    return part.is_string() ? part.get<std::string>() : (part.is_null() ? std::string() : part.dump());
}

}  // namespace

// ---------------------------------------------------------------- making

std::shared_ptr<QNCardShareViewBase> QNCardShareViewBase::create(const std::shared_ptr<QNCardBase>& card, double width,
                                                                 QNScoreLevel level) {
    // The names returned by shareViewClass are matched here, so a new card type needs an entry in
    // both chains; a name without a branch gets the plain base view.
    std::shared_ptr<QNCardShareViewBase> view;
    const std::string cls = card ? shareViewClass(*card) : std::string("QNCardShareViewBase");
    if (cls == "QNCardVoiceSelectionShareView")
        view.reset(new QNCardVoiceSelectionShareView(card, width));
    else if (cls == "QNTalkTypeShareView")
        view.reset(new QNTalkTypeShareView(card, width));
    else if (cls == "QNPicShareView")
        view.reset(new QNPicShareView(card, width));
    else if (cls == "QNCardQuestionAnswerShareView")
        view.reset(new QNCardQuestionAnswerShareView(card, width));
    else if (cls == "QNMakeSenShareView")
        view.reset(new QNMakeSenShareView(card, width));
    else if (cls == "QNSenFollowShareView")
        view.reset(new QNSenFollowShareView(card, width));
    else
        view = std::make_shared<QNCardShareViewBase>(card, width);
    // Runs after construction because build calls steps that the subclasses override; called from
    // the base constructor, they would resolve to the base class's own versions.
    view->build(level);
    return view;
}

// The casts are tried in order and the first match wins, so a card class derived from another one
// in this list has to be tested before it.
std::string QNCardShareViewBase::shareViewClass(const QNCardBase& card) {
    if (dynamic_cast<const QNCardVoiceSelection*>(&card)) return "QNCardVoiceSelectionShareView";
    if (dynamic_cast<const QNCardTalk*>(&card)) return "QNTalkTypeShareView";
    if (dynamic_cast<const QNCardCHOS*>(&card)) return "QNPicShareView";
    if (dynamic_cast<const QNCardQuestionAnswer*>(&card)) return "QNCardQuestionAnswerShareView";
    if (dynamic_cast<const QNCardMakeSentence*>(&card)) return "QNMakeSenShareView";
    if (dynamic_cast<const QNCardREPE*>(&card)) return "QNSenFollowShareView";
    return "QNCardShareViewBase";
}

std::shared_ptr<ui::Image> QNCardShareViewBase::generateCardImage(const std::shared_ptr<QNCardBase>& card,
                                                                  QNScoreLevel level) {
    auto view = create(card, kImageWidth, level);
    // The view is rendered as soon as it is built, so pending layout has to be carried out now.
    view->layoutIfNeeded();
    return ui::renderView(*view, ui::Screen::scale());
}

QNCardShareViewBase::QNCardShareViewBase(std::shared_ptr<QNCardBase> card, double width)
    : ui::View(ui::Rect(0, 0, width, 0)), card_(std::move(card)) {}

// Leaves 27 points on either side of the panel: a view 375 wide gives 321. The left margin is the
// x of contentView in build, so the two numbers change together.
double QNCardShareViewBase::panelWidth() const { return width(*this) - 54; }

// Several card types scale their sizes as parts of 750 of this width: on a screen 375 wide, S * 50
// / 750 is 25. It is the device's width, not the width of the picture.
double QNCardShareViewBase::screenWidth() { return ui::Screen::bounds().size.width; }

std::shared_ptr<XLabel> QNCardShareViewBase::createCommonLabel(const ui::Font& font) {
    auto label = shareLabel(font, XColorWithHex(palette::kShareText), "");
    label->setNumberOfLines(0);
    label->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    return label;
}

// Wraps the text at w, then shrinks the frame to what the text uses: with a limit of 281, a text
// 120 wide gets a label 120 wide. The origin is kept, so it may be set beforehand, and the label
// is redrawn at its new size.
void QNCardShareViewBase::fitToWidth(ui::Label& label, double w) {
    const auto size = label.sizeThatFits(ui::Size{w, 1e6});
    label.setFrame(ui::Rect(label.frame().origin.x, label.frame().origin.y, std::min(w, size.width), size.height));
    redrawShareLabel(label);
}

void QNCardShareViewBase::build(QNScoreLevel level) {
    setBackgroundColor(ui::Color::white());
    // Starts with height 0. As the panel clips its children, nothing in it would show without the
    // height set near the end of this method.
    contentView = std::make_shared<ui::View>(ui::Rect(27, 100, panelWidth(), 0));
    contentView->setClipsToBounds(true);
    contentView->setBackgroundColor(XColorWithGray(241));
    contentView->layer().cornerRadius = 20;
    addSubview(contentView);
    // Counts from the top of contentView, not from the top of the whole view.
    double y = 0;
    generateHead(&y);
    generateCardContent(&y);
    appendTextField(attributedReback(), &y, XColorWithHex(palette::kCommentBlue));
    appendTextField(attributedTip(), &y, XColorWithHex(palette::kKeywordGreen));
    // Added to the outer view and not to contentView, because it reaches 3 points past the panel's
    // right edge and would be clipped there.
    gradeView = shareImageView("share_score_" + QNScoreLevelLetter(level));
    setTop(*gradeView, top(*contentView) + 6);
    setRight(*gradeView, right(*contentView) + 3);
    addSubview(gradeView);
    setHeight(*contentView, y);
    // Has to come before the footer is built, which is placed from this height. A panel 400 high
    // runs from 100 to 500, so the whole view becomes 592 high and the footer covers 518 to 563.
    setHeight(*this, bottom(*contentView) + 92);
    buildHeaderAndFooter();
}

void QNCardShareViewBase::buildHeaderAndFooter() {
    const double W = width(*this), H = height(*this);
    auto band = std::make_shared<ui::View>(ui::Rect(0, 0, W, 71));
    band->setBackgroundColor(XColorWithHex(palette::kTableGrey));
    // Goes to the back, beneath the panel and the grade picture that were added before it.
    insertSubviewAt(band, 0);
    auto icon = std::make_shared<ui::ImageView>(ui::Image::imageNamed("appicon_about"));
    icon->setFrame(ui::Rect(24, 12, 48, 48));
    band->addSubview(icon);
    auto name = shareLabel(XSystemFont(19), ui::Color::black(), kAppName);
    fitShareLabelToText(*name);
    setOrigin(*name, {80, 18});
    band->addSubview(name);
    auto slogan = shareLabel(XSystemFont(11), XColorWithHex(palette::kShareText), kSlogan);
    fitShareLabelToText(*slogan);
    // Hangs 2 points below the app name whatever height that took: a name 23 high puts the slogan
    // at 18 + 23 + 2 = 43. The name must therefore be fitted first.
    setOrigin(*slogan, {80, 18 + height(*name) + 2});
    band->addSubview(slogan);
    // The box is 69 wide and starts 94 from the right edge, which leaves a margin of 25. Its label
    // is centred in the box's own coordinates, hence the halves of 69 and 27.
    auto openBox = std::make_shared<ui::View>(ui::Rect(W - 94, 22, 69, 27));
    openBox->layer().cornerRadius = 2;
    openBox->layer().borderWidth = 1;
    openBox->layer().borderColor = XColorWithHex(0x5EBF00);
    band->addSubview(openBox);
    auto open = shareLabel(XSystemFont(16), XColorWithHex(0x5EBF00), kOpen);
    fitShareLabelToText(*open);
    open->setCenter({69 / 2.0, 27 / 2.0});
    openBox->addSubview(open);

    auto footer = std::make_shared<ui::View>(ui::Rect(33, H - 74, W - 66, 45));
    footer->layer().cornerRadius = 2;
    footer->layer().borderWidth = 1;
    footer->layer().borderColor = XColorWithHex(palette::kBrandGreen);
    addSubview(footer);
    auto text = shareLabel(XSystemFont(14), XColorWithHex(palette::kBrandGreen), kFooter);
    fitShareLabelToText(*text);
    text->setCenter({(W - 66) / 2, 45 / 2.0});
    footer->addSubview(text);
}

// ---------------------------------------------------------------- shared steps

void QNCardShareViewBase::generateHead(double* y) {
    // A missing user name or lesson name counts as empty, so the line still shows its "@".
    const std::string user = sys::UserDefaults::standard().stringForKey("username").value_or("");
    const std::string text = user + "@" + card_->lessonName().value_or("");
    ui::AttributedString attributed(text, shareTextAttributes(XSystemFont(13), XColorWithHex(palette::kShareText)));
    // The whole line is grey at first and the user name is then recoloured. Its length is taken
    // with ui::textLength and not from the string's size, which counts bytes: two Chinese
    // characters take six bytes in UTF-8, and the green would run on into the lesson name.
    attributed.addAttribute(ui::kForegroundColorAttributeName, XColorWithHex(palette::kBrandGreen),
                            ui::TextRange{0, ui::textLength(user)});
    auto label = shareLabel(XSystemFont(13), XColorWithHex(palette::kShareText), "");
    label->setAttributedText(attributed);
    fitShareLabelToText(*label);
    setOrigin(*label, {20, *y + 18});
    contentView->addSubview(label);
    *y = bottom(*label);
}

// Adds a right-aligned line naming the level, the mission and the card. A level called "A", index
// 3 and card id "7" give "———A第3关/第7题". Missing names and ids leave their places empty.
void QNCardShareViewBase::generateProgressLabel(double* y) {
    const std::string lid = card_->lid.value_or("");
    const int64_t index = JWDataManager::sharedInstance()->getIndexOfMission(lid);
    const std::string text = "———" + card_->levelName().value_or("") + "第" + std::to_string(index) + "关/第" +
                             card_->id.value_or("") + "题";
    auto label = shareLabel(XSystemFont(11), XColorWithHex(palette::kShareText), text);
    fitShareLabelToText(*label);
    setTop(*label, *y);
    // The right edge is set after fitting, because the position depends on the label's final
    // width. It ends 20 points inside the panel.
    setRight(*label, panelWidth() - 20);
    contentView->addSubview(label);
    *y = bottom(*label);
}

void QNCardShareViewBase::appendTextField(const std::optional<ui::AttributedString>& text, double* y,
                                          const ui::Color& colour) {
    // Returns without moving y, so an absent text leaves no empty band or gap.
    if (!text || text->string().empty()) return;
    const double P = panelWidth();
    auto label = shareLabel(XSystemFont(14), ui::Color::white(), "");
    label->setNumberOfLines(0);
    label->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    label->setAttributedText(*text);
    fitToWidth(*label, P - 40);
    // The band spans the panel and is 48 higher than its label, 24 above and 24 below: a text 34
    // high makes a band of 82.
    auto band = std::make_shared<ui::View>(ui::Rect(0, *y, P, height(*label) + 48));
    band->setBackgroundColor(colour);
    setOrigin(*label, {20, 24});
    band->addSubview(label);
    contentView->addSubview(band);
    *y = bottom(*band);
}

std::string QNCardShareViewBase::reback() const { return card_->evaluation.value_or(""); }

std::optional<ui::AttributedString> QNCardShareViewBase::createCommonAttributedString(const std::string& text) {
    // An absent result tells appendTextField to add no band.
    if (text.empty()) return std::nullopt;
    return ui::AttributedString(text, shareTextAttributes(XSystemFont(14), ui::Color::white()));
}

std::optional<ui::AttributedString> QNCardShareViewBase::attributedReback() const {
    return createCommonAttributedString(reback());
}

std::optional<ui::AttributedString> QNCardShareViewBase::attributedTip() const {
    const std::string t = tip();
    // Checked before the heading is put in front, since a heading on its own is not empty and
    // would get a band without a tip.
    if (t.empty()) return std::nullopt;
    const std::string heading = kTipHeading;
    ui::AttributedString attributed(heading + t, shareTextAttributes(XSystemFont(14), ui::Color::white()));
    // The heading is raised from 14 to 17 points; the range stops where the tip begins.
    attributed.addAttribute(ui::kFontAttributeName, XSystemFont(17), ui::TextRange{0, ui::textLength(heading)});
    return attributed;
}

// ---------------------------------------------------------------- card types

void QNCardVoiceSelectionShareView::generateCardContent(double* y) {
    auto c = std::dynamic_pointer_cast<QNCardVoiceSelection>(card());
    // A card of another type adds nothing and leaves y alone, and build goes on with the shared
    // bands. The contents of the other card types open with the same guard.
    if (!c) return;
    const double W = width(*this), P = panelWidth(), S = screenWidth();
    auto icon = shareImageView("icon_voice0", true);
    icon->setFrame(ui::Rect(15, *y + 15, 40, 40));
    contentView->addSubview(icon);
    auto question = createCommonLabel(XSystemFont(12));
    question->setText(c->question.value_or(""));
    setOrigin(*question, {right(*icon) + 15, *y + 20});
    // The text keeps 15 points from the icon and 20 from the panel's edge: the icon ends at 55, so
    // a panel 321 wide leaves 321 - 20 - 55 - 15 = 231.
    fitToWidth(*question, P - 20 - right(*icon) - 15);
    contentView->addSubview(question);
    *y = bottom(*icon) + S * 12 / 750;
    // The right option's number from 1, read as the card view reads it.
    const int64_t answer = c->answer ? sys::looseIntegerValue(*c->answer).value_or(0) : 0;
    const size_t count = c->options ? c->options->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        // The loop counts from 0 and the answer from 1, so answer 2 marks the option at i = 1. A
        // missing or unreadable answer has become 0 and marks none.
        const bool right = answer == int64_t(i + 1);
        auto bar = shareImageView(right ? "form_green_share" : "form_gray_share", true);
        // The width depends on both the view and the screen: a view 750 wide on a screen 375 wide
        // gives 570 / 750 * 375 = 285. The height is fixed at 30, which is why the letter and the
        // wave are centred at 15.
        bar->setFrame(ui::Rect(60, *y, (W - 180) / 750 * S, 30));
        contentView->addSubview(bar);
        auto ticket = shareImageView(right ? "icon_ticket_green" : "icon_ticket_gray");
        ticket->setFrame(ui::Rect(0, 0, S * 50 / 750, S * 50 / 750));
        setRight(*ticket, P - 35);
        setCenterY(*ticket, centerY(*bar));
        contentView->addSubview(ticket);
        // Picture names are built from the option's letter: the first option uses "a_white_share"
        // when it is the right one, otherwise "a_green_share".
        const char letter = char('a' + i);
        auto letterView = shareImageView(std::string(1, letter) + (right ? "_white_share" : "_green_share"));
        setLeft(*letterView, S * 20 / 750);
        setCenterY(*letterView, 15);
        bar->addSubview(letterView);
        auto wave = shareImageView(right ? "icon_wave_white0" : "icon_wave_gray0");
        setLeft(*wave, S * 60 / 750);
        setCenterY(*wave, 15);
        bar->addSubview(wave);
        *y += S * 72 / 750;
    }
    *y += S * 24 / 750;
    generateProgressLabel(y);
    *y += 15;
}

void QNTalkTypeShareView::generateCardContent(double* y) {
    auto c = std::dynamic_pointer_cast<QNCardTalk>(card());
    if (!c) return;
    const double P = panelWidth();
    auto first = c->talkAtIndex(0), second = c->talkAtIndex(1);
    // When the mentor has the first line, both bubbles are made with empty text and the speaker
    // follows from the position: teacher first, learner second.
    const bool mentor = first && first->role.value_or("") == "mentor";
    auto bubble = [&](const std::shared_ptr<QNTalkItem>& item, unsigned head, unsigned mentorActor) {
        // A missing line carries voice, with the teacher's head.
        const std::string text = mentor || !item ? std::string() : item->text.value_or("");
        // Outside the mentor case the speaker comes from the line's own role: "me" gives the
        // learner, while another role, or none, gives the teacher.
        unsigned actor = QNDialogueView::ActorTeacher;
        if (mentor) actor = mentorActor;
        else if (item && item->role.value_or("") == "me") actor = QNDialogueView::ActorLearner;
        auto view = QNDialogueView::create(text, head, actor, P - 40);
        view->show(false);
        contentView->addSubview(view);
        return view;
    };
    auto one = bubble(first, QNDialogueView::HeadLeft, QNDialogueView::ActorTeacher);
    setOrigin(*one, {20, *y + 20});
    *y = bottom(*one);
    auto two = bubble(second, QNDialogueView::HeadRight, QNDialogueView::ActorLearner);
    setOrigin(*two, {20, *y + 19});
    *y = bottom(*two) + 10;
    generateProgressLabel(y);
    *y += 15;
}

void QNPicShareView::generateCardContent(double* y) {
    auto c = std::dynamic_pointer_cast<QNCardCHOS>(card());
    if (!c) return;
    const double P = panelWidth();
    auto icon = shareImageView("voice_icon_share");
    setOrigin(*icon, {20, *y + 20});
    contentView->addSubview(icon);
    auto question = createCommonLabel(XSystemFont(12));
    question->setText(c->question.value_or(""));
    setOrigin(*question, {right(*icon) + 15, *y + 20});
    fitToWidth(*question, P - 20 - right(*icon) - 15);
    contentView->addSubview(question);
    *y = bottom(*question) + 15;
    generateProgressLabel(y);
    // Centred in the panel: a width of 321 puts the left edge at 60.5.
    auto frame = std::make_shared<ui::View>(ui::Rect((P - 200) / 2, *y + 18, 200, 85));
    frame->setBackgroundColor(XColorWithHex(palette::kKeywordGreen));
    contentView->addSubview(frame);
    // The margin of 3.5 fills the frame's height exactly, 3.5 + 78 + 3.5 = 85, and leaves room on
    // the right for the tick.
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(3.5, 3.5, 114, 78));
    const int answer = c->answer;
    // The answer counts from 1. The test for a positive value comes before the subtraction, as 0
    // would otherwise turn into a huge size_t. Without an option the picture stays empty, but the
    // frame and the tick are still drawn.
    if (auto option = answer > 0 ? c->optionAtIndex(size_t(answer - 1)) : nullptr) {
        std::string name = option->image.value_or("");
        // Cuts the stored path down to its bare name: "img/cat.png" becomes "cat.png", then "cat",
        // and is looked up as "cat.jpg". A name without a slash or a dot passes through whole,
        // because npos as a length makes substr keep everything.
        name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
        name = name.substr(0, name.find_last_of('.'));
        const std::string path = c->imagePath(name + ".jpg");
        if (!path.empty()) picture->setImage(ui::Image::imageWithContentsOfFile(path));
    }
    frame->addSubview(picture);
    auto tick = shareImageView("card_share_right");
    // Centred in the space right of the picture, which ends at 117.5: 117.5 + 82.5 / 2 = 158.75.
    tick->setCenter({right(*picture) + (200 - right(*picture)) / 2, 85 / 2.0});
    frame->addSubview(tick);
    *y = bottom(*frame) + 24;
}

void QNCardQuestionAnswerShareView::generateCardContent(double* y) {
    auto c = std::dynamic_pointer_cast<QNCardQuestionAnswer>(card());
    if (!c) return;
    const double P = panelWidth(), S = screenWidth();
    auto master = shareImageView("master", true);
    setOrigin(*master, {S * 50 / 750, *y + 10});
    contentView->addSubview(master);
    auto voice = shareImageView("form_grayline", true);
    voice->setFrame(ui::Rect(right(*master) + S * 18 / 750, 0, S * 250 / 750, S * 80 / 750));
    // The bubble gets its height first and is then aligned by its bottom, 3 points above the
    // bottom of the master picture, so the y of 0 in its frame does not last.
    setBottom(*voice, bottom(*master) - 3);
    auto wave = shareImageView("voice0", true);
    wave->setFrame(ui::Rect(0, 0, S * 40 / 750, S * 40 / 750));
    wave->setCenter({width(*voice) / 2, height(*voice) / 2});
    voice->addSubview(wave);
    contentView->addSubview(voice);
    *y = bottom(*master) + S * 50 / 750;
    auto instruction = createCommonLabel(XSystemFont(12));
    instruction->setText("用下列词组造句，回答大师的问题");
    setOrigin(*instruction, {S * 50 / 750, *y});
    fitToWidth(*instruction, P - S * 50 / 750);
    contentView->addSubview(instruction);
    *y = bottom(*instruction) + S * 18 / 750;
    // The tiles keep the order of the card's parts; null parts are skipped, and a card without
    // parts gives an empty list.
    std::vector<std::string> tags;
    if (c->parts)
        for (const auto& part : *c->parts)
            if (part) tags.push_back(sharePartText(part->part));
    // Created with height 0. The tags must be set before sizeToFit, and sizeToFit must run before
    // y is taken from the list's bottom.
    auto list = std::make_shared<QNShareTagList>(ui::Rect(20, *y + 20, P - 40, 0));
    list->setTags(tags);
    list->sizeToFit();
    contentView->addSubview(list);
    *y = bottom(*list) + S * 60 / 750;
    generateProgressLabel(y);
    *y += 15;
}

void QNMakeSenShareView::generateCardContent(double* y) {
    auto c = std::dynamic_pointer_cast<QNCardMakeSentence>(card());
    if (!c) return;
    const double P = panelWidth();
    const std::string prefix = "题目：";
    const std::string question = c->question.value_or("");
    ui::AttributedString text(prefix + question,
                              shareTextAttributes(XSystemFont(11), XColorWithHex(palette::kShareText)));
    // Starts after the prefix, so the prefix stays small and grey while the question itself
    // becomes larger and green.
    const ui::TextRange range{ui::textLength(prefix), ui::textLength(question)};
    text.addAttribute(ui::kFontAttributeName, XSystemFont(17), range);
    text.addAttribute(ui::kForegroundColorAttributeName, XColorWithHex(palette::kBrandGreenVariant), range);
    auto label = createCommonLabel(XSystemFont(11));
    label->setAttributedText(text);
    setOrigin(*label, {20, *y + 20});
    fitToWidth(*label, P - 40);
    contentView->addSubview(label);
    *y = bottom(*label);
    std::vector<std::string> tags;
    // The test of parts sits in the loop's condition, so a card without parts is never indexed. A
    // part without text still gets a tag, with the empty text.
    for (size_t i = 0; c->parts && i < c->parts->size(); ++i)
        if (auto part = c->partAtIndex(i)) tags.push_back(part->part.value_or(""));
    auto list = std::make_shared<QNShareTagList>(ui::Rect(20, *y + 20, P - 40, 0));
    list->setTags(tags);
    list->sizeToFit();
    contentView->addSubview(list);
    *y = bottom(*list);
    auto answer = createCommonLabel(XSystemFont(11));
    // The heading stays even when the card has no answer.
    answer->setText("答案：" + c->answer.value_or(""));
    setOrigin(*answer, {20, *y + 15});
    fitToWidth(*answer, P - 40);
    contentView->addSubview(answer);
    *y = bottom(*answer) + 10;
    generateProgressLabel(y);
    *y += 15;
}

void QNSenFollowShareView::generateCardContent(double* y) {
    auto c = std::dynamic_pointer_cast<QNCardREPE>(card());
    if (!c) return;
    const double P = panelWidth();
    auto heading = shareLabel(XSystemFont(11), XColorWithHex(palette::kShareText), "题目:");
    fitShareLabelToText(*heading);
    setOrigin(*heading, {20, *y + 20});
    contentView->addSubview(heading);
    *y = bottom(*heading);
    std::string sentence = c->question.value_or("");
    std::erase(sentence, '@');
    auto label = shareLabel(XSystemFont(17), XColorWithHex(palette::kBrandGreen), sentence);
    label->setNumberOfLines(0);
    label->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    setOrigin(*label, {20, *y + 5});
    fitToWidth(*label, P - 40);
    contentView->addSubview(label);
    *y = bottom(*label) + 15;
    // Here the progress line comes before the last picture, so the icon is placed from the y that
    // this call leaves behind.
    generateProgressLabel(y);
    auto icon = shareImageView("voice_icon_share");
    setCenterX(*icon, P / 2);
    setTop(*icon, *y + 20);
    contentView->addSubview(icon);
    *y = bottom(*icon) + 24;
}

// Offers the first tip alone for the green band. With no tips, or a first tip without text, the
// result is empty and the band is left out; that covers a tip given as "null", which was emptied
// when the card was read.
std::string QNSenFollowShareView::tip() const {
    auto c = std::dynamic_pointer_cast<QNCardREPE>(card());
    auto first = c ? c->tipAtIndex(0) : nullptr;
    return first ? first->tip.value_or("") : std::string();
}
