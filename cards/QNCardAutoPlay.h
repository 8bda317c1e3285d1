#pragma once
// Plays the practice screen on top of the navigator, a card mission or a
// pronunciation drill, to its mission's end as a learner would, from what
// a headless run is given: recordings the microphone hears for the spoken
// answers, and choices for the cards a learner answers by touch. The
// headless app uses it; it tells what the learner was shown card by card.
//
// Spoken answers (follow reading, talk, make a sentence, a drill's
// sentence rows, a question-and-answer card said aloud): each recording
// is heard in turn, from the first again when they run out, for as long as
// its sound lasts. A card takes an answer of at most
// QNSpeechViewBase::kMaxAnswerSeconds: a longer recording stops the play
// at that card, named, before it is said (the card would wait for another). Choices, one per card answered by touch, in the order
// the cards come:
//   picture choice      "3" taps the third picture; "2,3" taps the second,
//                       then the third (the grade counts the wrong taps)
//   voice selection     "2" ticks option B, then confirms
//   question and answer "speak" says the answer (the next recording);
//                       else the tiles in the order the learner puts them,
//                       each by its text or its place as shown (from 1):
//                       "how,are,you"
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Clock.h"

namespace ui {
class View;
class ViewController;
}  // namespace ui
class QNCardViewController;
class QNCardViewBase;
class QNPronViewController;

class QNCardAutoPlay {
public:
    struct Learner {
        std::vector<std::string> recordings;
        std::vector<std::string> choices;
        // One line of what the learner was shown or did.
        std::function<void(const std::string& line)> trace;
        // The screen as the learner sees it now: each card once graded
        // ("card-2-follow-reading"), each drill row ("row-3"), the end ("end").
        std::function<void(const std::string& name)> snapshot;
    };

    // Installs the microphone that hears the recordings.
    explicit QNCardAutoPlay(Learner learner);

    // The card screen or the drill shown on top, if any.
    static std::shared_ptr<ui::ViewController> practiceScreen();
    // The card screen on top, if any.
    static std::shared_ptr<QNCardViewController> topCardScreen();
    // The id of the mission the practice screen plays; empty without one.
    static std::string practiceMission();

    // Plays the practice screen on top until its mission's end popover
    // shows. False, with why(), when it stops short: no practice screen, a
    // mission with nothing to play, a card waits for an answer not given, a
    // card says its recording was not saved, the app shows an alert, or
    // nothing happens for `patience` of app time.
    bool playToEnd(sys::Duration patience);
    const std::string& why() const { return why_; }
    // What was shown and answered: {"mission", "cards": [{"card", "kind",
    // "shown", "answer", "grade", "offline", "mistakes"}], "stars", "stored",
    // "end"}: "stored" says whether the stars were kept.
    const nlohmann::json& report() const { return report_; }

    // The texts a learner reads in a view: labels, button titles, text
    // fields, in drawing order, hidden views left out.
    static std::vector<std::string> shownTexts(const ui::View& view);

private:
    struct Heard;
    bool playCards(QNCardViewController& screen, sys::Duration patience);
    bool playDrill(QNPronViewController& drill, sys::Duration patience);
    // The answer a card answered by touch waits for; false when it stops the run.
    bool answerByTouch(QNCardViewController& screen, QNCardViewBase& view, bool& spoken);
    bool speak(QNCardViewController& screen, const std::function<void()>& start);
    bool nextChoice(const std::string& what, std::string& choice);
    bool stop(const std::string& why);
    bool stalled(sys::Duration patience);
    // A mission with no card or row to play: what it lacks, and why when known.
    bool nothingToPlay(const std::string& what);
    // The end popover shows: the stars the mission earned, whether they were
    // stored and what it says.
    bool finish(int stars, bool stored, const ui::View& popover);
    // Traces the card's header and what it shows, once per card.
    void announce(const ui::View& view);
    bool alertShown();
    void trace(const std::string& line) const;
    void snapshot(const std::string& name) const;
    void run(double seconds) const;
    // The recording the microphone handed out last, noted in the report.
    double noteHeard();

    Learner learner_;
    std::shared_ptr<Heard> heard_;
    size_t nextChoice_ = 0;
    std::string why_;
    std::string where_;
    nlohmann::json report_ = nlohmann::json::object();
    nlohmann::json* card_ = nullptr;
    std::set<const void*> earlierAlerts_;
    bool announced_ = false;
    bool spoken_ = false;
};
