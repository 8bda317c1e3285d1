#pragma once
// One page's scripts: an embedded ECMAScript interpreter with the window
// and document a page's scripts use, over the page's WebDocument. Each
// page gets a new interpreter, so nothing of an old page survives a
// navigation.
//
// What it gives a page: the document's nodes as objects (getElementById,
// querySelector, createElement, appendChild, innerHTML, textContent,
// attributes, style, form values, events with bubbling, click()), the
// title, timers, location, history, navigator, console, alert, a page-local
// storage, and scripts added at run time.
//
// Limits that hold against any page:
// - time: every entry into the page's code (a script, a timer, an event,
//   the app's own evaluate) has a budget of processor time; past it the
//   interpreter throws an error that no catch in the script keeps, the
//   script ends and an error is logged. Nested entries share the outer
//   budget. The engine's long operations (a regular expression's matching,
//   building a long string or array, collecting garbage at the heap's
//   ceiling) and the document's end there too (WebScriptBudget.h).
// - the page's time: all entries of a page together have a budget too;
//   once it is spent the page's scripts stop for good: its timers are
//   cancelled, nothing of its code runs again, and that is logged.
// - memory: the interpreter's heap has a ceiling; past it allocations fail
//   and the script gets an error. The document's nodes and text are
//   bounded apart (WebDocument.h): a change past them is an error in the
//   script, logged once.
// - timers: delays are clamped to [0, kMaxTimerDelay] ms (NaN and
//   negatives are 0, Infinity is the maximum), a timer set from a timer
//   waits at least kNestedTimerDelay ms, and a page has at most
//   kMaxPendingTimers timers waiting.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class WebDocument;
struct WebNode;

// What a page's scripts reach beyond the document. Calls come from inside
// a script: anything that would run page code again (a navigation, a
// form's submission) is to be done later, not from the call.
class WebScriptHost {
public:
    virtual ~WebScriptHost() = default;
    // A navigation by the page: `location.href = ...` (frame false), or a
    // frame element's src (frame true). target is as written.
    virtual void scriptNavigate(const std::string& target, bool frame) = 0;
    // Arranges for WebScriptEngine::fireTimer(id) after the delay (ms,
    // already clamped).
    virtual void scriptScheduleTimer(int id, double delayMs) = 0;
    // The timer will not fire after all.
    virtual void scriptCancelTimer(int id) = 0;
    virtual std::string scriptPageURL() = 0;
    virtual std::string scriptUserAgent() = 0;
    virtual void scriptLog(const std::string& line) = 0;
    // history.go(delta); 0 reloads.
    virtual void scriptHistoryGo(int delta) = 0;
    virtual int scriptHistoryLength() = 0;
    // form.submit(): the form goes without a submit event.
    virtual void scriptSubmitForm(int formNode) = 0;
    // element.click() that no listener prevented: the node's default
    // action (follow a link, submit a form, tick a box).
    virtual void scriptActivate(int node) = 0;
    // A script element added at run time with a src: fetch it and give its
    // text to runInsertedScript.
    virtual void scriptLoadScript(int scriptNode, const std::string& src) = 0;
    // The address resolved against the page's.
    virtual std::string scriptResolveURL(const std::string& target) = 0;
    // The visible size of the page, points.
    virtual double scriptViewportWidth() = 0;
    virtual double scriptViewportHeight() = 0;
    // The document changed: lay out and draw again, later.
    virtual void scriptDocumentChanged() = 0;
};

class WebScriptEngine {
public:
    static constexpr double kMaxTimerDelay = 2147483647.0;
    static constexpr double kNestedTimerDelay = 4;
    static constexpr std::size_t kMaxPendingTimers = 1000;
    static constexpr std::size_t kDefaultHeapLimit = 64u << 20;
    static constexpr std::chrono::milliseconds kDefaultBudget{2000};
    static constexpr std::chrono::milliseconds kDefaultPageBudget{5000};

    WebScriptEngine(WebDocument& document, WebScriptHost& host, std::chrono::milliseconds budget = kDefaultBudget,
                    std::chrono::milliseconds pageBudget = kDefaultPageBudget,
                    std::size_t heapLimit = kDefaultHeapLimit);
    ~WebScriptEngine();
    WebScriptEngine(const WebScriptEngine&) = delete;
    WebScriptEngine& operator=(const WebScriptEngine&) = delete;

    // Runs code in the page and gives its result as text: a string as it
    // is, a number or boolean written out, anything else (and an error) "".
    std::string run(std::string_view code);
    // A script element's text, run as a page's script is.
    void runInsertedScript(int scriptNode, std::string_view code);

    // The events the page hears as it loads.
    void documentParsed();
    void documentLoaded();
    void fireTimer(int id);
    // A learner's tap on the node: the page's click listeners, bubbling.
    // False when a listener prevented the default action.
    bool click(int node);
    // The page hears typing into a control.
    void inputChanged(int node);
    // The submit event of a form; false when the page prevented it.
    bool submitting(int form);

    // How many entries ran past their budget (each ended with an error).
    int timeouts() const { return timeouts_; }
    std::chrono::milliseconds budget() const { return budget_; }
    void setBudget(std::chrono::milliseconds budget) { budget_ = budget; }
    // The page's budget; its scripts stopped once they spent it.
    std::chrono::milliseconds pageBudget() const { return pageBudget_; }
    void setPageBudget(std::chrono::milliseconds budget) { pageBudget_ = budget; }
    bool stopped() const { return stopped_; }

    struct Heap;

private:
    struct Call;
    std::string enter(const Call& call);
    void stop();

    WebDocument& document_;
    WebScriptHost& host_;
    std::chrono::milliseconds budget_;
    std::chrono::milliseconds pageBudget_;
    // Processor time the page's entries took, nanoseconds.
    long long spentNanos_ = 0;
    std::unique_ptr<Heap> heap_;
    int depth_ = 0;
    int timeouts_ = 0;
    bool inTimer_ = false;
    bool stopped_ = false;
    bool documentFull_ = false;
    friend struct WebScriptNatives;
};

}  // namespace ui
