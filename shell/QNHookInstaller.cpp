/*
 * Fills the hook tables of the app, lessons, community and ads libraries with functions that call
 * up into the app's own singletons. A library hands over plain values, and the functions here turn
 * them into what the app's side takes: a URL action, a share sheet, a card count or table items.
 * installLibraryHooks has to run before a library uses its hooks. missingHooks reads the same
 * tables back, so its answer describes the app only after that.
 */
#include "shell/QNHookInstaller.h"

#include <filesystem>

#include "SocialContact/SCMessageAgent.h"
#include "SocialContact/SocialContactHooks.h"
#include "ads/AdsHooks.h"
#include "ads/QNHomeAdKitSource.h"
#include "app/AppHooks.h"
#include "app/QNFileManager.h"
#include "app/QNLogManager.h"
#include "cards/QNCardManager.h"
#include "lessons/LessonsHooks.h"
#include "profile/JWShareProvider.h"
#include "profile/QNAchievePopover.h"
#include "profile/QNFeedbackKit.h"
#include "profile/QNNoticeShareView.h"
#include "profile/QNRankViewController.h"
#include "profile/QNSettingViewController.h"
#include "profile/QNShareKit.h"
#include "profile/QNSocialEnterPointManager.h"
#include "shell/QNAppDelegate.h"
#include "shell/QNNavigator.h"
#include "shell/QNURLAction.h"
#include "speech/QNLocalSpeechEngine.h"

namespace {

// A URL action in its dictionary form, opened as a tapped link.
void openURLAction(const nlohmann::json& act) {
    // The action is a local that the navigator reads by const reference, so it has to be filled
    // from the dictionary before the call.
    QNURLAction action;
    action.initWithDictionary(act);
    QNNavigator::navigator()->openURLAction(action);
}

// ---- lessons ----

MissionCardCount countCards(const std::string& missionId) {
    // With no card list the count goes back just as it was built. A null card still counts as a
    // question but not as a knowledge point: a list of one card with an evaluation, one with an
    // empty evaluation and one null gives 3 questions and 1 knowledge point.
    MissionCardCount count;
    if (auto cards = QNCardManager::getCardsByLevel(missionId)) {
        count.questions = static_cast<int>(cards->size());
        for (const auto& card : *cards)
            if (card && card->evaluation && !card->evaluation->empty()) ++count.knowledgePoints;
    }
    return count;
}

// A missing result is passed on as nullopt and not as an empty list, so the caller can tell a
// fetch that gave nothing from one that found no entries.
void fetchEntryPoints(std::function<void(std::optional<XTableItems>)> done) {
    QNSocialEnterPointManager::fetchItemsComplete([done](std::optional<QNSocialEnterPointManager::Items> items) {
        if (!items) return done(std::nullopt);
        done(XTableItems(items->begin(), items->end()));
    });
}

// The latest screen to ask hears the count now and every count the
// community's message agent learns from then on (its signal also starts
// the agent's poll); the agent asks the server again at once.
void refreshMessageCount(std::function<void(long long count)> done) {
    // The static reference names a heap object that is not destroyed at exit. It outlives this
    // call, and the next caller's subscription is assigned over the one held here.
    static auto& subscription = *new SCObservable<int>::Subscription();
    auto agent = SCMessageAgent::sharedInstance();
    // Subscribing comes before the refresh, so the answer to that refresh reaches done as well.
    // The agent counts in int, which widens to the hook's long long.
    subscription = agent->messageSignal().subscribe([done](const int& count) { done(count); });
    agent->refreshMessageCount();
}

// The share kit's sheet with the lesson's text and picture.
void shareLesson(const std::string& text, const std::string& pictureURL) {
    QNShareKit::Sheet sheet;
    sheet.text = text;
    sheet.image = QNShareKit::pictureAt(pictureURL);
    sheet.targets = QNShareKit::kAppSheetTargets;
    QNShareKit::shared().presentSheet(std::move(sheet));
}

// ---- community ----

std::string pageText(const nlohmann::json& data, const char* key) {
    // The order of the tests matters: the key is looked up only once data is known to be an object
    // that contains it. Non-object data, an absent key and a value that is not a string all give
    // an empty string.
    return data.is_object() && data.contains(key) && data[key].is_string() ? data[key].get<std::string>()
                                                                            : std::string();
}

// A page's share request goes to the share provider; the page hears
// {"code": 1000} as soon as the sheet is asked for.
void sharePage(const nlohmann::json& data, const std::shared_ptr<ui::ViewController>& screen,
               const SocialContactHooks::ResponseCallback& reply) {
    // Without a screen there is nothing to present on, so sharing is skipped, yet the page still
    // gets its reply. The code 1000 therefore does not tell the page that anything was shared.
    if (screen)
        JWShareProvider::share(pageText(data, "title"), pageText(data, "desc"), pageText(data, "imgUrl"),
                               pageText(data, "link"), *screen);
    if (reply) reply({{"code", 1000}});
}

// ---- ads ----

// The start-up ad's picture and Weibo text on the share kit's sheet, its
// platforms under the kit's names.
void shareAd(QNADBootViewController&, const QNADShareContent& content) {
    auto& kit = QNShareKit::shared();
    // The Weibo text is set on the shared kit and not on the sheet, so it has to be in place
    // before the sheet is presented.
    kit.setPlatformData(QNShareKit::kSina, {{"text", content.weiboText}});
    QNShareKit::Sheet sheet;
    sheet.image.assign(content.imageData.begin(), content.imageData.end());
    for (const auto& platform : content.platforms) {
        // Two names are translated and others pass through unchanged, in the given order:
        // "wechatsession", "sina" becomes kWeChatSession, "sina".
        if (platform == "wechattimeline")
            sheet.targets.emplace_back(QNShareKit::kWeChatTimeline);
        else if (platform == "wechatsession")
            sheet.targets.emplace_back(QNShareKit::kWeChatSession);
        else
            sheet.targets.push_back(platform);
    }
    kit.presentSheet(std::move(sheet));
}

}  // namespace

// Designated initialisers must follow the order in which each hook struct declares its fields. A
// hook left out of a list keeps its default value, so a new hook needs a line here too.
void installLibraryHooks() {
    installAppHooks({
        .loadingFinished =
            [] {
                // The delegate is looked up when loading finishes, not when the hook is installed,
                // and without one the call does nothing.
                if (auto delegate = QNAppDelegate::appDelegate()) delegate->handleExtensionAction();
            },
        .checkFeedback = [](const std::string& appKey) { QNFeedbackKit::shared().checkReplies(appKey); },
        .openURLAction = openURLAction,
    });
    // Both rating hooks go to the same shared view, so the view the library is handed is the one
    // that gets shown. The ad source is built once, here, while rankScreen calls create() on each
    // request.
    installLessonsHooks({
        .countCards = countCards,
        .ratingPromptView = [] { return std::static_pointer_cast<ui::View>(QNNoticeShareView::sharedInstance()); },
        .showRatingPrompt = [] { QNNoticeShareView::sharedInstance()->showShareView(); },
        .openAct = openURLAction,
        .fetchEntryPoints = fetchEntryPoints,
        .refreshMessageCount = refreshMessageCount,
        .shareLesson = shareLesson,
        .reloadDictionary = [] { QNLocalSpeechEngine::shareEngine().reloadBeepFile(); },
        .homeAds = std::make_shared<QNHomeAdKitSource>(),
        .achievementPopover = QNAchievePopover::forLevel,
        .rankScreen = [] { return std::static_pointer_cast<ui::ViewController>(QNRankViewController::create()); },
    });
    installSocialContactHooks({
        .share = sharePage,
        .isLogin = [](const nlohmann::json&,
                      const SocialContactHooks::ResponseCallback& reply) { reply(QNAppDelegate::isLoginReply()); },
    });
    installAdsHooks({.shareSheet = shareAd});
}

std::vector<std::string> missingHooks() {
    std::vector<std::string> missing;
    // Joins the library's name and the hook's name with a dot: library "lib" with "a" and "b" left
    // empty adds "lib.a" and "lib.b". An empty result overall means that no table reported a gap.
    auto add = [&missing](const char* library, const std::vector<std::string>& names) {
        for (const auto& name : names) missing.push_back(std::string(library) + "." + name);
    };
    add(AppHooks::kLibrary, appHooks().missing());
    add(LessonsHooks::kLibrary, lessonsHooks().missing());
    add(SocialContactHooks::kLibrary, socialContactHooks().missing());
    add(AdsHooks::kLibrary, adsHooks().missing());
    return missing;
}
