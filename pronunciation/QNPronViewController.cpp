/*
 * Runs a pronunciation drill: reads a mission's rows from its JSON file, shows them card by card,
 * records and grades the spoken ones, and ends in a list where a row can be reopened for review.
 * The card's cell calls back to play, record and move on; a grade slides in as a badge, after
 * which a delayed nextCard steps forward. curCard_ names the row being worked on, and complete_
 * switches the same methods between drilling and reviewing. initWithLevelId must run before the
 * view loads, since it makes the recorder and the rows.
 */
#include "pronunciation/QNPronViewController.h"

#include <algorithm>
#include <cstdlib>

#include "app/QNFileManager.h"
#include "app/QNSessionKeys.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/QNRebackToolButton.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "app/QNLogManager.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNNetSpeechEngine.h"
#include "speech/QNResultAdapter.h"
#include "speech/QNSpeechEngine.h"

using nlohmann::json;

namespace {

constexpr const char* kHistoryScore = "history_score_";
constexpr const char* kHistoryIsLocal = "history_isLocal_";
constexpr const char* kListenText = "听原音";
constexpr const char* kOwnText = "听录音";
constexpr const char* kFollowText = "请跟读";
constexpr const char* kScoringText = "评分中";
constexpr double kHeaderHeight = 66;
constexpr double kCardHeight = 305;

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as an empty one matches everywhere and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::shared_ptr<ui::Button> pictureButton(const char* normal, const char* pressed) {
    auto b = ui::Button::create();
    b->setBackgroundImage(stretchedImageNamed(normal));
    b->setBackgroundImage(stretchedImageNamed(pressed), ui::StateHighlighted);
    b->setTitleColor(ui::Color::white());
    return b;
}

// The header's small pictures.
void setPictures(ui::Button& b, const char* normal, const char* pressed) {
    b.setBackgroundImage(ui::Image::imageNamed(normal));
    b.setBackgroundImage(ui::Image::imageNamed(pressed), ui::StateHighlighted);
}

}  // namespace

// ---------------------------------------------------------------- files and keys

std::string QNPronViewController::missionFilePath(const std::string& missionId) {
    // An id that does not parse gives an empty path, which loadData treats as having no file.
    // Otherwise the file lies in the mission's own folder inside its level's folder.
    const auto id = JWMissionId::parse(missionId);
    if (!id) return {};
    return QNLessonDataDirectory() + "/" + id->levelId() + "/" + missionId + "/" + missionId + ".json";
}

std::string QNPronViewController::modelAudioPath(const std::string& missionId, const std::string& audio) {
    const auto id = JWMissionId::parse(missionId);
    // The name comes from the mission file: a plain file name only.
    if (!id || audio.empty() || audio.find('/') != std::string::npos || audio == "..") return {};
    return QNLessonDataDirectory() + "/" + id->levelId() + "/" + missionId + "/" + audio;
}

// The folder is shared by the missions of one level, which is why recordingCopyPath puts the full
// mission id into the file name.
std::string QNPronViewController::recordingFolder(const std::string& missionId) {
    const auto id = JWMissionId::parse(missionId);
    if (!id) return {};
    return sys::documentsDirectory() + "/Caches/" + id->levelId();
}

// One file per row, with the row counted from 0: row 2 of mission M is kept as M_2.mp3. Recording
// the row again replaces that file.
std::string QNPronViewController::recordingCopyPath(const std::string& missionId, int row) {
    const std::string folder = recordingFolder(missionId);
    if (folder.empty()) return {};
    return folder + "/" + missionId + "_" + std::to_string(row) + ".mp3";
}

std::string QNPronViewController::referenceText(const json& item) {
    const std::string question = sys::textField(item, "question").value_or("");
    std::string joined;
    size_t start = 0;
    // Ends at the piece with no '#' after it, so a question without marks passes through as one
    // unmarked piece, and after a single unpaired '#' the whole rest counts as marked.
    for (int part = 0;; ++part) {
        const size_t mark = question.find('#', start);
        std::string piece = question.substr(start, mark == std::string::npos ? std::string::npos : mark - start);
        if (part % 2 == 1) std::replace(piece.begin(), piece.end(), ' ', '-');
        joined += piece;
        if (mark == std::string::npos) break;
        start = mark + 1;
    }
    joined = replaceAll(joined, "\u2019", "'");
    // The tab stays even when there is no phonetic field, so the text has two parts either way.
    return joined + "\t" + sys::textField(item, "phonetic").value_or("");
}

std::string QNPronViewController::gradeForScore(const json& score) {
    // Indexed by the score: 5 is a, 4 is b, 3 is c, 2 is d, and both 1 and 0 are e. A score that
    // cannot be read or lies outside 0 to 5 is e as well, so the caller gets a letter in each
    // case.
    static const char* const kGrades[] = {"e", "e", "d", "c", "b", "a"};
    // A fraction or a text reads as its integer (3.5 is 3); a number past
    // the range or not finite reads as nothing, never as a cast.
    const auto value = sys::looseIntegerValue(score);
    return value && *value >= 0 && *value <= 5 ? kGrades[*value] : "e";
}

// atof gives 0 for text that does not start with a number, so a missing, unreadable, zero or
// negative length ends up as kDefaultLength, while "4.5" gives 4.5.
double QNPronViewController::rowLength(const json& item) {
    const std::string text = sys::textField(item, "length").value_or("");
    if (text.empty()) return kDefaultLength;
    const double value = std::atof(text.c_str());
    return value > 0 ? value : kDefaultLength;
}

// Holds the user, the full mission id and the row, so learners who share a device keep separate
// grades. User 7 on row 2 of mission M gets history_score_7_M_2; with no stored user that part is
// empty.
std::string QNPronViewController::historyKey(const char* prefix, int row) const {
    const auto user = sys::UserDefaults::standard().stringForKey(kQNUserIDKey);
    return std::string(prefix) + user.value_or("") + "_" + levelid_ + "_" + std::to_string(row);
}

// Writes the grade and its scorer mark as a pair under the current row, so curCard_ and isLocal_
// must already belong to the graded answer. didGetSpeechResult sets isLocal_ before it calls this.
void QNPronViewController::saveHistoryScore(const std::string& grade) {
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(grade, historyKey(kHistoryScore, curCard_));
    defaults.setObject(isLocal_ ? "YES" : "NO", historyKey(kHistoryIsLocal, curCard_));
    defaults.synchronize();
}

std::optional<std::string> QNPronViewController::getHistoryScore(int row) const {
    return sys::UserDefaults::standard().stringForKey(historyKey(kHistoryScore, row));
}

std::optional<std::string> QNPronViewController::getHistoryIsLocal(int row) {
    return sys::UserDefaults::standard().stringForKey(historyKey(kHistoryIsLocal, row));
}

// ---------------------------------------------------------------- creation

std::shared_ptr<QNPronViewController> QNPronViewController::self() {
    // Works only once a shared_ptr owns the screen, so not in the constructor or destructor. The
    // setup that needs weak pointers therefore sits in initWithLevelId.
    return std::static_pointer_cast<QNPronViewController>(shared_from_this());
}

// Another initializer name does nothing, which leaves the screen without rows or a recorder.
void QNPronViewController::initWith(const std::string& initializer, const std::string& missionId) {
    if (initializer == "initWithLevelId:") initWithLevelId(missionId);
}

void QNPronViewController::initWithLevelId(const std::string& missionId) {
    QNLogManager::startLevel(missionId);
    curCard_ = 0;
    complete_ = isUpdated_ = isLocal_ = false;
    levelid_ = missionId;
    dataManager_ = std::make_shared<JWDataManager>();
    // Must be known before loadData, which uses it to decide whether stored grades are put on the
    // rows.
    finished_ = dataManager_->isMissionFinished(missionId) != 0;
    // The screen owns end_, so the callbacks hold it weakly; strong pointers would keep both alive
    // after the screen closes.
    std::weak_ptr<QNPronViewController> weak = self();
    end_ = QNMissionEnd::create(missionId, dataManager_,
                                {[weak] {
                                     if (auto s = weak.lock()) s->closeScreen();
                                 },
                                 [weak] {
                                     if (auto s = weak.lock()) s->restartOK();
                                 },
                                 [](const std::string& id) { QNLogManager::finishLevel(id); },
                                 [](const std::string& id) { QNLogManager::failLevel(id); },
                                 // The badge's popover ends the drill as well.
                                 true});
    loadData();
    recorder_ = QNRecorder::create();
    recorder_->setDelegate(std::weak_ptr<QNRecorderDelegate>(self()));
    const std::string folder = recordingFolder(missionId);
    // Something other than a folder may stand at this path. It is removed first, because a
    // directory cannot be created over it.
    if (!folder.empty() && !sys::directoryExists(folder)) {
        sys::removeItem(folder);
        sys::createDirectory(folder);
    }
}

QNPronViewController::~QNPronViewController() {
    // closeScreen zeroes the token once it has removed the observer, so this covers a screen that
    // goes away without passing through closeScreen.
    if (backgroundToken_) sys::NotificationCenter::shared().removeObserver(backgroundToken_);
    sys::MainLoop::shared().cancel(kNextCall);
}

// Collects the rows in a local list and stores it at the end. Each early return leaves cardItems_
// empty, which viewDidLoad takes as nothing to play.
void QNPronViewController::loadData() {
    cardItems_.clear();
    const std::string path = missionFilePath(levelid_);
    const auto bytes = path.empty() ? std::nullopt : sys::readFile(path);
    if (!bytes) return;
    const json root = sys::parseJson(*bytes);
    if (!root.is_object() || !root.contains("items") || !root["items"].is_array()) return;
    const auto& items = root["items"];
    std::vector<std::shared_ptr<QNPronBasicCellItem>> rows;
    const int n = static_cast<int>(items.size());
    for (int i = 0; i < n; ++i) {
        const json& item = items[static_cast<size_t>(i)];
        // An entry that is not an object is passed over, so one bad entry does not cost the
        // mission its other rows.
        if (!item.is_object()) continue;
        const std::string type = sys::textField(item, "type").value_or("");
        const double length = rowLength(item);
        const std::string audio = sys::textField(item, "audio").value_or("");
        const std::optional<std::string> voice = audio.empty() ? std::nullopt : std::optional(audio);
        std::shared_ptr<QNPronBasicCellItem> row;
        if (type == "EXPT" || type == "EXPV") {
            // An evaluation of "1" makes a basic row, without the draining band; the same two
            // types otherwise make a text row with it. Both take their words from "text", while a
            // sentence row takes them from "question".
            row = sys::textField(item, "evaluation").value_or("") == "1" ? QNPronBasicCellItem::initWithDictionary(item)
                                                    : QNPronBasicCellItem::initWithDictionary<QNPronTextCellItem>(item);
            row->applyContent(sys::textField(item, "text").value_or(""), length, voice);
        } else if (type == "EXPREPE") {
            row = QNPronBasicCellItem::initWithDictionary<QNPronSenCellItem>(item);
            row->applyContent(sys::textField(item, "question").value_or(""), length, voice);
            // Stored grades come back only for a mission that was finished before. In an
            // unfinished one the rows start without a grade, so what an abandoned run saved does
            // not count towards the stars.
            if (finished_) row->score = getHistoryScore(i);
        } else {
            continue;  // no row for a kind the drill does not know
        }
        row->applyCur(i + 1, n);
        // The screen owns the rows, so they point back to it weakly.
        row->delegate = std::weak_ptr<QNPronCardDelegate>(self());
        rows.push_back(row);
    }
    cardItems_ = std::move(rows);
}

// ---------------------------------------------------------------- layout

void QNPronViewController::viewDidLoad() {
    QNListTableViewController::viewDidLoad();
    buildLayout();
    popoverWindow_ = QNPronPopOverWindow::create();
    std::weak_ptr<QNPronViewController> weak = self();
    // The left button means the same in both forms of the box, so its block is set once here. The
    // right button's block is set each time the box is opened.
    popoverWindow_->setResume([weak] {
        if (auto s = weak.lock()) s->resume();
    });
    backgroundToken_ = sys::NotificationCenter::shared().addObserver(ui::kApplicationDidEnterBackgroundNotification, [weak](const auto&) {
        if (auto s = weak.lock()) s->enterBackground();
    });
    // With no rows there is no card to start. The layout and the box already exist by now, so the
    // back button can still ask and close.
    if (cardItems_.empty()) return;
    if (finished_) {
        showList();
        // showList has just set this to true, as it does at the end of a run. Here the learner has
        // only opened a finished mission, so it is taken back and finishMission closes without
        // grading again.
        isUpdated_ = false;
    } else {
        setupCardView();
        curCell_->triggerPlay();
    }
}

void QNPronViewController::buildLayout() {
    auto root = view();
    const double w = root->bounds().size.width, h = root->bounds().size.height;
    root->setBackgroundColor(XColorWithHex(palette::kPageGrey));
    std::weak_ptr<QNPronViewController> weak = self();
    // Turns a member function into a button action. It holds the screen weakly because the screen
    // owns the buttons.
    auto on = [weak](void (QNPronViewController::*action)()) {
        return [weak, action](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*action)();
        };
    };

    auto table = tableView();
    table->setFrame(ui::Rect(8, 0, w - 16, h));
    // The list runs under the header, and the inset makes its first row start below the bar at
    // rest.
    table->setContentInset(ui::EdgeInsets{kHeaderHeight, 0, 0, 0});
    table->separatorStyle = ui::SeparatorStyle::None;
    table->showsVerticalScrollIndicator = false;
    // A row's badge reaches past its edge into the 8 point margin beside the list and would be cut
    // off with clipping on.
    table->setClipsToBounds(false);
    table->setBackgroundColor(root->backgroundColor());
    table->setHidden(true);
    auto tableFooter = std::make_shared<ui::View>(ui::Rect(0, 0, w - 16, 90));
    tableFooter->setBackgroundColor(ui::Color::clear());
    finishBtn = pictureButton("btn_continue", "btn_continue_pressed");
    // 184 wide, so 92 left of the middle centres it: with w 320 the list is 304 wide and the
    // button starts at 60.
    finishBtn->setFrame(ui::Rect((w - 16) / 2 - 92, (90 - 56) / 2.0, 184, 56));
    finishBtn->setTitle("完成");
    finishBtn->addTarget(ui::TouchUpInside, on(&QNPronViewController::finishMission));
    tableFooter->addSubview(finishBtn);
    table->setTableFooterView(tableFooter);

    header = std::make_shared<ui::View>(ui::Rect(0, 0, w, kHeaderHeight));
    // The page's grey, light enough that the list shows through as it
    // scrolls under the bar.
    header->setBackgroundColor(XColorWithHexAlpha(palette::kPageGrey, kHeaderAlpha));
    root->addSubview(header);
    backBtn = ui::Button::create();
    backBtn->setFrame(ui::Rect(20, (kHeaderHeight - 24) / 2, 24, 24));
    setPictures(*backBtn, "pron_close", "pron_close_pressed");
    backBtn->addTarget(ui::TouchUpInside, on(&QNPronViewController::quiteOut));
    header->addSubview(backBtn);
    resetBtn = ui::Button::create();
    resetBtn->setFrame(ui::Rect(w - 50, (kHeaderHeight - 24) / 2, 24, 24));
    setPictures(*resetBtn, "stop", "stop_press");
    resetBtn->addTarget(ui::TouchUpInside, on(&QNPronViewController::pause));
    header->addSubview(resetBtn);

    // A screen under 500 high moves the card and the badge up by 20 to clear the footer. At h 480
    // the card runs from 75 to 380, just where the footer starts.
    const double lift = h < 500 ? 20 : 0;
    curCardView = std::make_shared<ui::View>(ui::Rect(8, 95 - lift, w - 16, kCardHeight));
    curCardView->setBackgroundColor(ui::Color::clear());
    curCardView->layer().cornerRadius = 5;
    curCardView->setClipsToBounds(true);
    root->addSubview(curCardView);
    // Waits just past the right edge; showResult slides it in from there.
    resultView = std::make_shared<ui::ImageView>(ui::Rect(w, 100 - lift, kResultWidth, kResultHeight));
    resultView->setImage(ui::Image::imageNamed(QNPronSenCell::kGradeBackground));
    resultView->setHidden(true);
    root->addSubview(resultView);

    footer = std::make_shared<ui::View>(ui::Rect(0, h - 100, w, 90));
    footer->setBackgroundColor(XColorWithHex(palette::kPageGrey));
    root->addSubview(footer);
    // The level display, a gap of 24 and the button are 264 wide together and centred as a group:
    // with w 320 they run from 28 to 292.
    voiceView = QNVoiceEffectView::create(ui::Rect(w / 2 - 132, 20, 152, 40));
    voiceView->setHidden(true);
    footer->addSubview(voiceView);
    endBtn = pictureButton("btn_finish", "btn_finish_press");
    endBtn->setFrame(ui::Rect(voiceView->frame().maxX() + 24, 12, 88, 56));
    endBtn->setTitle("完成");
    endBtn->setHidden(true);
    endBtn->addTarget(ui::TouchUpInside, on(&QNPronViewController::endRecorder));
    footer->addSubview(endBtn);

    // Takes the bottom 70 of the 305 high card. It is a child of the card area, so setupCardView
    // inserts each cell at index 0 to keep it beneath this bar.
    rebackView = std::make_shared<ui::View>(ui::Rect(0, 235, w - 16, 70));
    rebackView->setBackgroundColor(ui::Color::white());
    rebackView->setHidden(true);
    curCardView->addSubview(rebackView);
    const double bw = w - 16;
    auto reviewButton = [&](double left, const char* image, const char* pressed, const char* title,
                            void (QNPronViewController::*action)()) {
        auto b = QNRebackToolButton::create(image, pressed, title, ui::Font::systemFont(12));
        b->setFrame(ui::Rect(left, 0, QNRebackToolButton::kWidth, QNRebackToolButton::kHeight));
        b->addTarget(ui::TouchUpInside, on(action));
        rebackView->addSubview(b);
        return b;
    };
    mentorBtn = reviewButton(bw / 2 - 130, "monstervoice", "monstervoice_pressed", "大师原音", &QNPronViewController::mentorVoice);
    yourBtn = reviewButton(bw / 2 - 40, "myvoice", "myvoice_pressed", "你的原音", &QNPronViewController::myVoice);
    retryBtn = reviewButton(bw / 2 + 50, "retry", "retry_pressed", "重新录制", &QNPronViewController::retry);

    closeBtn = ui::Button::create();
    closeBtn->setFrame(ui::Rect(w / 2 - 25, curCardView->frame().maxY() + 10, 50, 50));
    closeBtn->setImage(ui::Image::imageNamed("pron_close"));
    closeBtn->setImage(ui::Image::imageNamed("pron_cloese_pressed"), ui::StateHighlighted);
    closeBtn->setHidden(true);
    closeBtn->addTarget(ui::TouchUpInside, on(&QNPronViewController::nextCard));
    root->addSubview(closeBtn);

    // Added last so that it covers the whole screen and takes the touches meant for what lies
    // below. Code that raises another view must raise this one again if it has to stay on top.
    pauseView = std::make_shared<ui::View>(root->bounds());
    pauseView->setBackgroundColor(ui::Color::black().withAlpha(0.4));
    pauseView->setHidden(true);
    root->addSubview(pauseView);
    continueBtn = pictureButton("btn_continue", "btn_continue_pressed");
    continueBtn->setFrame(ui::Rect(w / 2 - 92, h / 2 - 10 - 56, 184, 56));
    continueBtn->setTitle("继续");
    continueBtn->addTarget(ui::TouchUpInside, on(&QNPronViewController::resume));
    pauseView->addSubview(continueBtn);
    restartBtn = pictureButton("btn_retry", "btn_retry_pressed");
    restartBtn->setFrame(ui::Rect(w / 2 - 92, h / 2 + 10, 184, 56));
    restartBtn->setTitle("重来");
    restartBtn->addTarget(ui::TouchUpInside, on(&QNPronViewController::restart));
    pauseView->addSubview(restartBtn);
}

void QNPronViewController::viewWillAppear(bool animated) {
    QNListTableViewController::viewWillAppear(animated);
    // The learner listens and speaks for minutes without touching.
    ui::Application::shared().setIdleTimerDisabled(true);
}

void QNPronViewController::viewWillDisappear(bool animated) {
    // Audio would otherwise play on after the screen has gone. The idle timer setting is the
    // application's, so it is given back here too, or the display would stay lit on later screens.
    XAudioManager::cancel();
    ui::Application::shared().setIdleTimerDisabled(false);
    QNListTableViewController::viewWillDisappear(animated);
}

// Stops what could still run or call back before the screen is dismissed: the background observer,
// the delayed step, the card's clock and the recorder. The zeroed token keeps the destructor from
// removing the observer a second time.
void QNPronViewController::closeScreen() {
    if (backgroundToken_) sys::NotificationCenter::shared().removeObserver(backgroundToken_);
    backgroundToken_ = 0;
    sys::MainLoop::shared().cancel(kNextCall);
    if (curCell_) curCell_->stopCard();
    if (recorder_) recorder_->stop();
    dismiss(*this);
}

// Null when curCard_ is outside the rows, as in an empty mission, so callers check before use.
std::shared_ptr<QNPronBasicCellItem> QNPronViewController::currentItem() const {
    if (curCard_ < 0 || curCard_ >= static_cast<int>(cardItems_.size())) return nullptr;
    return cardItems_[static_cast<size_t>(curCard_)];
}

std::string QNPronViewController::rowLabel() const { return levelid_ + "-" + std::to_string(curCard_); }

// ---------------------------------------------------------------- rows

void QNPronViewController::setupCardView() {
    // The old cell must stop before it is dropped, or its clock could go on asking for a recording
    // or the next card while another row is showing.
    if (curCell_) {
        curCell_->stopCard();
        curCell_->removeFromSuperview();
    }
    const auto item = currentItem();
    if (!item) return;
    curCell_ = std::dynamic_pointer_cast<QNPronBasicCell>(item->cellClass().newCell());
    curCell_->setFrame(ui::Rect(0, 0, curCardView->frame().size.width, curCardView->frame().size.height));
    curCell_->setTableViewCellItem(item);
    // score_ and mentorVoice_ mirror the row on show. playVoice and showResult read them, so both
    // are set before anything is played or drawn.
    score_ = item->score;
    mentorVoice_ = item->voice;
    curCardView->insertSubviewAt(curCell_, 0);
    curCell_->layoutIfNeeded();
    auto sen = std::dynamic_pointer_cast<QNPronSenCell>(curCell_);
    // In review the cell starts at its last step and nothing plays by itself. The review bar
    // offers what the row has, and an earlier grade is shown at once.
    if (complete_) {
        curCell_->setStep(QNPronBasicCell::kDone);
        checkRebackView();
        curCardView->bringSubviewToFront(rebackView);
        curCell_->hideStatus();
        if (score_) showResult();
    }
    if (sen) sen->resetResult();
}

// 0 is the header of the drill and the list, with the back and right-hand buttons. 1 is for a row
// opened from the list, which has only the close button below the card. Other values change
// nothing.
void QNPronViewController::setHeaderViewWithType(int type) {
    if (type != 0 && type != 1) return;
    backBtn->setHidden(type == 1);
    resetBtn->setHidden(type == 1);
    closeBtn->setHidden(type == 0);
}

void QNPronViewController::startCurrent() {
    if (curCell_) curCell_->triggerPlay();
}

void QNPronViewController::playVoice(const std::optional<std::string>&) {
    // The argument is not used: the sound is the current row's mentorVoice_. In review the bar is
    // hidden while it plays and comes back when it ends.
    if (complete_) rebackView->setHidden(true);
    if (curCell_) curCell_->startBlink();
    const std::string path = mentorVoice_ ? modelAudioPath(levelid_, *mentorVoice_) : std::string();
    std::weak_ptr<QNPronViewController> weak = self();
    // The player's completion runs on its own thread: the screen's part of
    // it goes back to the main thread.
    XAudioManager::playAudioComplete(path, [weak] {
        sys::MainLoop::shared().post([weak] {
            auto s = weak.lock();
            if (!s || !s->curCell_) return;
            s->curCell_->endBlink();
            // The sound's end may arrive after record-again was pressed. Hiding the status or
            // bringing the bar back then would disturb the running recording, so reviewRecording_
            // holds it off.
            if (s->complete_ && !s->reviewRecording_) {
                s->curCell_->hideStatus();
                s->checkRebackView();
            }
        });
    });
}

void QNPronViewController::showRecorder() {
    notice_.reset();
    voiceView->setHidden(false);
    endBtn->setHidden(false);
    // Each recording in a place of its own; the one before goes with it
    // (the row keeps its copy).
    auto answer = QNLocalSpeechEngine::newAnswer();
    // The recorder is turned to the new path before answer_ is replaced, so the former answer's
    // folder is not let go while the recorder still points into it.
    recorder_->setPath(answer->wav);
    recorder_->record();
    answer_ = std::move(answer);
    if (curCell_) curCell_->startBlink();
}

void QNPronViewController::stopRecorder() {
    // Ends a recording without using it: unlike endRecorder, it makes no copy and sends nothing to
    // be graded.
    recorder_->stop();
    if (curCell_) curCell_->endBlink();
    voiceView->setHidden(true);
    endBtn->setHidden(true);
}

void QNPronViewController::endRecorder() {
    // Both the finish button and the row can ask for the end. After the first call the recorder is
    // stopped and the button hidden, so a second call returns here and the answer is not sent
    // twice.
    if (!recorder_->isRecording() && endBtn->hidden()) return;
    QNLogManager::logLabel("pronEndRecordBtn", rowLabel());
    recorder_->stop();
    // Checked after the stop but before the copy, so a recording that is refused does not replace
    // the row's earlier one.
    if (const auto notice = QNAnswerNotice::forRecording(*recorder_)) return recordingNotSaved(*notice);
    const std::string copy = recordingCopyPath(levelid_, curCard_);
    if (!copy.empty()) {
        sys::removeItem(copy);
        sys::copyItem(recorder_->mp3Path(), copy);
    }
    // Called before sendData so that the scoring text is already up when a reply arrives and
    // replaces it.
    leaveRecording(kScoringText);
    sendData();
}

void QNPronViewController::leaveRecording(const std::string& status) {
    if (curCell_) {
        // Only a drill card has a step to finish; in review the cell is already at its last one.
        // The status is set after this and after the blinking ends, so the new text is what
        // remains.
        if (!complete_) curCell_->finishCard();
        curCell_->endBlink();
        curCell_->showStatus();
        curCell_->setStatusLabel(status);
    }
    voiceView->setHidden(true);
    endBtn->setHidden(true);
    reviewRecording_ = false;
}

void QNPronViewController::sendData() {
    const auto current = currentItem();
    if (!current) return;
    const json& item = current->dictionary;
    const std::string id = sys::textField(item, "id").value_or("");
    std::weak_ptr<QNPronViewController> weak = self();
    // The row at the time of sending goes along with the request. If row 3 was sent and the
    // learner is on row 4 when the reply comes, the two numbers differ and the reply is dropped.
    const int row = curCard_;
    // The answer's folder stays until the scoring has reported, even past
    // this row: its recording's path holds good only while it lives.
    QNSpeechEngine::sharedInstance().getFeedback(
        referenceText(item), recorder_->path(), recorder_->mp3Path(), id.empty() ? std::nullopt : std::optional(id),
        kQNQuestionTypePronunFeedback,
        [weak, row, answer = answer_](const std::optional<json>& result, QNSpeechResultSource source) {
            auto s = weak.lock();
            if (!s || s->curCard_ != row) return;
            // No result at all ends in an alert and leaves the row's grade as it was. A result
            // that only carries a refusal is sorted out in didGetSpeechResult.
            if (!result) return s->getResultFailed();
            // Read as a read-aloud reply, whatever was asked: only the grade shows.
            QNSpeechResult adapted = QNResultAdapter::resultAdapter(*result, QNNetSpeechEngine::kCategoryFeedback);
            adapted.offline = source == QNSpeechResultSourceLocal;
            s->didGetSpeechResult(adapted);
        });
}

void QNPronViewController::recordingNotSaved(const std::string& notice) {
    notice_ = notice;
    // Kept on the row as well as shown on the card, since the list draws its cells from the rows.
    if (const auto item = currentItem()) item->notice = notice;
    leaveRecording(notice);
    // The row waits: the review bar's record-again button takes it up, and
    // its earlier recording (if any) can still be heard.
    checkRebackView();
    curCardView->bringSubviewToFront(rebackView);
    // retry hides the close button, and the header's buttons are hidden in review too, so without
    // this the learner could not get back to the list.
    if (complete_) closeBtn->setHidden(false);
}

void QNPronViewController::getResultFailed() {
    auto alert = std::make_shared<ui::AlertView>(kFailedTitle, kFailedMessage, kFailedButton, std::vector<std::string>{});
    alert->show();
}

void QNPronViewController::didGetSpeechResult(const QNSpeechResult& result) {
    // A refused answer leaves the grade, the stored history and the badge untouched.
    if (result.notSaved()) return recordingNotSaved(*result.notice);
    // The order matters from here on: saveHistoryScore stores isLocal_, and showResult draws from
    // both isLocal_ and score_, so both must be set before those calls.
    isLocal_ = result.offline;
    const std::string grade = gradeForScore(result.score);
    const auto item = currentItem();
    if (!item) return;
    item->score = grade;
    item->notice = result.notice;
    score_ = grade;
    saveHistoryScore(grade);
    if (curCell_) {
        // A graded answer takes the place of what the row's last recording
        // was told.
        if (result.notice) curCell_->setStatusLabel(*result.notice);
        else curCell_->hideStatus();
    }
    showResult();
}

bool QNPronViewController::popoverShowing() const {
    // While either cover is up, showResult does not plan the next card. resume plans it once the
    // learner goes on.
    return (popoverWindow_ && !popoverWindow_->hidden()) || !pauseView->hidden();
}

void QNPronViewController::showResult() {
    auto root = view();
    const double w = root->bounds().size.width;
    auto f = resultView->frame();
    // The last showing left the badge at its resting place, so it goes back past the right edge
    // before it slides in again.
    resultView->setFrame(ui::Rect(w, f.origin.y, kResultWidth, kResultHeight));
    resultView->setHidden(false);
    // Walks a copy of the list, because removing a child changes the list being walked.
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(resultView->subviews())) sub->removeFromSuperview();
    auto badge = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kResultWidth, kResultHeight));
    badge->setImage(ui::Image::imageNamed("score_" + score_.value_or("e")));
    resultView->addSubview(badge);
    if (isLocal_) {
        auto mark = std::make_shared<ui::ImageView>(ui::Rect(12, 4, 16, 32));
        mark->setImage(ui::Image::imageNamed("offlineScore"));
        resultView->addSubview(mark);
    }
    root->bringSubviewToFront(resultView);
    // Raised after the badge, so a grade that arrives during a pause does not lie over the pause
    // overlay.
    root->bringSubviewToFront(pauseView);
    std::weak_ptr<QNPronViewController> weak = self();
    // What follows once the badge is in place. A review gets its close button and bar back; a
    // drill moves on after kNextDelay. The delayed call carries the key kNextCall, so pausing,
    // quitting or restarting can cancel it.
    auto slid = [weak](bool) {
        auto s = weak.lock();
        if (!s) return;
        if (s->complete_) {
            s->closeBtn->setHidden(false);
            s->checkRebackView();
        } else if (!s->popoverShowing()) {
            sys::MainLoop::shared().postAfter(
                sys::seconds(kNextDelay),
                [weak] {
                    if (auto t = weak.lock()) t->nextCard();
                },
                kNextCall);
        }
    };
    const ui::Rect target(w - kResultWidth, f.origin.y, kResultWidth, kResultHeight);
    // In review the badge is put straight into place without sliding, and the follow-up is called
    // by hand because no animation will call it.
    if (complete_) {
        resultView->setFrame(target);
        slid(true);
        return;
    }
    ui::View::animate(kBarSeconds, [this, target] { resultView->setFrame(target); }, slid);
}

void QNPronViewController::nextCard() {
    // Drops a step that is still waiting. If this call came from elsewhere, the waiting one would
    // move on again and skip a row.
    sys::MainLoop::shared().cancel(kNextCall);
    setHeaderViewWithType(0);
    if (curCell_) curCell_->stopCard();
    resultView->setHidden(true);
    // With 3 rows and curCard_ at 2, 3 >= 3 makes this the last. In review the close button comes
    // here too and leads back to the list from whichever row is open.
    const bool last = curCard_ + 1 >= static_cast<int>(cardItems_.size());
    if (last || complete_) {
        // With the list already on show there is no card to leave, so the request turns into the
        // question whether to quit.
        if (!tableView()->hidden()) return quiteOut();
        QNLogManager::logLabel("pronCompleteCardCloseBtn", rowLabel());
        return showList();
    }
    ++curCard_;
    setupCardView();
    startCurrent();
}

void QNPronViewController::showList() {
    resultView->setHidden(true);
    curCardView->setHidden(true);
    closeBtn->setHidden(true);
    tableView()->setHidden(false);
    // Done on the first arrival in a run. Later returns from a review keep the sections, and the
    // reload below redraws them from the same row objects, which by then carry any new grade.
    if (!complete_) {
        std::vector<XTableSection> sections;
        for (const auto& item : cardItems_) {
            XTableSection section;
            // One section for each row, so a section's number is the row's number. openRow and the
            // scrolling below rely on this.
            section.items.push_back(item);
            sections.push_back(std::move(section));
        }
        setItems(std::move(sections));
        complete_ = true;
        isUpdated_ = true;
        // From here the right-hand header button restarts instead of pausing; pause() makes the
        // same switch by testing complete_.
        setPictures(*resetBtn, "pron_refresh", "pron_refresh_pressed");
    }
    setHeaderViewWithType(0);
    tableView()->reloadData();
    const bool lastRow = curCard_ + 1 >= static_cast<int>(cardItems_.size());
    // Opens the list at the row last worked on. An empty list is skipped, as it has no section to
    // scroll to.
    if (!cardItems_.empty()) tableView()->scrollToRow(ui::IndexPath{curCard_, 0}, lastRow ? 1 : 2, false);
    setShowBars(false);
}

void QNPronViewController::setShowBars(bool show) {
    // A repeated request starts no new animation, so callers need not know the present state. With
    // h 480 and a footer 90 high, the top goes to 390 when shown and to 480, just off the screen,
    // when hidden.
    if (show == showBars_) return;
    showBars_ = show;
    const double h = view()->bounds().size.height;
    auto f = footer->frame();
    const ui::Rect target(f.origin.x, show ? h - f.size.height : h, f.size.width, f.size.height);
    ui::View::animate(kBarSeconds, [this, target] { footer->setFrame(target); });
}

void QNPronViewController::updatePower(double power) { voiceView->setPercent(power, true); }

// ---------------------------------------------------------------- pause, quit, restart

void QNPronViewController::pause() {
    if (complete_) return restart();
    QNLogManager::logLabel("PronPauseBtn", rowLabel());
    if (curCell_) curCell_->stopCard();
    // A graded card may be waiting to move on. Without this the next card would start playing
    // under the overlay.
    sys::MainLoop::shared().cancel(kNextCall);
    pauseView->setHidden(false);
    view()->bringSubviewToFront(pauseView);
}

void QNPronViewController::enterBackground() {
    // Once the list has been reached there is no running drill to hold. Before that the learner
    // comes back to the pause overlay, and the drill goes on only after a press.
    if (complete_) return;
    if (curCell_) curCell_->stopCard();
    sys::MainLoop::shared().cancel(kNextCall);
    pauseView->setHidden(false);
    view()->bringSubviewToFront(pauseView);
}

void QNPronViewController::resume() {
    QNLogManager::logLabel(complete_ ? "pronPopoverBackBtn" : "PronContinueBtn", levelid_);
    pauseView->setHidden(true);
    // A visible badge means the row is already graded and only the step to the next one was held
    // up. The wait is planned again, since playing the card once more would ask for a second
    // answer.
    if (!resultView->hidden() && !complete_) {
        std::weak_ptr<QNPronViewController> weak = self();
        sys::MainLoop::shared().postAfter(
            sys::seconds(kNextDelay),
            [weak] {
                if (auto s = weak.lock()) s->nextCard();
            },
            kNextCall);
        return;
    }
    // The cell kept its step when it was stopped, so the interrupted phase runs again from its
    // start. In review nothing was running, and closing the box is enough.
    if (curCell_ && !complete_) curCell_->resumeCard();
}

// Only asks; restartOK does the work once the learner confirms. The right button's block is set
// each time because quiteOut uses the same box with another one.
void QNPronViewController::restart() {
    QNLogManager::logLabel("PronRestartBtn", levelid_);
    pauseView->setHidden(true);
    std::weak_ptr<QNPronViewController> weak = self();
    popoverWindow_->setRestartWindow();
    popoverWindow_->setComplete([weak] {
        if (auto s = weak.lock()) s->restartOK();
    });
    popoverWindow_->setHidden(false);
}

void QNPronViewController::restartOK() {
    sys::MainLoop::shared().cancel(kNextCall);
    if (recorder_->isRecording()) recorder_->stop();
    curCard_ = 0;
    // complete_ still tells here where the restart came from: after a run the list has to give way
    // to the card area, while in a drill the card is already showing.
    if (complete_) {
        QNLogManager::logLabel("pronCompleteRestartBtn", levelid_);
        tableView()->setHidden(true);
        curCardView->setHidden(false);
    } else {
        QNLogManager::logLabel("pronPopoverRestartBtn", levelid_);
    }
    // Cleared before setupCardView, which would otherwise put the first row up for review instead
    // of preparing it to play.
    complete_ = false;
    reviewRecording_ = false;
    rebackView->setHidden(true);
    resultView->setHidden(true);
    closeBtn->setHidden(true);
    voiceView->setHidden(true);
    endBtn->setHidden(true);
    setHeaderViewWithType(0);
    setupCardView();
    setPictures(*resetBtn, "stop", "stop_press");
    startCurrent();
    // The footer was slid away when the list came up. In a restart from the middle of a drill it
    // is still there and this does nothing.
    setShowBars(true);
}

void QNPronViewController::quiteOut() {
    view()->bringSubviewToFront(curCardView);
    QNLogManager::logLabel("PronQuitBtn", levelid_);
    // The card and the waiting step are halted before the question appears, so nothing plays or
    // moves on behind the box. The left button picks the drill up again through resume.
    if (curCell_) curCell_->stopCard();
    sys::MainLoop::shared().cancel(kNextCall);
    std::weak_ptr<QNPronViewController> weak = self();
    popoverWindow_->setQuiteWindow();
    popoverWindow_->setComplete([weak] {
        if (auto s = weak.lock()) s->closeScreen();
    });
    popoverWindow_->setHidden(false);
}

void QNPronViewController::finishMission() {
    QNLogManager::logLabel("PronCompleteBtn", levelid_);
    // False when a finished mission was opened and not run through again, so leaving it gives no
    // new stars.
    if (!isUpdated_) return closeScreen();
    totalScore();
}

// ---------------------------------------------------------------- review

void QNPronViewController::didSelectObject(const std::shared_ptr<XTableViewCellItem>&,
                                           const std::shared_ptr<ui::TableView>&, std::optional<ui::IndexPath> index) {
    // Each section holds one row, so the section is the row's number.
    if (index) openRow(index->section);
}

void QNPronViewController::openRow(int row) {
    if (row < 0 || row >= static_cast<int>(cardItems_.size())) return;
    tableView()->setHidden(true);
    setHeaderViewWithType(1);
    curCard_ = row;
    // Read back from what was stored with the row's grade, and before setupCardView, whose badge
    // shows the offline mark from it. A row without a stored value counts as not local.
    isLocal_ = getHistoryIsLocal(row) == std::optional<std::string>("YES");
    setupCardView();
    curCardView->setHidden(false);
    setShowBars(true);
    QNLogManager::logLabel("pronCompleteClickCard", rowLabel());
}

void QNPronViewController::checkRebackView() {
    const auto item = currentItem();
    if (!item) return;
    const bool mentor = item->voice.has_value();
    // Looks for the file itself, so a recording from an earlier visit can be played as well.
    // Recording again is offered for sentence rows only, and the whole bar stays hidden when none
    // of the three applies.
    const bool own = sys::fileExists(recordingCopyPath(levelid_, curCard_));
    const bool again = std::dynamic_pointer_cast<QNPronSenCellItem>(item) != nullptr;
    mentorBtn->setEnabled(mentor);
    yourBtn->setEnabled(own);
    retryBtn->setEnabled(again);
    rebackView->setHidden(!(mentor || own || again));
}

void QNPronViewController::mentorVoice() {
    QNLogManager::logLabel("pronCompleteMentorVoiceBtn", rowLabel());
    // Stops any sound still playing before the new one starts. The label is set here because
    // playVoice only makes the status blink and does not say what is being heard.
    XAudioManager::cancel();
    if (curCell_) {
        curCell_->showStatus();
        curCell_->setStatusLabel(kListenText);
    }
    playVoice(mentorVoice_);
}

void QNPronViewController::myVoice() {
    XAudioManager::cancel();
    if (curCell_) {
        curCell_->showStatus();
        curCell_->setStatusLabel(kOwnText);
        curCell_->startBlink();
    }
    // Hidden while the recording plays, so none of the three buttons can be pressed meanwhile; the
    // completion below checks again which of them apply and brings the bar back.
    rebackView->setHidden(true);
    QNLogManager::logLabel("pronCompleteYourVoiceBtn", rowLabel());
    std::weak_ptr<QNPronViewController> weak = self();
    XAudioManager::playAudioComplete(recordingCopyPath(levelid_, curCard_), [weak] {
        // As in playVoice, the end of the sound is handed to the main thread before any view is
        // touched, and the screen is looked up again because it may have closed by then.
        sys::MainLoop::shared().post([weak] {
            auto s = weak.lock();
            if (!s || !s->curCell_) return;
            s->curCell_->endBlink();
            s->curCell_->hideStatus();
            s->checkRebackView();
        });
    });
}

void QNPronViewController::retry() {
    QNLogManager::logLabel("pronCompleteRetryBtn", rowLabel());
    XAudioManager::cancel();
    // Marks a recording made from the review bar, so that the late end of a sound leaves the
    // status and the bar alone. leaveRecording and restartOK clear it.
    reviewRecording_ = true;
    if (curCell_) curCell_->endBlink();
    rebackView->setHidden(true);
    resultView->setHidden(true);
    if (auto sen = std::dynamic_pointer_cast<QNPronSenCell>(curCell_)) sen->resetResult();
    if (curCell_) {
        curCell_->showStatus();
        curCell_->setStatusLabel(kFollowText);
    }
    showRecorder();
    // There is no leaving the row while it records. The close button returns with the grade in
    // showResult or with the message in recordingNotSaved.
    closeBtn->setHidden(true);
}

void QNPronViewController::scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) {
    QNListTableViewController::scrollViewDidEndDragging(sv, willDecelerate);
    QNLogManager::log("pronCompleteSlide");
}

// ---------------------------------------------------------------- grading

int QNPronViewController::starsForGrades(const std::vector<std::optional<std::string>>& grades) {
    // Averages the points of the graded rows only. A row without a grade, or with an unknown
    // letter, is left out, while an e counts as 0 and pulls the mean down. Grades a, c and none
    // give (3 + 2) / 2 = 2.5.
    int points = 0, counted = 0;
    for (const auto& g : grades) {
        if (!g) continue;
        static const std::pair<const char*, int> kPoints[] = {{"a", 3}, {"b", 2}, {"c", 2}, {"d", 1}, {"e", 0}};
        for (const auto& [letter, value] : kPoints)
            if (*g == letter) {
                points += value;
                ++counted;
            }
    }
    // With nothing graded there is no mean to take, and dividing would be by zero.
    if (counted == 0) return 0;
    return QNMissionEnd::starsForMean(static_cast<double>(points) / counted);
}

void QNPronViewController::totalScore() {
    std::vector<std::optional<std::string>> grades;
    // Taken from the rows rather than from the stored history. In a mission finished before, a row
    // that was not graded again still counts with the grade loadData gave it.
    for (const auto& item : cardItems_) grades.push_back(item->score);
    const int stars = starsForGrades(grades);
    end_->saveStars(stars);
    end_->allMissionComplete(stars);
    end_->updateUserMissionScore();
}
