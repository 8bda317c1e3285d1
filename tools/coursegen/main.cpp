// sunfall-coursegen [--score] [SOURCE_FOLDER [BUNDLE_FOLDER]]
//
// Makes the bundled course out of its source (tools/coursegen/course/ and
// resources/ by default): the catalogue "lessons-info.json", the lesson data
// package "lessonData.zip" (mission files, model audio spoken by Debian's
// synthetic voices, the picture-choice photos), "Info.json" with the app
// version, the levels' badges ("Honors/") and category icons
// ("CatagoryIcon/"). Every English word must be in the bundle's
// pronunciation dictionary. Two runs write the same bytes.
//
// Needs the voices and sox of `scripts/setup --training`. With --score it
// also scores every model answer with the bundle's model folder, as the app
// would score a learner who says it, and prints the results.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstring>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bench/QuietConsole.h"
#include "platform/sys/AudioPlayer.h"
#include "platform/sys/Files.h"
#include "platform/ui/Image.h"
#include "pronunciation/QNPronViewController.h"
#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/ScoreEngine.h"
#include "scoring/ScoringRun.h"
#include "scoring/ToolkitUtils.h"
#include "tools/common/CommandLine.h"
#include "tools/coursegen/CourseSource.h"
#include "tools/coursegen/MediaCoding.h"
#include "tools/imagegen/CoursePictures.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// For the card pictures in the lesson package; badges and icons are written as PNG instead.
constexpr int kJpegQuality = 85;
// Pauses around and between the lines of one audio file, in samples.
constexpr size_t kLead = course::kSampleRate / 10, kGap = course::kSampleRate * 45 / 100,
                 kTail = course::kSampleRate * 15 / 100;
// The synthesisers' silences are cut to this much around the speech.
constexpr size_t kMargin = course::kSampleRate / 20;
// Both are amplitudes on the 16-bit scale: samples under 300, about 1% of full scale, count as
// silence, and the loudest sample of a line is brought to 24000, about 73%.
constexpr int kSilence = 300, kPeak = 24000;
// The badges and category icons of the levels, in the course's order.
constexpr int kLevelColours[] = {0x66CD0E, 0x307AAB, 0xF9725E, 0x02CE99, 0x799DFE, 0xF5A623};

// Carries the reason for giving up from wherever fail is called to main, which prints it and ends
// with status 1.
struct Failure {
    std::string message;
};

// Because it does not return, callers can use a pointer or optional right after checking it with
// fail. It throws instead of exiting, so local objects are destroyed on the way out.
[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

// The whole file as raw bytes; a file that cannot be read ends the run.
std::vector<uint8_t> bytesOf(const std::string& path) {
    const auto text = sys::readFile(path);
    if (!text) fail("cannot read " + path);
    return {text->begin(), text->end()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!sys::writeFile(path, std::string(bytes.begin(), bytes.end()))) fail("cannot write " + path);
}

// The command goes through the shell, which the quotes and the redirection in the text2wave call
// rely on. Both a non-zero exit status and a shell that could not be started count as failure.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

// Speech of one line by one voice: 16 kHz mono, its silences trimmed and
// its loudness brought to the same peak as every other line.
class Synthesiser {
public:
    // The folder must exist already and outlive this object. The file names in it are fixed and
    // reused for each line, so two synthesisers must not share one folder at the same time.
    explicit Synthesiser(std::string work) : work_(std::move(work)) {}

    // The key holds whatever affects the sound: engine, voice name, speed and text. The speaker is
    // not in it, so two speakers with the same voice share one recording. The returned reference
    // stays valid when later lines are added, because std::map does not move its elements.
    const std::vector<int16_t>& speak(const course::Voice& voice, const std::string& text) {
        const std::string key = voice.engine + " " + voice.name + " " + std::to_string(voice.speed) + "\n" + text;
        auto it = cache_.find(key);
        if (it == cache_.end()) it = cache_.emplace(key, synthesise(voice, text)).first;
        return it->second;
    }

private:
    // Writes the text to a file, lets the voice's engine speak it into raw.wav, converts that if
    // its format differs, and reads the samples behind the WAV header. An engine name other than
    // flite and espeak-ng is taken to be Festival, through its text2wave. The speed is used for
    // espeak-ng alone.
    std::vector<int16_t> synthesise(const course::Voice& voice, const std::string& text) {
        const std::string txt = work_ + "/line.txt", raw = work_ + "/raw.wav", wav = work_ + "/line.wav";
        if (!sys::writeFile(txt, text + "\n")) fail("cannot write " + txt);
        // Otherwise an engine that reports success without writing anything would leave the
        // previous line's speech to be read as this one's.
        sys::removeItem(raw);
        if (voice.engine == "flite")
            run("flite -voice " + voice.name + " -f " + txt + " -o " + raw);
        else if (voice.engine == "espeak-ng")
            run("espeak-ng -v " + voice.name + " -s " + std::to_string(voice.speed) + " -f " + txt + " -w " + raw);
        else
            run("text2wave -eval '(voice_" + voice.name + ")' " + txt + " -o " + raw + " 2>/dev/null");
        // Voices differ in their sample rate. Speech that is already mono at 16 kHz skips sox; a
        // header that cannot be read also goes through the conversion, as a second try.
        auto info = sys::readAudioInfo(raw);
        std::string source = raw;
        if (!info || info->sampleRate != course::kSampleRate || info->channels != 1) {
            // Without dither, so the same speech gives the same samples.
            run("sox -D " + raw + " -r " + std::to_string(course::kSampleRate) + " -c 1 -b 16 " + wav);
            source = wav;
            info = sys::readAudioInfo(wav);
        }
        // Checked on whichever file is used, since a raw file that skipped sox has not had its
        // sample width looked at yet.
        if (!info || info->bitsPerSample != 16) fail("no 16-bit speech from " + voice.engine + " " + voice.name);
        const auto bytes = bytesOf(source);
        // Two bytes make one sample, so 32000 data bytes give 16000 samples, one second. The bytes
        // are copied as they lie in the file, which suits a little-endian machine.
        std::vector<int16_t> samples(info->dataBytes / 2);
        std::memcpy(samples.data(), bytes.data() + info->dataOffset, samples.size() * 2);
        return shaped(samples);
    }

    // Cuts the quiet ends, keeps a short margin around the speech and scales the rest. Quiet
    // stretches between words stay, because the search from each end stops at the first sample
    // that is loud enough.
    static std::vector<int16_t> shaped(const std::vector<int16_t>& samples) {
        // The range is half open: last ends up one past the final loud sample.
        size_t first = 0, last = samples.size();
        while (first < last && std::abs(samples[first]) < kSilence) ++first;
        while (last > first && std::abs(samples[last - 1]) < kSilence) --last;
        // The range is empty when there were no samples or none reached kSilence. Stopping here
        // also keeps mere noise from being amplified to full loudness.
        if (first == last) fail("a synthesiser gave silence");
        // The margin is 800 samples, 0.05 s, and is clamped to the recording: speech starting at
        // sample 2000 is cut at 1200, speech starting at 500 is kept from 0.
        first = first > kMargin ? first - kMargin : 0;
        last = std::min(samples.size(), last + kMargin);
        int peak = 1;
        for (size_t i = first; i < last; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        std::vector<int16_t> out;
        // With a peak of 6000 the gain is 4, so a sample of 3000 becomes 12000 and the peak itself
        // 24000. Lines louder than kPeak are turned down in the same way.
        for (size_t i = first; i < last; ++i) out.push_back(int16_t(int64_t(samples[i]) * kPeak / peak));
        return out;
    }

    std::string work_;
    // Lasts for the whole run, so a line repeated in several missions is synthesised once.
    std::map<std::string, std::vector<int16_t>> cache_;
};

// The bundle's files of one mission, by their path in the package.
using Package = std::map<std::string, std::vector<uint8_t>>;

// Seconds of an encoded file held in memory, or 0 when its header cannot be parsed.
double durationOf(const std::vector<uint8_t>& audio) {
    const auto info = sys::parseAudioInfo(audio);
    return info ? info->duration : 0;
}

// Makes the media first and the mission's JSON afterwards, because the JSON states how long each
// audio file lasts. The results are then added to the package under the mission's folder.
void makeMission(const course::Course& course, const course::Mission& mission, const ToolkitUtils& dictionary,
                 Synthesiser& synthesiser, Package& package) {
    const std::string folder = course::missionFolder(mission);
    // Keyed by the bare file name, as the mission names it; the folder is put in front only when
    // the files move into the package.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& media : course::missionMedia(mission)) {
        if (!media.picture.empty()) {
            const auto* spec = imagegen::findCardPicture(media.picture);
            if (!spec) fail("mission " + mission.id + ": tools/imagegen draws no picture \"" + media.picture + "\"");
            files[media.file] = imagegen::renderImage(*spec, 2)->jpegData(kJpegQuality);
            continue;
        }
        // The file is a lead of 1600 samples, the lines with 7200 between them, and a tail of
        // 2400. Two lines of 16000 samples each give 1600 + 16000 + 7200 + 16000 + 2400 = 43200
        // samples, or 2.7 s.
        std::vector<int16_t> samples(kLead, 0);
        for (size_t i = 0; i < media.speech.size(); ++i) {
            if (i > 0) samples.insert(samples.end(), kGap, 0);
            // The course must have a voice for each speaker named in the speech.
            const auto& line = synthesiser.speak(*course.voiceOf(media.speech[i].speaker), media.speech[i].text);
            samples.insert(samples.end(), line.begin(), line.end());
        }
        samples.insert(samples.end(), kTail, 0);
        files[media.file] = course::encodeMp3(samples);
        if (files[media.file].empty()) fail("cannot encode " + media.file + " of mission " + mission.id);
    }
    course::MissionFacts facts;
    // at() throws for an unknown name, so missionFile may ask only for files that missionMedia has
    // listed.
    facts.duration = [&files](const std::string& file) { return durationOf(files.at(file)); };
    // Wraps phoneticText so that a sentence without a transcription stops the run, with the
    // mission's id in the message.
    facts.phonetic = [&dictionary, &mission](const std::string& sentence) {
        std::string error;
        const auto text = course::phoneticText(dictionary, sentence, error);
        if (!text) fail("mission " + mission.id + ": " + error);
        return *text;
    };
    const std::string json = course::missionFile(mission, facts).dump(2) + "\n";
    package[folder + "/" + mission.id + ".json"] = std::vector<uint8_t>(json.begin(), json.end());
    // This must stay after missionFile: moving the bytes out empties them, and the duration
    // callback reads them.
    for (auto& [file, bytes] : files) package[folder + "/" + file] = std::move(bytes);
}

void writePicture(const imagegen::ImageSpec& spec, const std::string& path) {
    writeBytes(path, imagegen::renderImage(spec, 2)->pngData());
}

// The levels' badges and category icons, in folders of their own that the
// set-up copies into the app's resources.
void writeLevelPictures(const course::Course& course, const std::string& bundle) {
    const std::string honors = bundle + "/Honors", icons = bundle + "/CatagoryIcon";
    for (const auto& folder : {honors, icons}) {
        // Emptied first, so that pictures of levels no longer in the course do not linger.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // The fallback badge has neither an emblem nor a colour of a level.
    writePicture(imagegen::levelBadge("", 0), honors + "/honor-default@2x.png");
    // Counts levels across the lessons and is not reset for each lesson, so neighbouring levels
    // differ in colour even where a new lesson begins.
    size_t n = 0;
    for (const auto& lesson : course.lessons)
        for (const auto& level : lesson.levels) {
            if (!imagegen::hasEmblem(level.tag)) fail("level " + level.id + ": tools/imagegen has no emblem \"" + level.tag + "\"");
            // The six colours repeat: the seventh level of the course gets the first one again.
            const int colour = kLevelColours[n++ % std::size(kLevelColours)];
            writePicture(imagegen::levelBadge(level.tag, colour),
                         honors + "/" + std::to_string(lesson.number) + "-" + std::to_string(level.number) + "@2x.png");
            for (bool large : {true, false}) {
                const auto icon = imagegen::categoryIcon(level.tag, colour, large);
                writePicture(icon, icons + "/" + icon.name + "@2x.png");
            }
        }
}

// Scores each model answer of the course as the app scores a learner's
// answer: the reading cards and talks read aloud (type 0), the sentences
// built of parts (type 2), the drill sentences with their phonetic text
// (type 1).
int scoreAnswers(const course::Course& course, const Package& package, const std::string& modelDir, const std::string& work) {
    // One recording to score: a label for the printout, its path in the package, the reference
    // text, and the scoring type described above.
    struct Answer {
        std::string what, file, text;
        int type;
    };
    std::vector<Answer> answers;
    for (const auto* m : course::allMissions(course)) {
        const std::string folder = course::missionFolder(*m) + "/";
        // Read back from the finished package, so the texts and audio names scored are those the
        // mission file really contains.
        const json file = json::parse(package.at(folder + m->id + ".json"));
        for (const auto& item : file["items"]) {
            const std::string type = item["type"], what = m->id + " " + item.value("id", "") + " " + type;
            auto sentence = [&item] {
                std::string s = item["answer"];
                for (const auto& p : item["parts"]) s += "_SEP_" + p["part"].get<std::string>();
                return s;
            };
            if (type == "REPE")
                answers.push_back({what, folder + item["audio"].get<std::string>(), course::spokenText(item["question"]), 0});
            else if (type == "TALK")
                for (const auto& line : item["talk"])
                    if (line["role"] == course::kLearner) answers.push_back({what, folder + line["audio"].get<std::string>(), line["text"], 0});
            // Both sentence-building cards are scored as type 2, but they keep the model audio
            // under different keys: "audio" here and "ans_audio" for SORT. Items of types not
            // named in this loop add no answer.
            if (type == "MKST") answers.push_back({what, folder + item["audio"].get<std::string>(), sentence(), 2});
            if (type == "SORT") answers.push_back({what, folder + item["ans_audio"].get<std::string>(), sentence(), 2});
            if (type == "EXPREPE")
                answers.push_back({what, folder + item["audio"].get<std::string>(), QNPronViewController::referenceText(item), 1});
        }
    }
    int poor = 0;
    // Collected while the Quiet object lives and printed once its block has ended.
    std::vector<std::string> lines;
    {
        Quiet quiet;
        const ScoreEngine engine(modelDir);
        ScoringRun scoring(work + "/scoring");
        const std::string wav = work + "/answer.wav";
        for (const auto& a : answers) {
            // Scores the packaged MP3, decoded again, and not the synthesiser's samples, so any
            // loss from the encoding shows in the result. The same WAV file is overwritten for
            // each answer.
            writeBytes(wav, course::wavFile(course::decodeMp3(package.at(a.file))));
            // Parsing without exceptions: a reply that is not valid JSON yields no object, which
            // leads to a score of -1 below and counts as poor instead of ending the run.
            const json result = json::parse(engine.getFeedback(scoring, wav, a.text, a.type, 0, ""), nullptr, false);
            const json data = result.is_object() ? result.value("data", json::object()) : json::object();
            const int score = data.value("score", -1);
            // Type 2 answers are either in order, score 1, or not; the other types need at least
            // 4. A 3 for a card read aloud is therefore poor and gets the "!" mark.
            const bool good = a.type == 2 ? score == 1 : score >= 4;
            poor += good ? 0 : 1;
            lines.push_back(std::string(good ? "  " : "! ") + a.what + ": score " + std::to_string(score) + ", mistakes " +
                            data.value("mistake", json::array()).dump() + "  \"" + a.text + "\"");
        }
    }
    for (const auto& l : lines) std::printf("%s\n", l.c_str());
    std::printf("%zu model answers scored, %d below a b grade (or not in order)\n", answers.size(), poor);
    return poor;
}

// Runs the whole job: read and check the source, build the package in memory, then write the
// bundle, and score if asked. The return value is the exit status of the program.
int generate(const std::string& source, const std::string& bundle, bool score) {
    std::string error;
    const auto course = course::readCourse(source, error);
    if (!course) fail(error);
    const std::string models = bundle + "/" + kBundledModelFolder;
    // Checked before any speech is made, so a missing word is reported at once, together with the
    // others, and not after a long synthesis.
    const auto missing = course::wordsNotInDictionary(*course, ToolkitUtils::dictionaryPath(models));
    if (!missing.empty()) {
        std::string list;
        for (const auto& w : missing) list += " " + w;
        fail("not in the bundle's pronunciation dictionary:" + list);
    }
    // Takes what the engine logs while the dictionary loads. The log is detached again right
    // after, before this stream goes out of scope; its text is not printed.
    std::ostringstream log;
    setEngineLog(&log);
    const ToolkitUtils dictionary(models);
    setEngineLog(nullptr);

    // An unset or empty TMPDIR falls back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    const auto folder = PrivateFolder::make(tmp && *tmp ? tmp : "/tmp", "sunfall-coursegen-");
    if (!folder) fail("cannot make a working folder");
    // Refers into folder, which therefore has to live until the scoring at the end is done.
    const std::string& work = folder->path();

    Synthesiser synthesiser(work);
    Package package;
    for (const auto* mission : course::allMissions(*course)) makeMission(*course, *mission, dictionary, synthesiser, package);

    std::vector<course::ZipEntry> entries;
    // The map yields its paths in sorted order, which gives the archive a fixed order of entries
    // whatever the order in which the missions were made.
    for (const auto& [path, bytes] : package) {
        // Only the JSON files are deflated; MP3 and JPEG data are compressed already and would
        // hardly shrink. The length test comes first because size() - 5 would wrap around for a
        // shorter path.
        const bool packed = path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0;
        entries.push_back({path, bytes, packed});
    }
    const std::string zip = bundle + "/lessonData.zip";
    // The first change to the bundle: a failure while reading the source or making the media
    // leaves its files as they were. Removing a file that does not exist is no error.
    fs::remove(zip);
    if (!course::writeZip(zip, entries, error)) fail(error);
    const std::string catalogue = course::catalogue(*course).dump(2) + "\n";
    writeBytes(bundle + "/lessons-info.json", {catalogue.begin(), catalogue.end()});
    const std::string info = json{{"CFBundleShortVersionString", course->appVersion}}.dump(2) + "\n";
    writeBytes(bundle + "/Info.json", {info.begin(), info.end()});
    writeLevelPictures(*course, bundle);

    size_t audio = 0, pictures = 0, bytes = 0;
    for (const auto& [path, data] : package) {
        // Each comparison counts as 1 or 0, so these sums are the numbers of files with that
        // ending.
        audio += path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0;
        pictures += path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
        bytes += data.size();
    }
    std::printf("%zu missions, %zu audio files, %zu pictures; lessonData.zip %ju bytes (%zu unpacked)\n",
                course::allMissions(*course).size(), audio, pictures, std::uintmax_t(fs::file_size(zip)), bytes);
    // Poor answers turn the status into 1 although the bundle has been written by then.
    return score ? (scoreAnswers(*course, package, models, work) == 0 ? 0 : 1) : 0;
}

}  // namespace

// Exit status 2 stands for wrong usage, 1 for a failure or for poor model answers, and 0 for
// success.
int main(int argc, char** argv) {
    const auto line = toolargs::CommandLine::parse(argc, argv, 1, {{"--score"}});
    if (!line || line->words().size() > 2) {
        std::fprintf(stderr, "usage: sunfall-coursegen [--score] [SOURCE_FOLDER [BUNDLE_FOLDER]]\n");
        return 2;
    }
    const bool score = line->has("--score");
    const std::vector<std::string>& folders = line->words();
    // The folders are told apart by position: a single one replaces the source only, and the
    // result still goes to the default bundle.
    const std::string source = folders.size() > 0 ? folders[0] : std::string(SUNFALL_SOURCE_DIR) + "/tools/coursegen/course";
    const std::string bundle = folders.size() > 1 ? folders[1] : std::string(SUNFALL_SOURCE_DIR) + "/resources";
    try {
        return generate(source, bundle, score);
    } catch (const Failure& f) {
        std::fprintf(stderr, "sunfall-coursegen: %s\n", f.message.c_str());
        return 1;
    }
}
