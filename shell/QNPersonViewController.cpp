/*
 * Builds the profile page in code and fills it from stored data. viewDidLoad does the layout once,
 * from top to bottom: winsize is set first, then the bar buttons, the white card, the day strip
 * and three rows, each placed from the bottom edge of the one above. Only then do addDailyCheck
 * and generateData run, since they write into those views. Two shared objects keep the page
 * current afterwards: the message agent drives the badge through a subscription, and the dot
 * manager drives the red dot through an observer. Taps on rows and bar buttons end in a log entry,
 * a route or both.
 */
#include "shell/QNPersonViewController.h"

#include <cstdio>

#include "app/QNDotManager.h"
#include "app/QNHeadImage.h"
#include "app/QNLessonProgress.h"
#include "app/QNProfileButton.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "app/QNAnalyticsKit.h"
#include "app/QNLogManager.h"
#include "SocialContact/SCMessageAgent.h"

namespace {

constexpr const char* kPersonNameKey = "username";
constexpr const char* kUserStatusKey = "userStatus";
constexpr const char* kDailyKey = "daily";
// Placeholder for both lesson titles, replaced as soon as generateData has looked up the real
// ones.
constexpr const char* kNewbieTitle = "新手班   ";
// Path inside the app bundle; messagePage resolves it to a full path before use.
constexpr const char* kMessageCentrePage = "dict_resource/doroz/msg_center.html";
constexpr int kRowText = 0x4F4F4F, kRowPressed = 0xA3DB41;
constexpr double kRowHeight = 55, kBarButtonWidth = 48;

// The background is cleared so that the pictures and coloured strips under a label stay visible,
// as with the lesson numbers on their circles.
std::shared_ptr<ui::Label> plainLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color,
                                      ui::TextAlignment alignment, const std::string& text) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setBackgroundColor(ui::Color::clear());
    l->setText(text);
    return l;
}

}  // namespace

// The dot manager is shared and outlives the page, so the observer is taken off by its id. An id
// of 0 means viewDidLoad never registered one.
QNPersonViewController::~QNPersonViewController() {
    if (dotObserver_) QNDotManager::sharedInstance()->removeIsHiddenObserver(dotObserver_);
}

// Inside a navigation controller the new screen is presented by that controller, otherwise by the
// page itself. The completion is moved into whichever call is made, so it must not be used after
// either.
void QNPersonViewController::presentViewController(const std::shared_ptr<ui::ViewController>& vc, bool animated,
                                                   std::function<void()> completion) {
    if (auto nav = navigationController())
        return nav->presentViewController(vc, animated, std::move(completion));
    QNViewController::presentViewController(vc, animated, std::move(completion));
}

// Must run before setMessageCount can show anything, because the badge and its number label are
// made here.
void QNPersonViewController::setupNavigationBar() {
    const double barHeight = qnNavigationBarHeight();
    const double W = view()->bounds().size.width;
    // The container spans from x 100 to 3 points before the right edge. At W 320 it is 217 wide,
    // so the settings button takes 169 to 217 in it and the message button 121 to 169.
    auto container = std::make_shared<ui::View>(ui::Rect{100, 0, W - 103, barHeight});
    // The page owns the buttons and the buttons own their handlers, so a strong pointer in a
    // handler would keep the page alive for good.
    std::weak_ptr<QNPersonViewController> weak = std::static_pointer_cast<QNPersonViewController>(shared_from_this());
    setBtn = ui::Button::create();
    setBtn->setImage(ui::Image::imageNamed("icon_set.png"));
    setBtn->setFrame({width(*container) - kBarButtonWidth, 0, kBarButtonWidth, barHeight});
    setBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->setPage();
    });
    messageButton = ui::Button::create();
    messageButton->setImage(ui::Image::imageNamed("icon_message"));
    messageButton->setImage(ui::Image::imageNamed("icon_message_h"), ui::StateHighlighted);
    messageButton->setFrame({left(*setBtn) - kBarButtonWidth, 0, kBarButtonWidth, barHeight});
    messageButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->messagePage();
    });
    // The badge sits on the corner of the button's picture (24 points, centred).
    dotBadge = std::make_shared<ui::ImageView>(stretchedImageNamed("icon_dot_number"));
    // The picture's right edge is at 24 + 12 = 36. Going 2 points back in gives the badge's centre
    // at 34, and minus its half width of 9 its left edge at 25. The vertical sum works the same
    // way from the picture's top.
    dotBadge->setFrame({kBarButtonWidth / 2 + 12 - 2 - 9, barHeight / 2 - 12 + 2 - 9, 18, 18});
    dotBadge->layer().cornerRadius = 9;
    dotBadge->setHidden(true);
    dotNumberLabel = plainLabel({0, 0, 18, 18}, ui::Font::systemFont(10), ui::Color::white(), ui::TextAlignment::Center, "");
    dotBadge->addSubview(dotNumberLabel);
    messageButton->addSubview(dotBadge);
    container->addSubview(messageButton);
    container->addSubview(setBtn);
    xNavigationItem()->rightBarButtonItem = ui::BarButtonItem::withCustomView(container);
    if (qnNavigationBar) qnNavigationBar->addSubview(container);
}

// Does nothing until setupNavigationBar has made the badge.
void QNPersonViewController::setMessageCount(long long count) {
    if (!dotBadge) return;
    dotBadge->setHidden(count == 0);
    dotNumberLabel->setText(QNProfileButton::badgeText(count));
    dotNumberLabel->sizeToFit();
    // The label is first fitted to its text, then given 4 points of room on either side, with 18
    // as the least width so that a single digit stays in a round badge.
    const double w = std::max(18.0, width(*dotNumberLabel) + 8);
    auto f = dotBadge->frame();
    // Widening keeps the badge's centre, so repeated updates do not make it drift. From x 25 and
    // width 18 the centre is 34; a text 16 wide needs 24, which moves x to 22.
    dotBadge->setFrame({f.origin.x + f.size.width / 2 - w / 2, f.origin.y, w, 18});
    dotNumberLabel->setFrame({0, 0, w, 18});
    dotNumberLabel->setTextAlignment(ui::TextAlignment::Center);
}

// Needs scrollView and winsize, so it can only be called after viewDidLoad has set both. The row
// is already in the scroll view when it is returned; the caller adds the tap handler.
std::shared_ptr<ui::Button> QNPersonViewController::makeRow(double top, const char* title, const char* icon,
                                                            double iconTop) {
    const double W = winsize.width;
    auto b = ui::Button::create();
    b->setFrame({5, top, W - 10, kRowHeight});
    // The title starts 56 points in (after the icon) and sits 4 points low:
    // a label of its own, as the button centres its title.
    b->addSubview(plainLabel({56, 4, W - 10 - 56 - 40, kRowHeight - 4}, ui::Font::systemFont(16),
                             XColorWithHex(kRowText), ui::TextAlignment::Left, title));
    b->layer().cornerRadius = 10;
    b->setBackgroundImage(stretchedImageNamed("setting_cell_bg.png"));
    b->setBackgroundImage(stretchedImageNamed("setting_cell_bg_h.png"),
                          ui::StateHighlighted);
    auto iconView = std::make_shared<ui::ImageView>(ui::Rect{16, iconTop, 24, 24});
    iconView->setImage(ui::Image::imageNamed(icon));
    b->addSubview(iconView);
    // The arrow leaves 20 points to the row's right edge. At W 320 the title runs from 56 to 270
    // and the arrow starts at 274, so a long title cannot run under it.
    auto arrow = std::make_shared<ui::ImageView>(ui::Rect{W - 10 - 36, 19, 16, 16});
    arrow->setImage(ui::Image::imageNamed("icon_goto"));
    b->addSubview(arrow);
    scrollView->addSubview(b);
    return b;
}

void QNPersonViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto v = view();
    v->setFrame(ui::Screen::bounds());
    // Taken after the frame is set to the screen's bounds, since makeRow, generateData and
    // addDailyCheck all measure from this size.
    winsize = v->bounds().size;
    const double W = winsize.width;
    setupNavigationBar();
    // The badge follows the community's unread count while the page lives.
    std::weak_ptr<ui::ViewController> screen = shared_from_this();
    // The subscription is kept in a member so that it lasts as long as the page, while the
    // callback holds the page only weakly and drops a count that arrives too late.
    messageCount_ = SCMessageAgent::sharedInstance()->messageSignal().subscribe([screen](const int& count) {
        if (auto s = std::static_pointer_cast<QNPersonViewController>(screen.lock())) s->setMessageCount(count);
    });

    scrollView = std::make_shared<ui::ScrollView>(ui::Rect{0, 66, W, winsize.height - 66});
    scrollView->setBackgroundColor(XColorWithHex(palette::kPanelGrey));
    scrollView->showsVerticalScrollIndicator = false;
    v->addSubview(scrollView);

    // The card starts 5 points in and is W - 10 wide; everything added to personInfo is placed
    // relative to the card, not to the screen.
    personInfo = std::make_shared<ui::View>(ui::Rect{5, 10, W - 10, 202});
    personInfo->setBackgroundColor(ui::Color::white());
    personInfo->layer().cornerRadius = 10;
    personInfo->setClipsToBounds(true);
    scrollView->addSubview(personInfo);

    starLabel = plainLabel({W - 265, 10, 200, 16}, ui::Font::systemFont(12), XColorWithHex(palette::kBodyText),
                           ui::TextAlignment::Right, "0");
    starImg = std::make_shared<ui::ImageView>(ui::Rect{W - 60, 10, 16, 16});
    starImg->setImage(ui::Image::imageNamed("icon_star.png"));
    // The left edge (W - 80) / 2 plus half of 70 gives W / 2 - 5, the middle of the card. A radius
    // of 35 with clipping turns the square picture into a circle.
    headerImg = std::make_shared<ui::ImageView>(ui::Rect{(W - 80) / 2, 35, 70, 70});
    headerImg->layer().borderWidth = 1;
    headerImg->layer().borderColor = ui::Color::white();
    headerImg->layer().cornerRadius = 35;
    headerImg->setClipsToBounds(true);
    nickName = plainLabel({0, 110, W, 30}, ui::Font::systemFont(18), ui::Color::black(), ui::TextAlignment::Center, "");
    status = std::make_shared<ui::TextField>(ui::Rect{0, 125, W - 10, 28});
    status->placeholder = "输入个性签名";
    status->setTextColor(XColorWithHex(palette::kSoftGreen));
    status->setFont(ui::Font::systemFont(15));
    status->setText("多吃饭多干活");
    status->setHidden(true);
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>{starLabel, starImg, headerImg, nickName, status})
        personInfo->addSubview(sub);

    // Progress through the lesson: a strip with the bar on it, the lesson
    // numbers in circles at both ends and their titles beyond.
    const double stripX = (W - 170) / 2;
    auto strip = std::make_shared<ui::View>(ui::Rect{stripX, 159, 160, 15});
    strip->setBackgroundColor(XColorWithHex(palette::kPanelGrey));
    levelTrack = std::make_shared<ui::View>(ui::Rect{stripX, 165, 160, 5});
    levelTrack->setBackgroundColor(XColorWithHex(palette::kPanelGrey));
    // The bar is drawn stretched four times in height.
    levelTrack->setTransform(ui::Transform::scale(1, 4));
    // Starts with no width; generateData sets it. As a child of levelTrack it shares that view's
    // fourfold stretch and fills from the track's left end.
    level = std::make_shared<ui::View>(ui::Rect{0, 0, 0, 5});
    level->setBackgroundColor(XColorWithHex(palette::kSoftGreen));
    levelTrack->addSubview(level);
    // White like the lesson numbers in the circles at the strip's ends.
    levelLabel = plainLabel({(W - 150) / 2, 159, 150, 29}, ui::Font::systemFont(10), ui::Color::white(),
                            ui::TextAlignment::Center, "0%");
    // Makes one end circle and hands its number label back through the reference, so that
    // generateData can change the number later.
    auto circle = [&](double x, const char* picture, const char* text, std::shared_ptr<ui::Label>& label) {
        auto c = std::make_shared<ui::ImageView>(ui::Rect{x, 154, 24, 24});
        c->setImage(ui::Image::imageNamed(picture));
        c->layer().cornerRadius = 12;
        label = plainLabel(c->bounds(), ui::Font::systemFont(12), ui::Color::white(), ui::TextAlignment::Center, text);
        c->addSubview(label);
        return c;
    };
    // This circle keeps its picture, so a local is enough; toCircle is a member because
    // generateData may swap its picture for the trophy.
    auto fromCircle = circle((W - 175) / 2 - 12, "level_yellow", "1", fromLabel);
    toCircle = circle(stripX + 165 - 12, "level_gray", "2", toLabel);
    fromTitle = plainLabel({8, 154, 50, 24}, ui::Font::boldSystemFont(14), XColorWithHex(palette::kHintText),
                           ui::TextAlignment::Right, kNewbieTitle);
    toTitle = plainLabel({stripX + 180, 154, 50, 24}, ui::Font::boldSystemFont(14), XColorWithHex(palette::kHintText),
                         ui::TextAlignment::Left, kNewbieTitle);
    // The order is the stacking order: the circles come after the strip and the track and so cover
    // their ends. At W 320 the strip runs from 75 to 235 and the first circle from 60.5 to 84.5.
    for (const auto& sub :
         std::vector<std::shared_ptr<ui::View>>{strip, levelTrack, levelLabel, fromCircle, toCircle, fromTitle, toTitle})
        personInfo->addSubview(sub);

    daysView = std::make_shared<ui::View>(ui::Rect{0, bottom(*personInfo) + 10, W, 60});
    daysView->layer().cornerRadius = 10;
    scrollView->addSubview(daysView);

    // The chain of bottoms: the card ends at 212, the day strip spans 222 to 282, and the rows
    // start at 300, 363 and 426. Changing one height moves all that follows, including the content
    // size.
    stepBtn = makeRow(bottom(*daysView) + 18, "班级", "icon_step.png", 15);
    feedBtn = makeRow(bottom(*stepBtn) + 8, "求反馈", "icon_feedback", 17);
    mydBtn = makeRow(bottom(*feedBtn) + 8, "满意度", "icon_survey", 17);
    std::weak_ptr<QNPersonViewController> weak = std::static_pointer_cast<QNPersonViewController>(shared_from_this());
    // Turns a member function into a tap handler that holds the page weakly, so a tap after the
    // page has gone does nothing.
    auto on = [weak](void (QNPersonViewController::*action)()) {
        return [weak, action](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*action)();
        };
    };
    stepBtn->addTarget(ui::TouchUpInside, on(&QNPersonViewController::stepPage));
    feedBtn->addTarget(ui::TouchUpInside, on(&QNPersonViewController::feedPage));
    mydBtn->addTarget(ui::TouchUpInside, on(&QNPersonViewController::mydPage));

    redPoint = std::make_shared<ui::View>(ui::Rect{width(*feedBtn) - 20, 6, 12, 12});
    redPoint->setBackgroundColor(ui::Color::rgba(1, 0, 0));
    redPoint->layer().cornerRadius = 6;
    auto dots = QNDotManager::sharedInstance();
    // The present state is read here; the observer below then carries later changes. It holds only
    // the dot, weakly, and its id is kept for the destructor.
    redPoint->setHidden(dots->isHidden());
    std::weak_ptr<ui::View> weakDot = redPoint;
    dotObserver_ = dots->addIsHiddenObserver([weakDot](bool hidden) {
        if (auto d = weakDot.lock()) d->setHidden(hidden);
    });
    feedBtn->addSubview(redPoint);
    // The last row ends at 481, so the content is 491 high; a row added below must move this line
    // to its own bottom.
    scrollView->setContentSize({W, bottom(*mydBtn) + 10});

    QNHeadImage::loadPortrait(headerImg);
    nickName->setText(sys::UserDefaults::standard().stringForKey(kPersonNameKey).value_or(""));
    // An empty stored text counts as none and leaves the default text in place.
    if (auto motto = sys::UserDefaults::standard().stringForKey(kUserStatusKey); motto && !motto->empty())
        status->setText(*motto);
    addDailyCheck();
    generateData();
}

void QNPersonViewController::viewWillAppear(bool animated) {
    QNViewController::viewWillAppear(animated);
    QNAnalyticsKit::shared().beginLogPageView(kPageName);
    // Asks for a fresh count at every appearance; the subscription made in viewDidLoad is what
    // brings it to the badge.
    SCMessageAgent::sharedInstance()->refreshMessageCount();
}

// Fills the star total and the lesson progress from the local data. Score and goal go to both the
// caption and the bar, so the two describe the same state.
void QNPersonViewController::generateData() {
    JWDataManager data;
    const double W = winsize.width;
    starLabel->setText(std::to_string(data.getTotalScore()));
    const long long lesson = data.getCurrentLesson();
    // The lesson number has to be turned into a row id first; goal, score and title are all looked
    // up by that id.
    const std::string row = JWMissionId::lessonRowId(std::to_string(lesson));
    const int64_t goal = data.getLessonDependOn(row);
    const int64_t score = data.getLessonScore(row);
    levelLabel->setText(QNLessonProgress::caption(score, goal));
    levelLabel->sizeToFit();
    // The star sits before the caption with 5 points between them.
    if (!labelStarImg) {
        labelStarImg = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 16 * 0.8, 16 * 0.8});
        labelStarImg->setImage(ui::Image::imageNamed("icon_star.png"));
        personInfo->addSubview(labelStarImg);
    }
    // The caption with its star, as one label would be, at x (W - its width) / 2.
    const double starW = width(*labelStarImg) + 5;
    // Star, gap and caption are centred as one block. The star is 12.8 wide, so starW is 17.8;
    // with a caption 40 wide and W 320 the block is 57.8, the star lands at 131.1 and the caption
    // at 148.9.
    const double captionW = width(*levelLabel) + starW;
    levelLabel->setFrame({(W - captionW) / 2 + starW, 159, width(*levelLabel), 29});
    labelStarImg->setFrame({(W - captionW) / 2, 159 + (29 - height(*labelStarImg)) / 2, width(*labelStarImg),
                            height(*labelStarImg)});
    levelValue = QNLessonProgress::barValue(score, goal);
    // 160 is the width of levelTrack, so a value of 0.25 gives a bar 40 wide.
    setWidth(*level, 160 * levelValue);
    fromTitle->setText(data.getLessonTitleById(row));
    // The course's last lesson leads to no other lesson: its end is the
    // course's own, the trophy.
    const bool lastLesson = lesson >= 1 && !data.hasNextLesson(std::to_string(lesson));
    toTitle->setText(lastLesson ? "" : data.getLessonTitleById(JWMissionId::lessonRowId(std::to_string(lesson + 1))));
    if (lastLesson) toCircle->setImage(ui::Image::imageNamed("trophy"));
    fromTitle->sizeToFit();
    toTitle->sizeToFit();
    fromLabel->setText(std::to_string(lesson));
    toLabel->setText(lastLesson ? "" : std::to_string(lesson + 1));
}

// Without a stored list, or with an empty one, the strip stays blank. Each run adds new views to
// daysView and removes none, so it is meant to run once per page.
void QNPersonViewController::addDailyCheck() {
    const auto daily = sys::UserDefaults::standard().objectForKey(kDailyKey);
    if (!daily.is_array() || daily.empty()) return;
    // Seven slots of 32 (224) and a margin of 20 on both sides (40) are taken off the width, and
    // the rest is shared among the six gaps. At W 320 a gap is 9.33, so the slots start at 20,
    // 61.33 and so on up to 268.
    const float g = float(winsize.width - 224 - 40) / 6;
    std::string day = kDayNames[0];
    for (size_t i = 0; i < daily.size(); ++i) {
        // The test keeps the index inside kDayNames; entries after the seventh reuse the last
        // name.
        if (i < kDayNames.size()) day = kDayNames[i];
        // An entry that yields no integer is shown like state 0.
        const int64_t state = sys::integerValue(daily[i]).value_or(0);
        addDayView({i * g + 20 + 32.0 * i, 10}, day, state, *daysView);
    }
}

// States 2, 1 and 0 each have a picture, and 2 also gets a green ground. Other values leave the
// circle empty, but the day's name is still drawn below it.
void QNPersonViewController::addDayView(ui::Point origin, const std::string& day, long long state, ui::View& parent) {
    auto v = std::make_shared<ui::ImageView>(ui::Rect{origin.x, origin.y, 34, 34});
    v->layer().cornerRadius = 17;
    v->setClipsToBounds(true);
    if (state == 2) {
        v->setImage(ui::Image::imageNamed("sign_right.png"));
        v->setBackgroundColor(XColorWithHex(palette::kSoftGreen));
    } else if (state == 1) {
        v->setImage(ui::Image::imageNamed("sign_miss.png"));
    } else if (state == 0) {
        v->setImage(ui::Image::imageNamed("sign_disable.png"));
    }
    parent.addSubview(v);
    auto label = plainLabel({origin.x, origin.y + 28, 34, 24}, ui::Font::systemFont(8.5),
                            XColorWithHex(palette::kSlateText), ui::TextAlignment::Center, day);
    parent.addSubview(label);
}

// Colours the row, opens the route at once and sets the row to green half a second later. The
// timer holds the row weakly because the page may be closed by then.
void QNPersonViewController::flashRow(const std::shared_ptr<ui::Button>& row, const std::string& route) {
    row->setBackgroundColor(XColorWithHex(kRowPressed));
    openURL(route);
    std::weak_ptr<ui::Button> weak = row;
    sys::postAfter(sys::seconds(0.5), [weak] {
        if (auto r = weak.lock()) r->setBackgroundColor(XColorWithHex(palette::kSoftGreen));
    });
}

void QNPersonViewController::stepPage() {
    QNLogManager::log("person_advance");
    flashRow(stepBtn, routes::advance(false));
}

void QNPersonViewController::feedPage() {
    QNLogManager::log("person_feedback");
    flashRow(feedBtn, routes::kFeedBack);
    // The dot is hidden through the shared manager, not on redPoint directly, so that the state
    // also holds when the page is next built.
    QNDotManager::sharedInstance()->beHidden();
}

void QNPersonViewController::mydPage() {
    QNLogManager::log("person_NPS");
    flashRow(mydBtn, routes::kSatisfy);
}

// There is no row to flash here, so the route is opened directly.
void QNPersonViewController::setPage() {
    QNLogManager::log("person_setting");
    openURL(routes::kSetting);
}

void QNPersonViewController::messagePage() {
    // The web screen gets the bundled page's full path in its query under "URL".
    const std::string page = sys::Bundle::main().pathForResource(kMessageCentrePage);
    openWithQueryAnimated(routes::kCommunityWeb, {{"URL", page}}, true);
}
