// The course the bundle ships (resources/: lessons-info.json, lessonData.zip,
// Info.json, Honors/, CatagoryIcon/), made by sunfall-coursegen from
// tools/coursegen/course/ and committed: the committed files are what the
// source makes, every file a mission names is in the package and plays or
// shows, every English word is in the bundled dictionary, and a fresh home's
// set-up imports it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/QNFileManager.h"
#include "app/QNZipArchive.h"
#include "cards/QNCardBase.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/AudioPlayer.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/ui/Image.h"
#include "scoring/EngineLog.h"
#include "scoring/ToolkitUtils.h"
#include "shell/QNSetup.h"
#include "tests/shell/ShellFixture.h"
#include "tools/coursegen/CourseSource.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string& kResources = shelltest::kBundledResources;
const std::string kCourseSource = std::string(SUNFALL_SOURCE_DIR) + "/tools/coursegen/course";
constexpr const char* kRegenerate = "run sunfall-coursegen and commit resources/";

// The course source, read once.
const course::Course& source() {
    // The lambda runs on the first call and the course then lives until the program ends, so the
    // references and mission pointers the tests take from it stay valid. A failed read gives an
    // empty course.
    static const course::Course read = [] {
        std::string error;
        auto c = course::readCourse(kCourseSource, error);
        // A non-fatal check, because gtest's ASSERT macros return without a value and cannot stand
        // in a lambda that returns a course. The failure is reported in whichever test calls
        // source() first.
        EXPECT_TRUE(c) << error;
        return c.value_or(course::Course{});
    }();
    return read;
}

// The bundled package's files by their names in it, unpacked once.
const std::map<std::string, std::string>& package() {
    static const std::map<std::string, std::string> files = [] {
        std::map<std::string, std::string> out;
        // The process id keeps test processes that run side by side from unpacking into, or
        // removing, each other's folder.
        const fs::path folder = fs::temp_directory_path() / ("bundled_course_" + std::to_string(::getpid()));
        std::string message;
        EXPECT_EQ(QNZipArchive::unzip(kResources + "/lessonData.zip", folder.string(), &message),
                  QNZipArchive::Result::Unpacked)
            << message;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                out[entry.path().lexically_relative(folder).string()] = sys::readFile(entry.path().string()).value_or("");
        // The bytes are in memory by now, so nothing is left on disk for later tests to find.
        fs::remove_all(folder);
        return out;
    }();
    return files;
}

// Exceptions are off: broken text, or the empty text of a missing file, gives a discarded value
// that equals no catalogue or mission, so a comparison fails instead of throwing.
json parsed(const std::string& text) { return json::parse(text, nullptr, false); }

std::optional<sys::AudioInfo> audioOf(const std::string& bytes) {
    return sys::parseAudioInfo(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(BundledCourse, CommittedFilesAreWhatTheSourceMakes) {
    const auto& course = source();
    // A failed read leaves the course empty; stop here rather than hold the committed files
    // against nothing.
    ASSERT_FALSE(course.lessons.empty());
    // Both sides are compared as JSON values, so indentation and key order in the committed file
    // make no difference.
    EXPECT_EQ(parsed(sys::readFile(kResources + "/lessons-info.json").value_or("")), course::catalogue(course)) << kRegenerate;
    EXPECT_EQ(parsed(sys::readFile(kResources + "/Info.json").value_or(""))[sys::Bundle::kShortVersionKey], course.appVersion);

    std::ostringstream quiet;
    // What the engine logs while the dictionary is built goes into quiet. The log is reset before
    // the test goes on, since the engine holds a pointer to this local stream.
    setEngineLog(&quiet);
    const ToolkitUtils dictionary(kResources + "/data");
    setEngineLog(nullptr);
    std::set<std::string> expected;
    for (const auto* mission : course::allMissions(course)) {
        SCOPED_TRACE(mission->id);
        const std::string folder = course::missionFolder(*mission) + "/";
        // The facts supply what the mission file needs beyond the source text. Lengths are
        // measured on the packed audio and phonetics are looked up in the bundled dictionary, so a
        // changed recording or dictionary also makes the committed file stale.
        course::MissionFacts facts;
        facts.duration = [&folder](const std::string& file) {
            const auto it = package().find(folder + file);
            // A file that is missing or is no readable audio counts as 0.0 seconds, and the test
            // runs on to the comparisons below.
            const auto info = it == package().end() ? std::nullopt : audioOf(it->second);
            return info ? info->duration : 0.0;
        };
        facts.phonetic = [&dictionary](const std::string& sentence) {
            std::string error;
            const auto text = course::phoneticText(dictionary, sentence, error);
            EXPECT_TRUE(text) << error;
            return text.value_or("");
        };
        const std::string file = folder + mission->id + ".json";
        expected.insert(file);
        const auto it = package().find(file);
        ASSERT_NE(it, package().end()) << kRegenerate;
        EXPECT_EQ(parsed(it->second), course::missionFile(*mission, facts)) << kRegenerate;
        for (const auto& media : course::missionMedia(*mission)) expected.insert(folder + media.file);
    }
    // The names are compared as whole sets, so a leftover file in the package fails the test just
    // as a missing one does.
    std::set<std::string> packed;
    for (const auto& [name, bytes] : package()) packed.insert(name);
    EXPECT_EQ(packed, expected) << "the package holds exactly the missions' files: " << kRegenerate;
}

// What a mission file names, read from the file alone: the card and drill
// readers take audio names as they stand and a picture as the ".jpg" of its
// name in the mission's "image" folder.
std::vector<std::string> namedFiles(const json& mission) {
    std::vector<std::string> names;
    for (const auto& item : mission["items"]) {
        for (const char* key : {"audio", "ques_audio", "ans_audio"})
            if (item.contains(key)) names.push_back(item[key]);
        // An item without the list falls back to an empty array and adds no names. A name used
        // twice is listed twice.
        for (const char* list : {"talk", "options"})
            for (const auto& part : item.value(list, json::array())) {
                if (part.contains("audio")) names.push_back(part["audio"]);
                // stem() drops both the folder and the extension: "pics/cat.png" becomes
                // "image/cat.jpg".
                if (part.contains("image")) names.push_back("image/" + fs::path(part["image"].get<std::string>()).stem().string() + ".jpg");
            }
    }
    return names;
}

TEST(BundledCourse, EveryFileAMissionNamesIsPackedAndPlaysOrShows) {
    const json catalogue = parsed(sys::readFile(kResources + "/lessons-info.json").value_or(""));
    size_t missions = 0, audio = 0, pictures = 0;
    // Collected over the whole course but from missions of type "normal" alone, because the total
    // is held against the card classes. The drills' item types count only towards levelKinds,
    // which starts afresh for each level.
    std::set<std::string> cardTypes;
    for (const auto& lesson : catalogue["lessons"])
        for (const auto& level : lesson["levels"]) {
            std::set<std::string> levelKinds;
            for (const auto& unit : level["units"])
                for (const auto& m : unit["missions"]) {
                    const std::string id = m["id"];
                    SCOPED_TRACE(id);
                    ++missions;
                    // The folder is worked out from the mission id alone, without the course
                    // source, so this test also holds the catalogue's ids to the package's layout.
                    const std::string folder = "lessonData/" + JWMissionId::parse(id)->levelId() + "/" + id + "/";
                    const auto file = package().find(folder + id + ".json");
                    ASSERT_NE(file, package().end());
                    const json mission = parsed(file->second);
                    ASSERT_TRUE(mission["items"].is_array() && !mission["items"].empty());
                    for (const auto& item : mission["items"]) {
                        levelKinds.insert(item["type"].get<std::string>());
                        if (m["type"] == "normal") cardTypes.insert(item["type"].get<std::string>());
                    }
                    for (const auto& name : namedFiles(mission)) {
                        const auto it = package().find(folder + name);
                        ASSERT_NE(it, package().end()) << name;
                        if (fs::path(name).extension() == ".jpg") {
                            ++pictures;
                            // A real JPEG, the size of the card's picture cell at 2x.
                            EXPECT_EQ(static_cast<unsigned char>(it->second[0]), 0xFF) << name;
                            const auto image = ui::Image::imageWithData(std::vector<uint8_t>(it->second.begin(), it->second.end()));
                            ASSERT_TRUE(image) << name;
                            // At two pixels to the point, 354 by 242 pixels is a cell of 177 by
                            // 121 points.
                            EXPECT_EQ(image->pixelWidth(), 354) << name;
                            EXPECT_EQ(image->pixelHeight(), 242) << name;
                        } else {
                            ++audio;
                            const auto info = audioOf(it->second);
                            ASSERT_TRUE(info) << name;
                            EXPECT_EQ(info->format, sys::AudioInfo::Format::Mp3) << name;
                            EXPECT_EQ(info->sampleRate, 16000) << name;
                            EXPECT_EQ(info->channels, 1) << name;
                            EXPECT_GT(info->duration, 0.3) << name;
                        }
                    }
                }
            // Every level has all six card types, a drill with sentences and
            // a picture choice, whose transcript is the source text.
            for (const char* kind : {"CHOS", "REPE", "TALK", "MKST", "AUDIOCHOS", "SORT", "EXPREPE"})
                EXPECT_TRUE(levelKinds.count(kind)) << level["id"] << " has no " << kind;
        }
    // These floors keep the test from passing on nothing: with no lessons in the catalogue the
    // loops above would run no check at all. They are minimums, so the course can grow without a
    // change here.
    EXPECT_GE(missions, 18u);
    EXPECT_EQ(cardTypes.size(), QNCardBase::classMap().size()) << "every card type";
    EXPECT_GT(audio, 100u);
    EXPECT_GT(pictures, 20u);
}

TEST(BundledCourse, EveryEnglishWordIsInTheBundledDictionary) {
    size_t words = 0;
    for (const auto& text : course::englishTexts(source())) words += course::dictionaryWords(text).size();
    // Without this floor, a source that yields no texts would also have no unknown words and would
    // pass. Comparing with an empty list below prints the unknown words on failure.
    EXPECT_GT(words, 500u);
    EXPECT_EQ(course::wordsNotInDictionary(source(), kResources + "/data/hmmconf/beep"), std::vector<std::string>{});
    // The check reads the words as the scorer does.
    EXPECT_EQ(course::dictionaryWords("Amy: Good ##evening##, Tom! 晚上好。It is seven o’clock at the café. I #want to# go."),
              (std::vector<std::string>{"AMY", "GOOD", "EVENING", "TOM", "IT", "IS", "SEVEN", "O'CLOCK", "AT", "THE",
                                        "CAFE", "I", "WANT", "TO", "GO"}));
}

// A suite of its own, because gtest does not let TEST and TEST_F share a suite name, and this test
// needs the shell fixture's home.
class BundledCourseSetup : public shelltest::ShellTest {};

TEST_F(BundledCourseSetup, AFreshHomeImportsTheCourse) {
    // The resource path has to point at the real bundle before the set-up runs. The two set-up
    // stages are then called directly, with no launch around them.
    sys::Bundle::main().setResourcePath(kResources);
    signInUser();
    QNSetup& setup = QNSetup::sharedInstance();
    setup.initResources();
    setup.initDataToDB();

    auto db = JWDataManager::sharedInstance();
    EXPECT_EQ(db->getLessonDataVer(), source().version);
    // The comparison above would also hold if both versions were 0, so the version must be
    // positive too.
    EXPECT_GT(db->getLessonDataVer(), 0);
    EXPECT_EQ(db->getCurrentLesson(), 1);
    const auto& firstLevel = source().lessons[0].levels[0];
    EXPECT_EQ(db->getItemByID(firstLevel.id).lockStatus, 1);
    // In the open first level just mission number 1 starts unlocked; the others wait at 0.
    for (const auto& mission : firstLevel.missions)
        EXPECT_EQ(db->getItemByID(mission.id).lockStatus, mission.number == 1 ? 1 : 0) << mission.id;
    EXPECT_EQ(db->getWillStudyMissionIDAtLevel(firstLevel.id), firstLevel.missions[0].id);
    for (const auto* mission : course::allMissions(source())) EXPECT_TRUE(db->isExistMissionWithId(mission->id)) << mission->id;

    // The home screen lists the first lesson's levels, the one to study
    // first, then the others, all on line.
    const json query{{"lessonId", "1"}};
    // The two queries split the lesson's levels between them. Joined in this order they must give
    // each level once, with the level under study at index 0.
    auto levels = db->getStudyingLevels(query);
    for (auto& row : db->getwillStudyLevels(query)) levels.push_back(row);
    ASSERT_EQ(levels.size(), source().lessons[0].levels.size());
    EXPECT_EQ(levels[0]["id"], firstLevel.id);
    for (const auto& row : levels) EXPECT_EQ(row["courseStatus"], "");

    // The badges and category icons are where the achievements and the
    // level rows look for them.
    const std::string res = QNResourcesDirectory();
    for (const auto& lesson : source().lessons)
        for (const auto& level : lesson.levels) {
            EXPECT_TRUE(sys::fileExists(res + "/" + std::to_string(lesson.number) + "-" + std::to_string(level.number) + "@2x.png"));
            EXPECT_TRUE(sys::fileExists(res + "/" + level.tag + "@2x.png"));
            EXPECT_TRUE(sys::fileExists(res + "/" + level.tag + "_small@2x.png"));
        }
    EXPECT_TRUE(sys::fileExists(res + "/honor-default@2x.png"));
}

}  // namespace
