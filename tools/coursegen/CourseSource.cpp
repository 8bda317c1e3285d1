/*
 * Reads a course written as "key: value" text files into a tree of lessons, levels, missions and
 * cards, and derives from that tree the speech and pictures of a mission, the catalogue and
 * mission JSON, and the words and phonetic text checked against a dictionary. readCourse comes
 * first: it reads the course file, runs a LessonReader over each lesson file into the same Course,
 * then checks the speakers. The functions after it rely on the checks made while reading. Media
 * file names are built in both missionMedia and missionFile, and the two must agree.
 */
#include "tools/coursegen/CourseSource.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "lessons/JWDataManager.h"
#include "pronunciation/QNPronViewController.h"
#include "scoring/PhoneticSymbols.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"

namespace course {

using nlohmann::json;

namespace {

constexpr const char* kCourseFile = "course.txt";
// The bundle's lesson data package unpacks into the app's data folder.
constexpr const char* kLessonDataFolder = "lessonData";
// These two words are what a "mission:" line must end with, and the catalogue writes them
// unchanged as the mission's type, so changing one changes both the source format and the JSON.
constexpr const char* kNormal = "normal";
constexpr const char* kPronunciation = "pronunciation";
// The blanks belong to the separator: "tea | milk" is two options, "tea|milk" is one.
constexpr const char* kOptionSeparator = " | ";
// A line break of a transcript as the mission file writes it: the cards
// turn the two characters into a line feed.
constexpr const char* kTranscriptBreak = "\\n";

// One source line, already trimmed, with its line number kept for error messages.
struct Entry {
    std::string key, value;
    int line = 0;
};

// The "key: value" lines of a source file; blank lines and lines starting
// with "#" are left out.
std::optional<std::vector<Entry>> readEntries(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::vector<Entry> entries;
    std::string text;
    // The number counts blank and comment lines too, so that an error names the line an editor
    // shows.
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string line = trimmed(text);
        if (line.empty() || line[0] == '#') continue;
        // The first colon ends the key, so a value may hold colons of its own: "dialogue: Tom:
        // Hello" has the key "dialogue" and the value "Tom: Hello".
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": no \"key: value\" here";
            return std::nullopt;
        }
        entries.push_back({trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)), number});
    }
    return entries;
}

// Empty parts are dropped, so the callers' size checks count only options that have text.
std::vector<std::string> splitOptions(const std::string& value) {
    std::vector<std::string> out;
    for (auto& part : splitByString(value, kOptionSeparator)) {
        std::string p = trimmed(part);
        if (!p.empty()) out.push_back(std::move(p));
    }
    return out;
}

// Digits only: an empty text, a sign or a blank gives nothing. Callers therefore need to refuse
// zero themselves, but not negative numbers.
std::optional<int> wholeNumber(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), isAsciiDigit)) return std::nullopt;
    return parseInt(text);
}

// The picture of a picture-choice option: its name in lower case with "_"
// for blanks ("half past eight" is half_past_eight).
std::string pictureName(const std::string& option) {
    // Both missionMedia and missionFile name pictures through this function, which is what makes
    // the file in the mission JSON match the file that is listed for making.
    std::string name = toLowerCopy(option);
    replaceChar(name, ' ', '_');
    return name;
}

// Who speaks a talk line: the learner's model voice, the teacher for a
// mentor, or the named speaker.
std::string voiceSpeaker(const std::string& role) { return role == kMentor ? kTeacher : role; }

// Joins the lines as "Speaker: text" with the two-character break between them and none at either
// end: Tom's "Hi" and Ann's "Hello" give "Tom: Hi\nAnn: Hello" on one line.
std::string transcript(const std::vector<Line>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : kTranscriptBreak) + l.speaker + ": " + l.text;
    return out;
}

// Reads one lesson file into the course.
class LessonReader {
public:
    // Keeps references to the caller's course and error text, so both must outlive the reader.
    // Finished lessons are appended to whatever the course already holds.
    LessonReader(std::string path, Course& course, std::string& error)
        : path_(std::move(path)), course_(course), error_(error) {}

    // Feeds the entries to take() one by one, then closes whatever is still open, because no
    // further heading comes to do it. A file without entries adds no lesson and still succeeds. On
    // failure the course may already hold lessons from this file, so the caller has to discard it.
    bool read() {
        const auto entries = readEntries(path_, error_);
        if (!entries) return false;
        for (const auto& e : *entries) {
            // Set before take() so that fail() can name the line without being passed it.
            line_ = e.line;
            if (!take(e.key, e.value)) return false;
        }
        return finishCard() && finishMission() && finishLevel() && finishLesson();
    }

private:
    // Returns false so that a caller can report and give up in one return statement.
    bool fail(const std::string& message) {
        error_ = path_ + ":" + std::to_string(line_) + ": " + message;
        return false;
    }

    // A heading closes everything open at its own depth and below, innermost first, because each
    // finish step moves its item into the parent that is still open. Any other key goes to the
    // innermost open item. The fields of a lesson, level or mission must therefore stand before
    // its first child: a "tips:" after a "card:" is refused as a card field, not given to the
    // mission.
    bool take(const std::string& key, const std::string& value) {
        if (key == "lesson") return finishCard() && finishMission() && finishLevel() && finishLesson() && startLesson(value);
        if (key == "level") return finishCard() && finishMission() && finishLevel() && startLevel(value);
        if (key == "mission") return finishCard() && finishMission() && startMission(value);
        if (key == "card") return finishCard() && startCard(value);
        if (card_) return cardField(key, value);
        if (mission_) return missionField(key, value);
        if (level_) return levelField(key, value);
        if (lesson_) return lessonField(key, value);
        return fail("\"" + key + "\" before the first \"lesson:\"");
    }

    // Lessons are numbered from 1 across the whole course, not per file: the course is shared, so
    // if the first file held lesson 1, the next must open with lesson 2.
    bool startLesson(const std::string& value) {
        const auto n = wholeNumber(value);
        if (!n || *n != int(course_.lessons.size()) + 1)
            return fail("lesson " + std::to_string(course_.lessons.size() + 1) + " comes next");
        lesson_ = Lesson{};
        lesson_->number = *n;
        // Ids have six numbers, filled from the left: lesson 2 is 2-0-0-0-0-0, its level 3 is
        // 2-3-0-0-0-0, and mission 4 of that level is 2-3-1-4-0-0.
        lesson_->id = std::to_string(*n) + "-0-0-0-0-0";
        return true;
    }

    bool lessonField(const std::string& key, const std::string& value) {
        if (key == "title") lesson_->title = value;
        else if (key == "des") lesson_->des = value;
        else if (key == "tips") lesson_->tips = value;
        else if (key == "goal") {
            const auto n = wholeNumber(value);
            if (!n || *n <= 0) return fail("a lesson's goal is a number of stars");
            lesson_->goal = *n;
        } else return fail("a lesson has no \"" + key + "\"");
        return true;
    }

    // Numbers start again at 1 in each lesson and may not skip. The count is right because take()
    // has already moved the previous level into the lesson.
    bool startLevel(const std::string& value) {
        if (!lesson_) return fail("a level outside a lesson");
        const auto n = wholeNumber(value);
        if (!n || *n != int(lesson_->levels.size()) + 1)
            return fail("level " + std::to_string(lesson_->levels.size() + 1) + " comes next");
        level_ = Level{};
        level_->number = *n;
        level_->id = std::to_string(lesson_->number) + "-" + std::to_string(*n) + "-0-0-0-0";
        return true;
    }

    bool levelField(const std::string& key, const std::string& value) {
        if (key == "title-chs") level_->titleChs = value;
        else if (key == "title-eng") level_->titleEng = value;
        else if (key == "des") level_->des = value;
        else if (key == "tips") level_->tips = value;
        else if (key == "category") level_->category = value;
        else if (key == "tag") level_->tag = value;
        else if (key == "depend") level_->depend = value;
        else if (key == "lock") {
            if (value != "true" && value != "false") return fail("\"lock\" is true or false");
            level_->locked = value == "true";
        } else return fail("a level has no \"" + key + "\"");
        return true;
    }

    // The value has two words, such as "4 pronunciation".
    bool startMission(const std::string& value) {
        if (!level_) return fail("a mission outside a level");
        const auto words = splitWhitespace(value);
        // The number is only read when there are exactly two words. The test below checks it
        // first, so words[1] is not touched when the value is shorter.
        const auto n = words.size() == 2 ? wholeNumber(words[0]) : std::nullopt;
        if (!n || *n != int(level_->missions.size()) + 1 || (words[1] != kNormal && words[1] != kPronunciation))
            return fail("\"mission: " + std::to_string(level_->missions.size() + 1) + " normal\" or \"... pronunciation\" comes next");
        mission_ = Mission{};
        mission_->number = *n;
        mission_->type = words[1];
        // The third number is the unit; it is fixed at 1 because the catalogue gives each level a
        // single unit.
        mission_->id = std::to_string(lesson_->number) + "-" + std::to_string(level_->number) + "-1-" + std::to_string(*n) + "-0-0";
        return true;
    }

    bool missionField(const std::string& key, const std::string& value) {
        if (key == "title-chs") mission_->titleChs = value;
        else if (key == "title-eng") mission_->titleEng = value;
        else if (key == "des") mission_->des = value;
        else if (key == "tips") mission_->tips = value;
        else if (key == "word" || key == "sentence") {
            // Together with the type check in startCard, this keeps cards and drill rows from
            // meeting in one mission. missionMedia needs that, since both are numbered from 1 and
            // use the same file names.
            if (mission_->type != kPronunciation) return fail("drill rows belong to a pronunciation mission");
            DrillRow row;
            row.sentence = key == "sentence";
            const auto parts = splitOptions(value);
            // A sentence may carry an explanation after the separator, kept as the row's lead; a
            // word may not. "sentence: How are you? | A greeting" gives the text "How are you?"
            // and the lead "A greeting".
            if (parts.empty() || parts.size() > (row.sentence ? 2u : 1u))
                return fail(row.sentence ? "\"sentence: text | explanation\"" : "\"word: text\"");
            row.text = parts[0];
            if (parts.size() == 2) row.lead = parts[1];
            mission_->rows.push_back(std::move(row));
        } else return fail("a mission has no \"" + key + "\"");
        return true;
    }

    // The type is checked here but the fields are not, as they follow on later lines; finishCard
    // judges the card once it is complete.
    bool startCard(const std::string& value) {
        if (!mission_) return fail("a card outside a mission");
        if (mission_->type != kNormal) return fail("cards belong to a normal mission");
        static const std::set<std::string> types{"CHOS", "REPE", "TALK", "MKST", "AUDIOCHOS", "SORT"};
        if (!types.count(value)) return fail("no card type \"" + value + "\"");
        card_ = Card{};
        card_->type = value;
        // Remembered because the card is checked only when a later heading or the end of the file
        // closes it, and line_ has moved on by then.
        cardLine_ = line_;
        return true;
    }

    // Any known key is accepted on any card type. A repeated "question", "answer" or "options"
    // replaces the earlier one, while "dialogue" and "line" add to their lists.
    bool cardField(const std::string& key, const std::string& value) {
        if (key == "question") card_->question = value;
        else if (key == "answer") card_->answer = value;
        else if (key == "evaluation") card_->evaluation = value;
        else if (key == "tip") card_->tip = value;
        else if (key == "options") card_->options = splitOptions(value);
        else if (key == "parts") card_->parts = splitOptions(value);
        else if (key == "dialogue") {
            // Split at the first colon again, so a time in the text survives: "Tom: It is 8:30"
            // has the speaker "Tom" and the text "It is 8:30".
            const size_t colon = value.find(':');
            if (colon == std::string::npos) return fail("\"dialogue: Speaker: text\"");
            card_->dialogue.push_back({trimmed(value.substr(0, colon)), trimmed(value.substr(colon + 1))});
        } else if (key == "line") {
            const auto parts = splitOptions(value);
            if (parts.size() != 2) return fail("\"line: speaker | text\"");
            card_->lines.push_back({parts[0], parts[1]});
        } else return fail("a card has no \"" + key + "\"");
        return true;
    }

    // Moves the error position back to the "card:" line before failing, so the message points at
    // the card and not at the heading that closed it.
    bool needs(bool ok, const std::string& what) {
        if (ok) return true;
        line_ = cardLine_;
        return fail("a " + card_->type + " card needs " + what);
    }

    // The answer counts from 1: with three options, "1" to "3" pass, and "0", "4" or the option's
    // own text fail. The lower bound is tested before the cast to size_t.
    bool choiceAnswer(size_t options) {
        const auto n = wholeNumber(card_->answer);
        return needs(n && *n >= 1 && size_t(*n) <= options, "\"answer:\" the number of its right option");
    }

    // Checks the open card by its type and moves it into the mission; with no card open it does
    // nothing and succeeds, so take() can call it at any heading.
    bool finishCard() {
        if (!card_) return true;
        const Card& c = *card_;
        bool ok = true;
        // Each chain stops at the first check that fails, so one message is written. The order
        // also matters in the TALK chain: its size check must come before the lines are indexed. A
        // REPE question may hold no "@" or exactly two, one on each side of the key word.
        if (c.type == "CHOS")
            ok = needs(!c.question.empty(), "a question") && needs(c.options.size() >= 2, "two options or more") &&
                 choiceAnswer(c.options.size()) && needs(!c.dialogue.empty(), "a dialogue to hear");
        else if (c.type == "REPE")
            ok = needs(!c.question.empty(), "a sentence") &&
                 needs(std::count(c.question.begin(), c.question.end(), '@') % 2 == 0 &&
                           std::count(c.question.begin(), c.question.end(), '@') <= 2,
                       "one key word between two \"@\" at most");
        else if (c.type == "TALK")
            ok = needs(c.lines.size() == 2, "two lines") &&
                 needs(std::count_if(c.lines.begin(), c.lines.end(), [](const Line& l) { return l.speaker == kLearner; }) == 1,
                       "one line of \"me\"") &&
                 needs(c.lines[0].speaker != kMentor || c.lines[1].speaker == kLearner, "the learner's answer after a mentor");
        else if (c.type == "MKST" || c.type == "SORT")
            ok = needs(!c.question.empty(), "a question") && needs(c.parts.size() >= 2, "two parts or more") &&
                 needs(!c.answer.empty(), "an answer");
        else if (c.type == "AUDIOCHOS")
            ok = needs(!c.question.empty(), "a question") && needs(c.options.size() >= 2, "two options or more") &&
                 choiceAnswer(c.options.size()) && needs(!c.dialogue.empty(), "a dialogue to show");
        if (!ok) return false;
        mission_->cards.push_back(std::move(*card_));
        // A moved-from optional still holds a value. Without the reset, take() would go on sending
        // keys to the finished card.
        card_.reset();
        return true;
    }

    // The errors here name the mission by id, because line_ already stands at the heading that
    // closed it, or at the last entry of the file.
    bool finishMission() {
        if (!mission_) return true;
        if (mission_->titleChs.empty() || mission_->titleEng.empty()) return fail("mission " + mission_->id + " needs both titles");
        // Just the list that belongs to the mission's type is looked at; the other one is empty,
        // as startCard and missionField refuse to fill it.
        if (mission_->type == kNormal ? mission_->cards.empty() : mission_->rows.empty())
            return fail("mission " + mission_->id + " has nothing to practise");
        level_->missions.push_back(std::move(*mission_));
        mission_.reset();
        return true;
    }

    bool finishLevel() {
        if (!level_) return true;
        if (level_->missions.empty()) return fail("level " + level_->id + " has no mission");
        // The tag is required because the catalogue writes it as the level's "lockTag".
        if (level_->tag.empty()) return fail("level " + level_->id + " needs a tag");
        lesson_->levels.push_back(std::move(*level_));
        level_.reset();
        return true;
    }

    // Only here does anything reach the course, so a lesson is added whole, with its levels and
    // missions inside, or not at all.
    bool finishLesson() {
        if (!lesson_) return true;
        if (lesson_->levels.empty()) return fail("lesson " + lesson_->id + " has no level");
        course_.lessons.push_back(std::move(*lesson_));
        lesson_.reset();
        return true;
    }

    std::string path_;
    Course& course_;
    std::string& error_;
    int line_ = 0, cardLine_ = 0;
    // The open items are nested: an open card implies an open mission, that an open level, and
    // that an open lesson. The start methods refuse a child without its parent, and take() closes
    // children first, so the finish methods can use the parent without testing it.
    std::optional<Lesson> lesson_;
    std::optional<Level> level_;
    std::optional<Mission> mission_;
    std::optional<Card> card_;
};

// Reads "speaker = engine name", with a speed as a third word for espeak-ng, which must have one,
// while flite and festival must not. A value without "=" leaves both the speaker and the words
// empty and falls into the same error as an unknown engine.
bool readVoice(const Entry& e, Course& course, const std::string& path, std::string& error) {
    const size_t eq = e.value.find('=');
    const auto words = eq == std::string::npos ? std::vector<std::string>{} : splitWhitespace(e.value.substr(eq + 1));
    Voice v;
    if (eq != std::string::npos) v.speaker = trimmed(e.value.substr(0, eq));
    if (words.size() >= 2) {
        v.engine = words[0];
        v.name = words[1];
    }
    const bool espeak = v.engine == "espeak-ng";
    // The word count is tested before words[2] is read, and the speed must be digits only, which
    // lets the parse below go unchecked.
    const bool known = (espeak && words.size() == 3 && wholeNumber(words[2])) ||
                       ((v.engine == "flite" || v.engine == "festival") && words.size() == 2);
    if (v.speaker.empty() || !known) {
        error = path + ":" + std::to_string(e.line) +
                ": \"voice: speaker = flite NAME\", \"... = espeak-ng NAME WORDS-PER-MINUTE\" or \"... = festival NAME\"";
        return false;
    }
    if (espeak) v.speed = parseInt(words[2]);
    course.voices.push_back(std::move(v));
    return true;
}

// Every speaker of the course has a voice.
bool checkSpeakers(const Course& course, std::string& error) {
    // Walks the media and not the source lines, so speakers are checked as they will be voiced: a
    // mentor counts as the teacher, and the speakers that missionMedia supplies itself, such as
    // the teacher of a REPE card, are covered too.
    for (const Mission* m : allMissions(course))
        for (const Media& media : missionMedia(*m))
            for (const Line& l : media.speech)
                if (!course.voiceOf(l.speaker)) {
                    error = "mission " + m->id + ": no voice for \"" + l.speaker + "\" in " + kCourseFile;
                    return false;
                }
    return true;
}

// Stream output drops trailing zeros: 6.0 becomes "6" and 2.5 stays "2.5", where std::to_string
// would give "6.000000".
std::string seconds(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

// The first voice given for a speaker wins; null when there is none. The pointer leads into the
// voices list and is good only until that list changes.
const Voice* Course::voiceOf(const std::string& speaker) const {
    for (const auto& v : voices)
        if (v.speaker == speaker) return &v;
    return nullptr;
}

// Fills error and returns nothing at the first fault, so a partly read course does not get out.
std::optional<Course> readCourse(const std::string& folder, std::string& error) {
    const std::string path = folder + "/" + kCourseFile;
    const auto entries = readEntries(path, error);
    if (!entries) return std::nullopt;
    Course course;
    // Collected first and read after the loop, so course.txt may list its voices, version and
    // lessons in any order. The lessons themselves must be listed in number order.
    std::vector<std::string> lessonFiles;
    for (const auto& e : *entries) {
        const std::string at = path + ":" + std::to_string(e.line) + ": ";
        if (e.key == "version") {
            const auto n = wholeNumber(e.value);
            if (!n || *n <= 0) {
                error = at + "the catalogue version is a number above 0";
                return std::nullopt;
            }
            course.version = *n;
        } else if (e.key == "app-version") {
            course.appVersion = e.value;
        } else if (e.key == "voice") {
            if (!readVoice(e, course, path, error)) return std::nullopt;
        } else if (e.key == "lesson") {
            lessonFiles.push_back(e.value);
        } else {
            error = at + "course.txt has no \"" + e.key + "\"";
            return std::nullopt;
        }
    }
    // Catches keys that never came, which the loop above cannot notice.
    if (course.version <= 0 || course.appVersion.empty() || lessonFiles.empty()) {
        error = path + ": needs a version, an app-version and its lessons";
        return std::nullopt;
    }
    // A new reader for each file, so no item stays open from one file to the next; the shared
    // course is what carries the lesson count on.
    for (const auto& file : lessonFiles)
        if (!LessonReader(folder + "/" + file, course, error).read()) return std::nullopt;
    // Runs last because it needs both the voices and the missions of all the lesson files.
    if (!checkSpeakers(course, error)) return std::nullopt;
    return course;
}

// The pointers lead into the course's own vectors, in course order. The course must outlive them,
// and its lists must not change while they are used.
std::vector<const Mission*> allMissions(const Course& course) {
    std::vector<const Mission*> out;
    for (const auto& lesson : course.lessons)
        for (const auto& level : lesson.levels)
            for (const auto& mission : level.missions) out.push_back(&mission);
    return out;
}

// Takes the marks out of a text before it is spoken or looked up: "A cup of @tea@" becomes "A cup
// of tea". The JSON keeps the marked text.
std::string spokenText(const std::string& text) {
    std::string out = text;
    replaceAll(out, "##", "");
    replaceAll(out, "@", "");
    replaceAll(out, "#", "");
    return out;
}

// Lists the files a mission needs, each with the lines to speak or the name of the picture to
// show. Names count from 1: card 2 has "2.mp3", its TALK lines or AUDIOCHOS options "2-1.mp3" and
// "2-2.mp3", and a SORT card "2-q.mp3" and "2-a.mp3". missionFile writes the same audio names, so
// a change here must be made there too.
std::vector<Media> missionMedia(const Mission& mission) {
    std::vector<Media> media;
    auto audio = [&media](std::string file, std::vector<Line> speech) {
        // Done for every audio file in one place, so no branch below has to strip the marks
        // itself.
        for (auto& l : speech) l.text = spokenText(l.text);
        media.push_back({std::move(file), std::move(speech), {}});
    };
    for (size_t i = 0; i < mission.cards.size(); ++i) {
        const Card& c = mission.cards[i];
        const std::string n = std::to_string(i + 1);
        if (c.type == "CHOS") {
            audio(n + ".mp3", c.dialogue);
            for (const auto& option : c.options) {
                const std::string picture = pictureName(option);
                const std::string file = "image/" + picture + ".jpg";
                // Cards of one mission can share an option, and its picture is then listed once. A
                // picture has no speech, which is why checkSpeakers passes over it.
                if (std::none_of(media.begin(), media.end(), [&](const Media& m) { return m.file == file; }))
                    media.push_back({file, {}, picture});
            }
        } else if (c.type == "REPE") {
            audio(n + ".mp3", {{kTeacher, c.question}});
        } else if (c.type == "TALK") {
            for (size_t k = 0; k < c.lines.size(); ++k)
                audio(n + "-" + std::to_string(k + 1) + ".mp3", {{voiceSpeaker(c.lines[k].speaker), c.lines[k].text}});
        } else if (c.type == "MKST") {
            audio(n + ".mp3", {{kLearner, c.answer}});
        } else if (c.type == "AUDIOCHOS") {
            // The dialogue of this card is shown and not spoken, so it has no file here and its
            // speakers need no voice.
            audio(n + ".mp3", {{kTeacher, c.question}});
            for (size_t k = 0; k < c.options.size(); ++k) audio(n + "-" + std::to_string(k + 1) + ".mp3", {{kLearner, c.options[k]}});
        } else if (c.type == "SORT") {
            audio(n + "-q.mp3", {{kTeacher, c.question}});
            audio(n + "-a.mp3", {{kLearner, c.answer}});
        }
    }
    // Row 1 is "1.mp3", the same name as card 1 would have; this works because a mission has
    // either cards or rows.
    for (size_t j = 0; j < mission.rows.size(); ++j) audio(std::to_string(j + 1) + ".mp3", {{kTeacher, mission.rows[j].text}});
    return media;
}

// Gathers the texts whose words are to be looked up, in course order and with repeats. Chinese
// titles are included as they are; dictionaryWords sorts out their words later.
std::vector<std::string> englishTexts(const Course& course) {
    std::vector<std::string> texts;
    auto add = [&texts](const std::string& t) {
        if (!t.empty()) texts.push_back(t);
    };
    for (const auto& lesson : course.lessons) {
        for (const auto& t : {lesson.title, lesson.des, lesson.tips}) add(t);
        for (const auto& level : lesson.levels) {
            for (const auto& t : {level.titleChs, level.titleEng, level.des, level.tips, level.category}) add(t);
            for (const auto& m : level.missions) {
                for (const auto& t : {m.titleChs, m.titleEng, m.des, m.tips}) add(t);
                for (const auto& c : m.cards) {
                    for (const auto& t : {c.question, c.evaluation, c.tip}) add(t);
                    // A choice card's answer is the number of an option.
                    if (c.type == "MKST" || c.type == "SORT") add(c.answer);
                    for (const auto& t : c.options) add(t);
                    for (const auto& t : c.parts) add(t);
                    // The speaker is included because transcript() writes the name into the text
                    // of the dialogue; for talk lines only the text is added.
                    for (const auto& l : c.dialogue) add(l.speaker + ": " + l.text);
                    for (const auto& l : c.lines) add(l.text);
                }
                for (const auto& r : m.rows) {
                    add(r.text);
                    add(r.lead);
                }
            }
        }
    }
    return texts;
}

// Gives the words in the form used for comparing with the dictionary: marks removed, hyphenated
// words taken apart, upper case. "twenty-five" gives "TWENTY" and "FIVE".
std::vector<std::string> dictionaryWords(const std::string& text) {
    std::vector<std::string> words;
    for (const auto& w : splitWhitespace(cleanReferenceText(spokenText(text)))) {
        // A word of another script (a Chinese title) is no English word.
        const auto ascii = asciiSpelling(w);
        if (!ascii) continue;
        for (const auto& part : splitByChar(*ascii, '-')) words.push_back(toUpperCopy(part));
    }
    return words;
}

// Each missing word is returned once, in the order it first turns up in the course. If the file
// cannot be opened, nothing is known and every word of the course comes back as missing.
std::vector<std::string> wordsNotInDictionary(const Course& course, const std::string& dictionaryFile) {
    std::set<std::string> known;
    std::ifstream in(dictionaryFile);
    // The word is what stands before the first tab; a line without a tab counts whole. It is
    // compared as written, so the file must have its words in upper case to match.
    for (std::string line; std::getline(in, line);) known.insert(line.substr(0, line.find('\t')));
    std::vector<std::string> missing;
    for (const auto& text : englishTexts(course))
        for (const auto& word : dictionaryWords(text))
            if (!known.count(word) && std::find(missing.begin(), missing.end(), word) == missing.end())
                missing.push_back(word);
    return missing;
}

// Builds one transcription per word from the dictionary's phones, with a blank between words, and
// reads each one back to prove that it stands for the same phones. The first word that fails ends
// the work with an error naming the word and the sentence.
std::optional<std::string> phoneticText(const ToolkitUtils& dictionary, const std::string& sentence, std::string& error) {
    // The words the drill sends and the scorer reads: the "#" phrase joined
    // into one word.
    std::string reference = QNPronViewController::referenceText(json{{"question", sentence}, {"phonetic", ""}});
    // Keeps what stands before the tab. referenceText has to supply one: find would otherwise give
    // npos, and resizing to that throws.
    reference.resize(reference.find('\t'));
    // Turns the table round, to go from phone to symbol. For a phone listed more than once, the
    // last symbol stays.
    std::map<std::string_view, std::string_view> symbols;
    for (const auto& [phone, symbol] : kPhoneSymbols) symbols[phone] = symbol;
    std::string out;
    for (const auto& word : splitWhitespace(trimmed(cleanReferenceText(joinHashGroups(reference))))) {
        std::string transcription, phones;
        // The parts of a hyphenated word are looked up one by one, but their symbols are run
        // together into a single transcription.
        for (const auto& part : splitByChar(word, '-')) {
            const auto pron = dictionary.lookupWord(part, false);
            if (pron.pronunciations.empty()) {
                error = "\"" + part + "\" of \"" + sentence + "\" has no pronunciation";
                return std::nullopt;
            }
            // The first pronunciation is used when the dictionary has several.
            for (const auto& phone : splitWhitespace(pron.pronunciations.front())) {
                const auto it = symbols.find(phone);
                if (it == symbols.end()) {
                    error = "the phone \"" + phone + "\" of \"" + part + "\" has no phonetic symbol";
                    return std::nullopt;
                }
                transcription += it->second;
                phones += (phones.empty() ? "" : " ") + phone;
            }
        }
        // The symbols stand side by side without a separator, so two neighbours could be read as
        // one other symbol. The phones were joined with single blanks above to allow this direct
        // comparison.
        if (dictionary.phoneticToPhones(transcription) != phones) {
            error = "the transcription of \"" + word + "\" in \"" + sentence + "\" reads back as other phones";
            return std::nullopt;
        }
        out += (out.empty() ? "" : " ") + transcription;
    }
    return out;
}

// Builds the JSON tree from the inside out: missions go into the one unit of their level, levels
// into lessons, lessons into the root beside the version.
json catalogue(const Course& course) {
    json lessons = json::array();
    for (const auto& lesson : course.lessons) {
        json levels = json::array();
        // Goes by index because the weight comes from the position: three levels get 30, 20 and
        // 10.
        for (size_t i = 0; i < lesson.levels.size(); ++i) {
            const Level& level = lesson.levels[i];
            json missions = json::array();
            for (const auto& m : level.missions)
                missions.push_back({{"id", m.id},
                                    {"type", m.type},
                                    {"title-chs", m.titleChs},
                                    {"title-eng", m.titleEng},
                                    {"des", m.des},
                                    {"tips", m.tips}});
            // The unit's id shares its first three numbers with its missions: unit 2-3-1-0-0-0
            // holds mission 2-3-1-4-0-0.
            const std::string unit = std::to_string(lesson.number) + "-" + std::to_string(level.number) + "-1-0-0-0";
            // The home screen lists the open levels first, then by weight:
            // the course's order.
            const int weight = int(lesson.levels.size() - i) * 10;
            // "lock" is written as the string "true" or "false", not as a JSON boolean.
            levels.push_back({{"id", level.id},
                              {"type", "teaching"},
                              {"title-chs", level.titleChs},
                              {"title-eng", level.titleEng},
                              {"des", level.des},
                              {"tips", level.tips},
                              {"lock", level.locked ? "true" : "false"},
                              {"lockTag", level.tag},
                              {"opStatus", "NEW"},
                              {"difficulty", "easy"},
                              {"dependOn", level.depend},
                              {"courseStatus", ""},
                              {"courseCategory", level.category},
                              {"weight", weight},
                              {"units", json::array({json{{"id", unit}, {"missions", missions}}})}});
        }
        // A lesson's "dependOn" is its goal of stars as a string, so a goal of 12 is "12"; a
        // level's is the text of its "depend" key.
        lessons.push_back({{"id", lesson.id},
                           {"title", lesson.title},
                           {"des", lesson.des},
                           {"tips", lesson.tips},
                           {"dependOn", std::to_string(lesson.goal)},
                           {"courseStatus", ""},
                           {"levels", levels}});
    }
    return {{"version", course.version}, {"lessons", lessons}};
}

// Writes the items of one mission, each with the keys its type uses. The facts supply what the
// source does not hold: the duration of each audio file, asked for by its bare name, and the
// phonetic text of sentences. Pictures are named without the "image/" folder that missionMedia
// puts before them.
json missionFile(const Mission& mission, const MissionFacts& facts) {
    json items = json::array();
    // Rounds up to whole seconds and then applies the minimum. A sentence of 2.3 seconds gives 2.3
    // * 2 + 1 = 5.6, so "6"; one of 0.5 seconds gives 2 and is raised to "3". A word of 0.8
    // seconds gives 1.8, so "2".
    auto length = [&facts](const std::string& file, double factor, double extra, double least) {
        return seconds(std::max(least, std::ceil(facts.duration(file) * factor + extra)));
    };
    for (size_t i = 0; i < mission.cards.size(); ++i) {
        const Card& c = mission.cards[i];
        const std::string n = std::to_string(i + 1);
        json item{{"id", n}, {"type", c.type}};
        // Written with its "@" and "#" marks, unlike the spoken text. An empty question or
        // evaluation leaves its key out.
        if (!c.question.empty()) item["question"] = c.question;
        if (!c.evaluation.empty()) item["evaluation"] = c.evaluation;
        if (c.type == "CHOS") {
            item["audio"] = n + ".mp3";
            json options = json::array();
            for (const auto& o : c.options) options.push_back({{"image", pictureName(o) + ".jpg"}, {"option", o}});
            item["options"] = options;
            item["answer"] = c.answer;
            item["dialogue"] = transcript(c.dialogue);
        } else if (c.type == "REPE") {
            item["audio"] = n + ".mp3";
            if (!c.tip.empty()) item["tips"] = json::array({json{{"tip", c.tip}}});
        } else if (c.type == "TALK") {
            json talk = json::array();
            for (size_t k = 0; k < c.lines.size(); ++k)
                talk.push_back({{"role", c.lines[k].speaker}, {"text", c.lines[k].text}, {"audio", n + "-" + std::to_string(k + 1) + ".mp3"}});
            item["talk"] = talk;
        } else if (c.type == "MKST") {
            item["answer"] = c.answer;
            item["audio"] = n + ".mp3";
        } else if (c.type == "AUDIOCHOS") {
            item["audio"] = n + ".mp3";
            json options = json::array();
            for (size_t k = 0; k < c.options.size(); ++k) {
                const std::string file = n + "-" + std::to_string(k + 1) + ".mp3";
                // Rounded to hundredths and written as a number, unlike the "length" of a drill
                // row, which is a string: 1.234 seconds becomes 1.23.
                options.push_back({{"audio", file}, {"len", std::round(facts.duration(file) * 100) / 100}});
            }
            item["options"] = options;
            item["answer"] = c.answer;
            item["dialogue"] = transcript(c.dialogue);
        } else if (c.type == "SORT") {
            item["ques_audio"] = n + "-q.mp3";
            item["answer"] = c.answer;
            item["ans_audio"] = n + "-a.mp3";
        }
        // The two types built from parts share this step; the order of the source is kept, and the
        // full answer was written in their branches above.
        if (c.type == "MKST" || c.type == "SORT") {
            json parts = json::array();
            for (const auto& p : c.parts) parts.push_back({{"part", p}});
            item["parts"] = parts;
        }
        items.push_back(std::move(item));
    }
    // Items are numbered from 1 here as well. A word's item has no phonetic text, so
    // facts.phonetic is asked for sentences only.
    for (size_t j = 0; j < mission.rows.size(); ++j) {
        const DrillRow& r = mission.rows[j];
        const std::string n = std::to_string(j + 1), file = n + ".mp3";
        if (r.sentence)
            // Heard, then said in the same time: room for a slower voice.
            items.push_back({{"id", n},
                             {"type", "EXPREPE"},
                             {"question", r.text},
                             {"length", length(file, 2, 1, 3)},
                             {"audio", file},
                             {"phonetic", facts.phonetic(r.text)},
                             {"lead", r.lead}});
        else
            items.push_back({{"id", n}, {"type", "EXPT"}, {"text", r.text}, {"evaluation", "0"}, {"length", length(file, 1, 1, 2)}, {"audio", file}});
    }
    return {{"items", items}};
}

// Gives the path "lessonData/level id/mission id". The level id is taken from the parsed mission
// id; if that does not parse, the middle part stays empty.
std::string missionFolder(const Mission& mission) {
    const auto id = JWMissionId::parse(mission.id);
    return std::string(kLessonDataFolder) + "/" + (id ? id->levelId() : std::string()) + "/" + mission.id;
}

}  // namespace course
