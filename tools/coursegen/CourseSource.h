#pragma once
// The bundled course as its authors write it (tools/coursegen/course/:
// course.txt and one text file per lesson; lesson1.txt explains the keys),
// and what the app reads made from it: the lesson catalogue, the mission
// files with the media they name, and the drill rows' phonetic texts.
//
// The generator (sunfall-coursegen) synthesises and draws the media; the
// tests read the same source to check the committed bundle against it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ToolkitUtils;

namespace course {

// A spoken or written line: who says it and what.
struct Line {
    std::string speaker;
    std::string text;
};

struct Card {
    std::string type;  // CHOS, REPE, TALK, MKST, AUDIOCHOS or SORT
    std::string question;
    std::string answer;
    std::string evaluation;
    std::string tip;
    std::vector<std::string> options;  // pictures (CHOS) or spoken answers (AUDIOCHOS)
    std::vector<std::string> parts;
    std::vector<Line> dialogue;  // heard (CHOS) or shown after the answer (AUDIOCHOS)
    std::vector<Line> lines;     // the two lines of a talk
};

struct DrillRow {
    bool sentence = false;  // else one word
    std::string text;
    std::string lead;  // explanation under a sentence
};

struct Mission {
    int number = 0;
    std::string id;    // lesson-level-1-mission-0-0
    std::string type;  // "normal" (cards) or "pronunciation" (drill rows)
    std::string titleChs, titleEng, des, tips;
    std::vector<Card> cards;
    std::vector<DrillRow> rows;
};

struct Level {
    int number = 0;
    std::string id;  // lesson-level-0-0-0-0
    std::string titleChs, titleEng, des, tips, category, tag, depend;
    bool locked = true;
    std::vector<Mission> missions;
};

struct Lesson {
    int number = 0;
    std::string id;  // lesson-0-0-0-0-0
    std::string title, des, tips;
    int goal = 0;  // stars of its missions that open the next lesson
    std::vector<Level> levels;
};

// A speaker's synthetic voice: "flite rms", "espeak-ng en-029 140",
// "festival ked_diphone".
struct Voice {
    std::string speaker;
    std::string engine;
    std::string name;
    int speed = 0;  // words per minute (espeak-ng)
};

struct Course {
    int64_t version = 0;
    std::string appVersion;
    std::vector<Voice> voices;
    std::vector<Lesson> lessons;

    const Voice* voiceOf(const std::string& speaker) const;
};

// The speakers who read the cards and who says the learner's model answers.
inline constexpr const char* kTeacher = "teacher";
inline constexpr const char* kLearner = "me";
// The talk card's role of a teacher asking the learner.
inline constexpr const char* kMentor = "mentor";

// The course of the folder (course.txt and the lessons it names); none when
// it does not read, with the reason (file and line) in error.
std::optional<Course> readCourse(const std::string& folder, std::string& error);

// A media file a mission names: audio (what it says, line by line) or a
// picture of the card pictures, with its path inside the mission's folder.
struct Media {
    std::string file;
    std::vector<Line> speech;  // audio
    std::string picture;       // a picture, stored as JPEG
};
std::vector<Media> missionMedia(const Mission& mission);

// A text as it is spoken: the "##", "@" and "#" marks removed.
std::string spokenText(const std::string& text);
// Every English text of the course, as shown or spoken.
std::vector<std::string> englishTexts(const Course& course);
// The words of an English text as the scorer looks them up in its
// dictionary: upper case in ASCII spelling, punctuation and words of other
// scripts gone, hyphenated words apart.
std::vector<std::string> dictionaryWords(const std::string& text);

// The words of the course's texts that the dictionary file (a word, a tab
// and its phones on each line) lacks, each once, in the order met; all of
// them when the file cannot be read.
std::vector<std::string> wordsNotInDictionary(const Course& course, const std::string& dictionaryFile);

// The phonetic text a drill sentence is scored with: one transcription per
// word the scorer reads (the "#" phrase one word), from the dictionary's
// first pronunciations. None, with the reason, when a word has none or its
// transcription would not read back as the same phones.
std::optional<std::string> phoneticText(const ToolkitUtils& dictionary, const std::string& sentence, std::string& error);

// The lesson catalogue ("lessons-info.json").
nlohmann::json catalogue(const Course& course);

// What the mission file needs besides the source: the seconds of an audio
// file of the mission, and a drill sentence's phonetic text.
struct MissionFacts {
    std::function<double(const std::string& file)> duration;
    std::function<std::string(const std::string& sentence)> phonetic;
};
// The mission file ("<mission id>.json").
nlohmann::json missionFile(const Mission& mission, const MissionFacts& facts);

// Where the bundle's lesson data package holds a mission's files.
std::string missionFolder(const Mission& mission);

// Every mission of the course, lesson by lesson.
std::vector<const Mission*> allMissions(const Course& course);

}  // namespace course
