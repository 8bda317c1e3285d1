/*
 * Plays a practice screen from outside by polling it: playToEnd finds the card mission or drill
 * and hands it to playCards or playDrill, whose loops look at the screen, act on what it waits for
 * and let the main loop run a moment. The constructor installs the microphone, which shares a
 * counter with the loops so that they know which recording was handed out. Touch answers are taken
 * in order through nextChoice. A play that cannot go on ends through stop, which records the
 * reason and returns false for the callers to pass up. The fields where_ and card_ tell the
 * helpers which card their traces and report entries belong to.
 */
#include "cards/QNCardAutoPlay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/QNFileManager.h"
#include "cards/JWCardTypeTalk.h"
#include "cards/QNCardQuestionAnswerView.h"
#include "cards/QNCardViewController.h"
#include "cards/QNCardVoiceSelectionView.h"
#include "cards/QNMakeSenView.h"
#include "cards/QNPicView.h"
#include "cards/QNScoreLevel.h"
#include "cards/QNSenFollowView.h"
#include "cards/QNSpeechViewBase.h"
#include "kit/XNavigator.h"
#include "platform/sys/AudioInput.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "pronunciation/QNPronPopOverWindow.h"
#include "pronunciation/QNPronViewController.h"
#include "scoring/WavFormat.h"

namespace {

// A learner stops a little after the sound of the answer ends.
constexpr double kAutoPlayTrailingSeconds = 0.3;
// The pause between two looks at a card screen, also used to let a touch take effect. The drill
// loop polls at half of it, 0.25 s.
constexpr double kAutoPlayStepSeconds = 0.5;
constexpr const char* kSpeakChoice = "speak";

// Empty texts are skipped together with their separator, so an alert without a title reads as its
// message alone, with no leading ": ".
std::string joinTexts(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const auto& t : texts) {
        if (t.empty()) continue;
        if (!out.empty()) out += separator;
        out += t;
    }
    return out;
}

// Splits at commas and trims spaces, keeping empty items: "2, 3" gives "2" and "3", and "2,,3"
// gives "2", "" and "3". An empty text gives one empty item, so the result has at least one
// element and callers may use back() on it.
std::vector<std::string> splitChoice(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto first = item.find_first_not_of(' '), last = item.find_last_not_of(' ');
        out.push_back(first == std::string::npos ? "" : item.substr(first, last - first + 1));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// A place from 1 to count; 0 when the text is not one.
size_t placeOf(const std::string& text, size_t count) {
    // The digit check comes first because strtoul would accept a sign or trailing letters, as in
    // "-1" or "2x". A number too large for it comes back as the largest unsigned long, which the
    // range check below turns into 0 like any other place past count.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
    return n >= 1 && n <= count ? n : 0;
}

// The first cast that fits wins, so a class derived from one of these must be tested before its
// base. The text ends up in the report, in traces and, with hyphens for spaces, in snapshot names.
const char* kindOf(const QNCardViewBase& view) {
    if (dynamic_cast<const QNPicView*>(&view)) return "picture choice";
    if (dynamic_cast<const QNSenFollowView*>(&view)) return "follow reading";
    if (dynamic_cast<const JWCardTypeTalk*>(&view)) return "talk";
    if (dynamic_cast<const QNMakeSenView*>(&view)) return "make a sentence";
    if (dynamic_cast<const QNCardVoiceSelectionView*>(&view)) return "voice selection";
    if (dynamic_cast<const QNCardQuestionAnswerView*>(&view)) return "question and answer";
    return "card";
}

// The origin is added because bounds need not start at zero: an origin of (10, 0) with a size of
// 40 by 20 has its centre at (30, 10).
ui::Point centreInWindow(const ui::View& view) {
    const ui::Rect b = view.bounds();
    return view.convertPointTo(ui::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, nullptr);
}

// A tap on a view that answers touches through its tap recogniser.
bool tapView(ui::View& view) {
    if (view.hidden() || !view.userInteractionEnabled()) return false;
    // Goes through a copy of the list, so that a tap handler which changes the view's recognisers
    // does not upset the loop. The first tap recogniser found decides the result.
    for (const auto& g : std::vector(view.gestureRecognizers()))
        if (auto tap = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(g)) return tap->tap(centreInWindow(view));
    return false;
}

// Drags the tile onto the slot of another, as a finger would.
void dragTile(QNDragContentView& area, const std::shared_ptr<ui::View>& tile, size_t slot) {
    std::shared_ptr<ui::GestureRecognizer> press;
    for (const auto& g : tile->gestureRecognizers())
        if (std::dynamic_pointer_cast<QNDragContentView::LongPress>(g)) press = g;
    // Without a long press recogniser on the tile, or with a slot past the last frame, nothing is
    // dragged.
    if (!press || slot >= area.frames().size()) return;
    // The target is copied before the drag begins, so frames that move during the drag do not
    // shift it.
    const ui::Rect to = area.frames()[slot];
    // The three states go in the order a real long press gives them. The slot's centre is in the
    // area's coordinates and is converted first, while the tile's own centre is worked out anew
    // for the last event, after the move.
    press->fire(ui::GestureState::Began, centreInWindow(*tile));
    press->fire(ui::GestureState::Changed,
                area.convertPointTo(ui::Point{to.origin.x + to.size.width / 2, to.origin.y + to.size.height / 2}, nullptr));
    press->fire(ui::GestureState::Ended, centreInWindow(*tile));
}

// The level for no score gets its own word here and is not passed to QNScoreLevelLetter.
std::string gradeLetter(QNScoreLevel level) {
    return level == QNScoreLevelNone ? std::string("none") : QNScoreLevelLetter(level);
}

}  // namespace

// Shared between the player and the microphone callback, with the mutex held around each use of
// the counter. The counter keeps growing and is reduced modulo the number of files: with two
// files, hand-outs 0, 1 and 2 give the first, the second and the first again.
struct QNCardAutoPlay::Heard {
    std::mutex m;
    std::vector<std::string> files;
    size_t handedOut = 0;
};

QNCardAutoPlay::QNCardAutoPlay(Learner learner) : learner_(std::move(learner)), heard_(std::make_shared<Heard>()) {
    // Reads from learner_, because the parameter has been moved from by now.
    heard_->files = learner_.recordings;
    // Without recordings the microphone is left as it was, which also keeps the modulo in the
    // callback from dividing by zero.
    if (heard_->files.empty()) return;
    // The callback holds its own shared_ptr to the state and does not capture this, so it stays
    // valid if the microphone outlives the player.
    sys::AudioInput::setMicrophone([heard = heard_](const sys::AudioInputFormat& format) {
        std::string path;
        {
            // The lock covers just the choice of the path; the file is opened after it is
            // released.
            std::lock_guard lock(heard->m);
            path = heard->files[heard->handedOut++ % heard->files.size()];
        }
        return sys::microphoneFromWav(path)(format);
    });
}

// Walks from the root controller through the presented ones, looking into the stack of each
// navigation controller. A later match replaces an earlier one, so the practice screen nearest the
// top wins, even when some other kind of screen lies above it.
std::shared_ptr<ui::ViewController> QNCardAutoPlay::practiceScreen() {
    auto navigator = XNavigator::navigator();
    std::shared_ptr<ui::ViewController> found;
    auto consider = [&](const std::shared_ptr<ui::ViewController>& vc) {
        if (std::dynamic_pointer_cast<QNCardViewController>(vc) || std::dynamic_pointer_cast<QNPronViewController>(vc))
            found = vc;
    };
    std::shared_ptr<ui::ViewController> layer = navigator ? navigator->rootViewController() : nullptr;
    while (layer) {
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(layer)) {
            for (const auto& vc : nav->viewControllers()) consider(vc);
        } else {
            consider(layer);
        }
        layer = layer->presentedViewController();
    }
    return found;
}

std::shared_ptr<QNCardViewController> QNCardAutoPlay::topCardScreen() {
    return std::dynamic_pointer_cast<QNCardViewController>(practiceScreen());
}

// Asks the same lookup as playToEnd, so the id belongs to the screen that would be played.
std::string QNCardAutoPlay::practiceMission() {
    const auto screen = practiceScreen();
    if (auto cards = std::dynamic_pointer_cast<QNCardViewController>(screen)) return cards->levelId();
    if (auto drill = std::dynamic_pointer_cast<QNPronViewController>(screen)) return drill->levelid();
    return {};
}

std::vector<std::string> QNCardAutoPlay::shownTexts(const ui::View& view) {
    std::vector<std::string> out;
    // A hidden or fully transparent view ends the descent, so its subviews are not reported even
    // if they are themselves visible.
    if (view.hidden() || view.alpha() <= 0) return out;
    // A text made of blanks, tabs and line breaks counts as none, and the search then goes on into
    // the subviews.
    if (std::string text = view.displayedText(); text.find_first_not_of(" \n\t") != std::string::npos) {
        out.push_back(std::move(text));
        return out;  // a button's own title label says it again
    }
    for (const auto& sub : view.subviews()) {
        auto more = shownTexts(*sub);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// Both of the learner's callbacks are optional; calling an empty std::function would throw.
void QNCardAutoPlay::trace(const std::string& line) const {
    if (learner_.trace) learner_.trace(line);
}

void QNCardAutoPlay::snapshot(const std::string& name) const {
    if (learner_.snapshot) learner_.snapshot(name);
}

void QNCardAutoPlay::run(double seconds) const {
    // The condition is false throughout, so the time limit is what ends the wait. The app's main
    // loop keeps turning meanwhile, which a plain sleep would prevent.
    sys::MainLoop::shared().runUntil([] { return false; }, sys::seconds(seconds));
}

// Returns false so that a caller can write "return stop(...)". The reason gets the current place
// in front when there is one, as in "card 2/5 (talk): the recording did not start", and goes to
// both why() and the report.
bool QNCardAutoPlay::stop(const std::string& why) {
    why_ = where_.empty() ? why : where_ + ": " + why;
    report_["stopped"] = why_;
    return false;
}

// Here true means that the play must end: stop has already recorded the alert, and its false is
// negated. Alerts are told apart by address against the set that playToEnd filled.
bool QNCardAutoPlay::alertShown() {
    // An alert up before the practice began is not the practice's.
    for (const auto& a : ui::AlertView::visibleAlerts())
        if (!earlierAlerts_.count(a.get()))
            return !stop("the app shows the alert \"" + joinTexts({a->title, a->message}, ": ") + "\"");
    return false;
}

void QNCardAutoPlay::announce(const ui::View& view) {
    // Does nothing before the first card or once the card has been announced. This lets playCards
    // call it again at grading time, which covers cards that reached their grade without being
    // announced earlier.
    if (announced_ || !card_) return;
    announced_ = true;
    const auto texts = shownTexts(view);
    (*card_)["shown"] = texts;
    trace(where_ + ": " + joinTexts(texts, " | "));
}

bool QNCardAutoPlay::nextChoice(const std::string& what, std::string& choice) {
    // The position is not reset between plays, so a second playToEnd on the same object goes on
    // with the choices left over. Running out stops the play and leaves the caller's choice
    // untouched.
    if (nextChoice_ >= learner_.choices.size()) return stop("waits for " + what + " (--choose)");
    choice = learner_.choices[nextChoice_++];
    if (card_) (*card_)["answer"] = choice;
    return true;
}

// Finds the file by stepping back one from the counter: after three hand-outs of two files, (3 -
// 1) % 2 is 0, the first file. Gives 0 seconds when nothing has been handed out or the format
// cannot be read.
double QNCardAutoPlay::noteHeard() {
    std::string path;
    {
        std::lock_guard lock(heard_->m);
        if (heard_->handedOut == 0) return 0;
        path = heard_->files[(heard_->handedOut - 1) % heard_->files.size()];
    }
    const auto format = WavFormat::read(path);
    const double seconds = format ? format->seconds() : 0;
    char line[64];
    std::snprintf(line, sizeof line, " (%.1f s)", seconds);
    trace("  said " + path + line);
    if (card_) (*card_)["answer"] = path;
    return seconds;
}

// Says one answer from start to finish: checks the next recording, calls start to press whichever
// button begins recording, waits out the sound and taps the finish button. The main loop runs
// inside this call, so the caller does not poll the screen until the answer is over.
bool QNCardAutoPlay::speak(QNCardViewController& screen, const std::function<void()>& start) {
    if (learner_.recordings.empty()) return stop("waits for a spoken answer (--answers)");
    size_t before;
    std::string next;
    {
        // Remembers the counter and looks up the file the next hand-out will give, without taking
        // it. If the checks below stop the play, the recording has not been used up.
        std::lock_guard lock(heard_->m);
        before = heard_->handedOut;
        next = heard_->files[before % heard_->files.size()];
    }
    // A card refuses an answer held longer than it takes and waits for
    // another, which no recording given would be: the play stops here.
    const auto format = WavFormat::read(next);
    const double limit = QNSpeechViewBase::kMaxAnswerSeconds;
    if (format && format->seconds() > limit) {
        // %g drops needless zeros, so a limit of 45.0 would read as "45".
        char most[32];
        std::snprintf(most, sizeof most, "%g", limit);
        return stop("the recording " + next + " (" + WavFormat::secondsPast(format->seconds(), limit, 1) +
                    " s) is longer than the " + most + " s a card takes");
    }
    start();
    {
        std::lock_guard lock(heard_->m);
        // An unchanged counter means that no microphone was opened during start(). The hand-out
        // therefore has to happen within that call and not on a later turn of the main loop.
        if (heard_->handedOut == before) return stop("the recording did not start");
    }
    // Set once recording has begun; playCards needs it to decide whether the score view's offline
    // mark belongs to this card.
    spoken_ = true;
    // The pause after the sound stops short of the card's limit: an answer
    // the card takes is held no longer than it takes.
    run(std::min(noteHeard() + kAutoPlayTrailingSeconds, limit));
    screen.recordFinishBtn->tap();
    return true;
}

bool QNCardAutoPlay::finish(int stars, bool stored, const ui::View& popover) {
    // Clearing the place and the card pointer keeps anything noted later from being filed under
    // the last card.
    where_.clear();
    card_ = nullptr;
    report_["stars"] = stars;
    report_["stored"] = stored;
    report_["end"] = shownTexts(popover);
    trace("end: " + std::to_string(stars) + " stars | " + joinTexts(shownTexts(popover), " | "));
    snapshot("end");
    return true;
}

bool QNCardAutoPlay::nothingToPlay(const std::string& what) {
    // A mission's files missing since the set-up could not unpack the
    // bundle's package: that is the reason to give, not the wait.
    const std::string problem = QNLessonDataPackageProblem();
    if (problem.empty()) return stop(what);
    return stop(what + ": the bundle's lesson data package could not be put in place: " + problem);
}

// The cast cuts off fractions, so a patience of 90.5 s is reported as 90 s.
bool QNCardAutoPlay::stalled(sys::Duration patience) {
    return stop("nothing happened for " + std::to_string(static_cast<int>(sys::toSeconds(patience))) + " s");
}

bool QNCardAutoPlay::playToEnd(sys::Duration patience) {
    // The set is taken afresh for each play, before the loops first call alertShown.
    earlierAlerts_.clear();
    for (const auto& a : ui::AlertView::visibleAlerts()) earlierAlerts_.insert(a.get());
    auto screen = practiceScreen();
    if (auto cards = std::dynamic_pointer_cast<QNCardViewController>(screen)) return playCards(*cards, patience);
    if (auto drill = std::dynamic_pointer_cast<QNPronViewController>(screen)) return playDrill(*drill, patience);
    return stop("no card screen or drill is open");
}

// ---------------------------------------------------------------- cards

bool QNCardAutoPlay::answerByTouch(QNCardViewController& screen, QNCardViewBase& view, bool& answered) {
    // Three outcomes: false means the play was stopped, true with answered set means the card has
    // its answer, and true with answered still false means the card is not ready yet. In the last
    // case playCards asks again on its next pass.
    const QNCardBottomStatus status = screen.bottomStatus();
    if (auto pictures = dynamic_cast<QNPicView*>(&view)) {
        // The first picture stands for them all: until it accepts touches the card is left alone
        // and no choice is used up.
        if (pictures->imgArr.empty() || !pictures->imgArr.front()->userInteractionEnabled()) return true;
        announce(view);
        std::vector<std::string> names;
        for (size_t i = 0; i < pictures->pathArr.size(); ++i)
            names.push_back(std::to_string(i + 1) + " " + std::filesystem::path(pictures->pathArr[i]).stem().string());
        trace("  pictures: " + joinTexts(names, ", "));
        if (card_) (*card_)["options"] = names;
        std::string choice;
        if (!nextChoice("a picture", choice)) return false;
        const auto taps = splitChoice(choice);
        for (const auto& item : taps) {
            // Items are checked one at a time as they are tapped. With four pictures, "2,5" taps
            // the second and then stops at "5".
            const size_t n = placeOf(item, pictures->imgArr.size());
            if (!n) return stop("\"" + item + "\" is not a picture from 1 to " + std::to_string(pictures->imgArr.size()));
            trace("  tapped picture " + item);
            tapView(*pictures->imgArr[n - 1]);
            // Waits two flip durations after the tap before the next one or the check of the
            // selection.
            run(QNPicView::kFlipDuration * 2);
        }
        answered = true;
        // A wrong tap after the right one turns the right one back: the
        // card judges the last tap alone.
        if (!pictures->isRightSelect())
            return stop(taps.size() > 1 ? "the picture tapped last, " + taps.back() + " (of " + choice + ")" +
                                              ", is not the right one"
                                        : "the picture tapped, " + choice + ", is not the right one");
        return true;
    }
    if (auto voices = dynamic_cast<QNCardVoiceSelectionView*>(&view)) {
        // The options are choosable once the card has played them through.
        if (!(status & QNCardBottomVerifyDisabled)) return true;
        announce(view);
        std::string choice;
        if (!nextChoice("an option", choice)) return false;
        const size_t n = placeOf(choice, voices->optionViews.size());
        if (!n) return stop("\"" + choice + "\" is not an option from 1 to " + std::to_string(voices->optionViews.size()));
        // Places count from 1 and options from A, so 2 becomes 'A' + 2 - 1, which is 'B'.
        trace(std::string("  ticked option ") + static_cast<char>('A' + n - 1));
        voices->optionViews[n - 1]->checkButton()->tap();
        // The tick gets half a second to take effect before the answer is confirmed.
        run(kAutoPlayStepSeconds);
        screen.verifyButton->tap();
        answered = true;
        return true;
    }
    if (auto qa = dynamic_cast<QNCardQuestionAnswerView*>(&view)) {
        // Waits for answer mode and for the reply selector to be enabled, since both ways of
        // answering start with a tap on that selector.
        if (!(status & QNCardBottomAnswerMode) || !screen.replyModeSelectView->enabled()) return true;
        announce(view);
        const auto& shown = qa->dragView->views();
        std::vector<std::string> tiles;
        for (size_t i = 0; i < shown.size(); ++i) tiles.push_back(std::to_string(i + 1) + " " + shown[i]->displayedText());
        trace("  tiles: " + joinTexts(tiles, ", "));
        if (card_) (*card_)["options"] = tiles;
        std::string choice;
        if (!nextChoice("\"speak\" or the tiles in order", choice)) return false;
        answered = true;
        if (choice == kSpeakChoice) {
            trace("  chose 语音作答");
            return speak(screen, [&] { screen.replyModeSelectView->btnAudio()->tap(); });
        }
        // Each tile named, in the learner's order, by text or by its place as shown.
        std::vector<std::shared_ptr<ui::View>> order;
        const auto given = shown;
        // An item is compared with the tile texts first and read as a place after that, so a tile
        // showing "2" is found by its text even if it stands fourth. A text finds the first tile
        // that bears it; where two tiles read "the", the second has to be given by its place.
        for (const auto& item : splitChoice(choice)) {
            auto it = std::find_if(given.begin(), given.end(), [&](const auto& t) { return t->displayedText() == item; });
            if (it == given.end()) {
                const size_t n = placeOf(item, given.size());
                if (n) it = given.begin() + static_cast<std::ptrdiff_t>(n - 1);
            }
            // Refuses an item that matches nothing as well as a tile named twice. As no tile
            // repeats, order cannot be longer than the list of tiles, which keeps the index in the
            // loop below in range.
            if (it == given.end() || std::find(order.begin(), order.end(), *it) != order.end())
                return stop("\"" + item + "\" names no tile left (tiles: " + joinTexts(tiles, ", ") + ")");
            order.push_back(*it);
        }
        trace("  chose 排序作答");
        screen.replyModeSelectView->btnDrag()->tap();
        // Fills the slots from left to right, reading the present order anew on each turn because
        // a drag changes it. For tiles "are", "you", "how" and the order "how,are,you", the first
        // turn drags "how" to slot 0; if the others move along, the next two turns find their
        // tiles in place and skip. Tiles the choice leaves out stay where the drags leave them.
        for (size_t i = 0; i < order.size(); ++i) {
            const auto& now = qa->dragView->views();
            if (now[i] == order[i]) continue;
            dragTile(*qa->dragView, order[i], i);
            run(kAutoPlayStepSeconds);
        }
        std::vector<std::string> put;
        // Reads the order back from the view, so the trace tells what the card will judge and not
        // what was asked for.
        for (const auto& t : qa->dragView->views()) put.push_back(t->displayedText());
        trace("  put the tiles: " + joinTexts(put, " "));
        screen.verifyButton->tap();
        return true;
    }
    return true;
}

// One pass of the loop checks, in this order, for the end popover, an alert, a new card, a failed
// save, a grade, and then whether to move on or answer. Whatever changes sets lastChange, and the
// play stalls when patience runs out without a change.
bool QNCardAutoPlay::playCards(QNCardViewController& screen, sys::Duration patience) {
    const size_t count = screen.cardItems() ? screen.cardItems()->size() : 0;
    report_ = {{"mission", screen.levelId()}, {"cards", nlohmann::json::array()}};
    trace("mission " + screen.levelId() + ": " + std::to_string(count) + " cards");
    if (count == 0) return nothingToPlay("the mission has no cards");
    const auto clock = sys::Clock::current();
    auto lastChange = clock->steadyNow();
    // Holds the last view seen as an owner. Its memory therefore cannot be reused for the next
    // card's view, which would make the two pointers equal and hide the change.
    std::shared_ptr<QNCardViewBase> seen;
    bool answered = false, graded = false;
    for (;;) {
        if (auto end = screen.endPopover()) {
            return finish(QNCardViewController::starsForProgress(screen.progress(), count), screen.starsSaved(), *end);
        }
        if (alertShown()) return false;
        auto view = screen.currentCardView();
        if (view && view != seen) {
            seen = view;
            // These flags describe a single card, so they start over together when the view
            // changes.
            answered = graded = announced_ = spoken_ = false;
            const auto index = screen.currentCardIndex();
            where_ = "card " + std::to_string(index + 1) + "/" + std::to_string(count) + " (" + kindOf(*view) + ")";
            report_["cards"].push_back({{"card", index + 1}, {"kind", kindOf(*view)}});
            // Taken again after each push_back, because growing the array can move its elements
            // and leave the old pointer dangling.
            card_ = &report_["cards"].back();
            lastChange = clock->steadyNow();
            run(kAutoPlayStepSeconds);
            // Starts the pass over after the pause, since an alert or the end popover may have
            // come up in the meantime.
            continue;
        }
        // A recording not saved says so on the card; the next would fail too.
        // (A grade for an answer in which nothing was heard says so as well,
        // and the mission goes on.)
        if (auto speech = std::dynamic_pointer_cast<QNSpeechViewBase>(view);
            speech && !speech->noticeLabel()->hidden() && speech->noticeLabel()->text() == QNAnswerNotice::kNotSaved)
            return stop("the card says \"" + speech->noticeLabel()->text() + "\"");
        const QNCardBottomStatus status = screen.bottomStatus();
        // The next button's status can last for several passes; the graded flag keeps the grade,
        // trace and snapshot to one per card. This block comes before the tap on the button so
        // that the snapshot still shows the graded card.
        if (view && !graded && (status & QNCardBottomNext)) {
            graded = true;
            announce(*view);
            const QNScoreLevel level = screen.currentScoreLevel();
            // Only a spoken answer is scored on the device; the badge keeps
            // its mark from the card before otherwise.
            const bool offline = spoken_ && screen.scoreView && screen.scoreView->offline();
            (*card_)["grade"] = gradeLetter(level);
            (*card_)["offline"] = offline;
            std::string mistakes;
            if (auto follow = std::dynamic_pointer_cast<QNSenFollowView>(view)) {
                // Created even if no mistake follows, so a follow reading card reports an empty
                // list while the other kinds have no such key.
                nlohmann::json list = nlohmann::json::array();
                for (const auto& m : follow->errorwords()) {
                    if (!m.is_object()) continue;
                    // Entries come as loose JSON, so a missing or mistyped field falls back to ""
                    // or 0. A type of 1 is traced as red and any other as orange: "cat" with 1 and
                    // "dog" with 2 give "cat (red), dog (orange)".
                    const std::string word = m.contains("word") && m["word"].is_string() ? m["word"].get<std::string>() : "";
                    const int type = m.contains("type") && m["type"].is_number() ? m["type"].get<int>() : 0;
                    list.push_back({{"word", word}, {"type", type}});
                    mistakes += (mistakes.empty() ? "" : ", ") + word + (type == 1 ? " (red)" : " (orange)");
                }
                (*card_)["mistakes"] = list;
            }
            trace("  grade " + gradeLetter(level) + (offline ? ", scored on the device" : "") +
                  (mistakes.empty() ? "" : "; mistakes: " + mistakes));
            if (auto speech = std::dynamic_pointer_cast<QNSpeechViewBase>(view); speech && !speech->noticeLabel()->hidden())
                trace("  the card says \"" + speech->noticeLabel()->text() + "\"");
            std::string name = std::string("card-") + std::to_string(screen.currentCardIndex() + 1) + "-" + kindOf(*view);
            std::replace(name.begin(), name.end(), ' ', '-');
            snapshot(name);
            lastChange = clock->steadyNow();
        }
        if (status & QNCardBottomNext) {
            screen.nextView->nextButton()->tap();
            lastChange = clock->steadyNow();
        } else if (view && !answered) {
            // Question and answer cards are kept out even if they are speech views too, because
            // they first need a choice between speaking and moving tiles. They go through
            // answerByTouch.
            const bool spoken = dynamic_cast<QNSpeechViewBase*>(view.get()) &&
                                !dynamic_cast<QNCardQuestionAnswerView*>(view.get());
            if (spoken) {
                if ((status & QNCardBottomRecord) && screen.recordBtn->enabled()) {
                    // Set before speaking, so that later passes wait for the grade and do not
                    // record again.
                    answered = true;
                    announce(*view);
                    if (!speak(screen, [&] { screen.recordBtn->tap(); })) return false;
                    lastChange = clock->steadyNow();
                }
            } else {
                const bool before = answered;
                if (!answerByTouch(screen, *view, answered)) return false;
                // A card that is not ready leaves the time of the last change alone, so waiting
                // for it counts against patience.
                if (answered != before) lastChange = clock->steadyNow();
            }
        }
        if (clock->steadyNow() - lastChange > patience)
            return stalled(patience);
        run(kAutoPlayStepSeconds);
    }
}

// ---------------------------------------------------------------- drill

bool QNCardAutoPlay::playDrill(QNPronViewController& drill, sys::Duration patience) {
    const auto& rows = drill.cardItems();
    const size_t count = rows.size();
    report_ = {{"mission", drill.levelid()}, {"cards", nlohmann::json::array()}};
    trace("drill " + drill.levelid() + ": " + std::to_string(count) + " rows");
    if (count == 0) return nothingToPlay("the drill has no rows");
    const auto clock = sys::Clock::current();
    auto lastChange = clock->steadyNow();
    // The three rows start at -1 so that row 0 counts as new. They mark separately which row was
    // traced, which one was recorded and which one was graded, so each of these steps happens once
    // as the loop keeps polling.
    int seenRow = -1, recordingRow = -1, gradedRow = -1;
    double recordFor = 0;
    sys::SteadyPoint recordingSince{};
    bool restarted = false;
    for (;;) {
        if (auto end = drill.missionEnd()->endPopover()) {
            std::vector<std::optional<std::string>> grades;
            // Scores are collected at the end and passed on as they are, including those of rows
            // without a grade.
            for (const auto& item : rows) grades.push_back(item->score);
            return finish(QNPronViewController::starsForGrades(grades), drill.missionEnd()->starsSaved(), *end);
        }
        if (alertShown()) return false;
        // The list counts as shown when the drill is complete and its table is visible. It has to
        // be handled before the current row, whose steps would otherwise run behind it.
        const bool listShown = drill.complete() && !drill.tableView()->hidden();
        if (listShown) {
            where_.clear();
            if (!drill.isUpdated()) {
                // A drill passed before opens on its list: the learner starts it again.
                if (restarted) return stop("the drill shows its list without a pass to grade");
                // Allows one restart per play; coming back to the list without a new pass would
                // otherwise repeat forever.
                restarted = true;
                trace("the list of a drill done before: 重来");
                drill.resetBtn->tap();
                // The restart may ask for confirmation in a popover, which is accepted if it is
                // there.
                if (drill.popoverWindow()) drill.popoverWindow()->okButton->tap();
            } else {
                trace("list: " + joinTexts(shownTexts(*drill.finishBtn), " "));
                snapshot("list");
                drill.finishBtn->tap();
            }
            lastChange = clock->steadyNow();
            run(kAutoPlayStepSeconds);
            continue;
        }
        const int row = drill.curCard();
        if (row >= 0 && static_cast<size_t>(row) < count) {
            const auto& item = rows[static_cast<size_t>(row)];
            // Only sentence rows are recorded and graded here. For a listening row the loop traces
            // its text and then waits for the drill to move on by itself.
            const bool sentence = std::dynamic_pointer_cast<QNPronSenCellItem>(item) != nullptr;
            if (row != seenRow) {
                seenRow = row;
                std::string content = item->content;
                // The '#' marks are taken out of the text reported as shown, so "#cat#" becomes
                // "cat".
                content.erase(std::remove(content.begin(), content.end(), '#'), content.end());
                const std::string lead = item->dictionary.contains("lead") && item->dictionary["lead"].is_string()
                                             ? item->dictionary["lead"].get<std::string>()
                                             : "";
                where_ = "row " + std::to_string(row + 1) + "/" + std::to_string(count) +
                         (sentence ? " (sentence)" : " (listening)");
                report_["cards"].push_back({{"card", row + 1},
                                            {"kind", sentence ? "drill sentence" : "drill listening"},
                                            {"shown", lead.empty() ? nlohmann::json::array({content})
                                                                   : nlohmann::json::array({content, lead})}});
                card_ = &report_["cards"].back();
                trace(where_ + ": " + content + (lead.empty() ? "" : " | " + lead));
                lastChange = clock->steadyNow();
            }
            // A recording not saved says so on the row; the next would fail too.
            if (drill.notice()) return stop("the row says \"" + *drill.notice() + "\"");
            // The recording phase: the meter and the end button show; the
            // learner presses the button once the answer is said.
            if (sentence && !drill.endBtn->hidden() && drill.recorder()->isRecording()) {
                // The drill starts its recorder itself, so this first sighting replaces the start
                // step in speak. The wait is spread over passes of the loop, which lets alerts and
                // row notices be noticed while the sound plays.
                if (recordingRow != row) {
                    if (learner_.recordings.empty()) return stop("waits for a spoken answer (--answers)");
                    recordingRow = row;
                    recordingSince = clock->steadyNow();
                    // A recording of 2.4 s gives 2.4 + 0.3 = 2.7 s. The time is checked about
                    // every 0.25 s, so the end button is tapped on the first pass at or after
                    // that, near 2.75 s.
                    recordFor = noteHeard() + kAutoPlayTrailingSeconds;
                    lastChange = clock->steadyNow();
                } else if (sys::toSeconds(clock->steadyNow() - recordingSince) >= recordFor) {
                    drill.endBtn->tap();
                    lastChange = clock->steadyNow();
                }
            }
            // The grade slides in beside the card; a row graded in an
            // earlier pass keeps its letter until then.
            if (sentence && recordingRow == row && gradedRow != row && item->score && !drill.resultView->hidden()) {
                // Marked at once, so that the passes that follow do not trace the same grade or
                // take the snapshot again.
                gradedRow = row;
                (*card_)["grade"] = *item->score;
                (*card_)["offline"] = drill.isLocal();
                trace("  grade " + *item->score + (drill.isLocal() ? ", scored on the device" : ""));
                // The badge slides in from the right edge first.
                run(QNPronViewController::kBarSeconds);
                snapshot("row-" + std::to_string(row + 1));
                lastChange = clock->steadyNow();
            }
        }
        // Patience has to be longer than the longest recording, because nothing sets lastChange
        // between the start of a recording and the tap that ends it.
        if (clock->steadyNow() - lastChange > patience)
            return stalled(patience);
        run(kAutoPlayStepSeconds / 2);
    }
}
