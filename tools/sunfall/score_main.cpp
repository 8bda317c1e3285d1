// sunfall-score [--verbose] [--type N] [--] [MODEL_DIR WAV TEXT]: scores a
// 16-bit mono WAV recording against its reference text with the on-device
// engine and prints the result JSON. Without arguments it scores the bundled
// sample with the bundled model folder of the app's resources folder
// (SUNFALL_RESOURCES).
//
// Exit status: 0 scored (the result's status is 0); 1 the result is an error
// (its JSON is printed all the same), or a file, the model folder, the
// temporary folder or a limit stopped the command before scoring; 2 bad
// arguments.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/ResourcesFolder.h"
#include "scoring/EngineLog.h"
#include "scoring/ModelFolderCheck.h"
#include "scoring/Scoring.h"
#include "scoring/TextUtils.h"
#include "tools/common/CommandLine.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultModels = kBundledModelFolder;
constexpr const char* kDefaultWav = "samples/good_morning.wav";
constexpr const char* kDefaultText = "good morning how are you";

// What one command scores at most: alignment time grows with the length of
// the recording, the dictionary and label files with the words of the text.
constexpr double kMaxSeconds = 120.0;
constexpr size_t kMaxWords = 1000;

// What the command takes and answers, for --help (standard output) and
// after a mistake in the arguments (standard error, with what was wrong).
void printUsage(std::FILE* to) {
  const std::string resources = sys::defaultResourcesFolder();
  std::fprintf(to,
               "usage: sunfall-score [--verbose] [--type N] [--] [MODEL_DIR WAV TEXT]\n"
               "Scores a spoken recording against the text it reads and prints the result as one\n"
               "line of JSON on standard output.\n"
               "  MODEL_DIR  the model folder (hmmconf/, nnet/, scoremodel/)\n"
               "  WAV        a 16-bit mono WAV recording at the models' sample rate (16 kHz for\n"
               "             the bundled ones) of at most %.0f s\n"
               "  TEXT       what the recording reads, at most %zu words\n"
               "  --type N   0 read-aloud (default); 1 words with their phonetics after a tab;\n"
               "             2 sentence order (the answer, then each piece after \"_SEP_\"); 3 no scoring\n"
               "  --verbose  the engine's and the toolkit's console on standard error\n"
               "  --help     this text\n"
               "  --         ends the options: a TEXT (or a path) that starts with \"-\" comes after it\n"
               "Without MODEL_DIR WAV TEXT it scores the bundled sample:\n"
               "  %s/%s %s/%s \"%s\"\n"
               "  (the resources folder is SUNFALL_RESOURCES when set)\n"
               "Exit status: 0 scored; 1 the result is an error (its JSON says which) or an input\n"
               "is unusable (a message on standard error); 2 bad arguments (an option given twice\n"
               "among them).\n",
               kMaxSeconds, kMaxWords, resources.c_str(), kDefaultModels, resources.c_str(), kDefaultWav,
               kDefaultText);
}

int usage(const std::string& message) {
  std::fprintf(stderr, "sunfall-score: %s\n", message.c_str());
  printUsage(stderr);
  return 2;
}

// A readable 16-bit mono WAV file within the length limit: the engine itself
// would only report that nothing could be aligned. Its sample rate is the
// engine's to judge, against the model folder's (modelRate), which the sox
// lines of the messages write.
std::string wavProblem(const std::string& path, const std::optional<WavFormat>& format, int modelRate) {
  if (std::string problem = WavFormat::problem(path, format, WavFormat::kAnyRate, modelRate); !problem.empty())
    return problem;
  const double seconds = format->seconds();
  if (seconds > kMaxSeconds) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.0f", kMaxSeconds);
    return path + " lasts " + WavFormat::secondsPast(seconds, kMaxSeconds) + " s, longer than the " + limit +
           " s one scoring takes";
  }
  return "";
}

// The recording, read once for its checks and the engine; nothing, with
// the reason in problem, when it will not do (read no further than its
// format when that is why).
std::optional<Recording> readWav(const std::string& path, int modelRate, std::string& problem) {
  auto recording = Recording::read(path, [&](const std::optional<WavFormat>& format) {
    problem = wavProblem(path, format, modelRate);
    return problem.empty();
  });
  if (!recording && problem.empty()) problem = WavFormat::unreadable(path);
  return recording;
}

// The setting of the system's temporary folder, nothing where TMPDIR is
// unset or empty: then it is /tmp, as the shell's own tools take it.
const char* temporaryFolderSetting() {
  const char* set = std::getenv("TMPDIR");
  return set && *set ? set : nullptr;
}

// Why the temporary folder cannot take the run's working folder (a TMPDIR
// naming nothing, or a file), or "" when it is a folder.
std::string temporaryFolderProblem(const std::string& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return "";
  const std::string what = (temporaryFolderSetting() ? "TMPDIR names " : "the temporary folder ") + folder;
  if (status.type() == fs::file_type::not_found) return what + ", which does not exist";
  if (fs::exists(status)) return what + ", which is not a folder";
  return what + ": " + ec.message();
}

// The engine's working files of this run: a folder of its own under the
// system's temporary folder, so runs beside each other on one model folder
// never read each other's files and a read-only model folder still scores.
// Removed when the command ends, also on an interrupt.
constexpr const char* kWorkFolderPrefix = "sunfall-score-";
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
// The run's folder while the handlers are in: set before they go in and
// cleared once they are gone, so a handler never meets the folder as the
// way out removes it.
std::atomic<const PrivateFolder*> activeFolder{nullptr};
static_assert(std::atomic<const PrivateFolder*>::is_always_lock_free);

extern "C" void onSignal(int sig) {
  // The interrupted code may be anywhere, inside malloc too, so the handler
  // allocates nothing and takes no lock: it removes the run's few files
  // with system calls alone, then ends the process by the signal itself, so
  // whoever started the run sees what stopped it. A file the scoring made
  // after the listing keeps the folder, which the next run's sweep takes.
  if (const PrivateFolder* folder = activeFolder.load()) folder->removeFromSignalHandler();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The handlers, each blocking the other interrupts while it runs: a second
// one would start the removal again under the first.
void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kInterrupts) sigaddset(&action.sa_mask, sig);
  for (int sig : kInterrupts) sigaction(sig, &action, nullptr);
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  toolargs::LineError error;
  const auto line = toolargs::CommandLine::parse(
      argc, argv, 1, {{"--help", false, true}, {"-h", false, true}, {"--verbose"}, {"--type", true}}, &error);
  if (!line) {
    if (error.kind == toolargs::LineError::Kind::MissingValue) return usage("--type needs a number");
    // A second --type would stand for the first in silence.
    if (error.kind == toolargs::LineError::Kind::Repeated) return usage(error.text());
    return usage("unknown option " + error.word);
  }
  int type = 0;
  if (const auto given = line->value("--type")) {
    char* end = nullptr;
    const long value = std::strtol(given->c_str(), &end, 10);
    if (given->empty() || *end != '\0') return usage("--type needs a number");
    // The engine answers every other type with a blank result, which a
    // script would take for a score.
    if (value < 0 || value > 3) return usage("unknown --type " + *given);
    type = static_cast<int>(value);
  }
  if (line->has("--help") || line->has("-h")) {
    printUsage(stdout);
    return 0;
  }
  const bool verbose = line->has("--verbose");
  std::vector<std::string> positional = line->words();
  if (positional.empty()) {
    const fs::path resources = sys::defaultResourcesFolder();
    positional = {(resources / kDefaultModels).string(), (resources / kDefaultWav).string(), kDefaultText};
  }
  if (positional.size() != 3) return usage("expected MODEL_DIR WAV TEXT");
  const std::string& modelDir = positional[0];
  const std::string& wav = positional[1];
  const std::string& text = positional[2];

  std::error_code ec;
  if (!fs::is_directory(modelDir, ec)) {
    std::fprintf(stderr, "sunfall-score: no model folder at %s\n", modelDir.c_str());
    return 1;
  }
  // A link on the way to the models is the engine's to refuse, naming it,
  // wherever it leads (nowhere too).
  if (const std::string models = std::string(kHmmConfDir) + std::string(kHmmDefsFile);
      !fs::is_regular_file(fs::path(modelDir) / models, ec) && !ModelFolderCheck::linkOnTheWay(modelDir, models)) {
    std::fprintf(stderr, "sunfall-score: %s holds no %s\n", modelDir.c_str(), models.c_str());
    return 1;
  }
  std::string wavError;
  const std::optional<Recording> recording =
      readWav(wav, ModelFolderCheck::sampleRate((fs::path(modelDir) / "").string()), wavError);
  if (!recording) {
    std::fprintf(stderr, "sunfall-score: %s\n", wavError.c_str());
    return 1;
  }
  if (const size_t words = splitWhitespace(text).size(); words > kMaxWords) {
    std::fprintf(stderr, "sunfall-score: the text has %zu words, more than the %zu one scoring takes\n",
                 words, kMaxWords);
    return 1;
  }
  const char* setting = temporaryFolderSetting();
  const std::string temporary = setting ? setting : "/tmp";
  if (const std::string problem = temporaryFolderProblem(temporary); !problem.empty()) {
    std::fprintf(stderr, "sunfall-score: %s\n", problem.c_str());
    return 1;
  }
  // What runs killed outright (no handler runs then) left behind.
  PrivateFolder::removeAbandoned(temporary, kWorkFolderPrefix);
  // An interrupt between the folder's making and the handlers going in
  // would leave a folder too young for the next run's sweep: it waits, and
  // comes to the handler, until both are done.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (int sig : kInterrupts) sigaddset(&interrupts, sig);
  sigprocmask(SIG_BLOCK, &interrupts, &before);
  std::string workError;
  std::optional<ScoringRun> run = ScoringRun::inFolderOfItsOwn(temporary, kWorkFolderPrefix, &workError);
  if (run) {
    activeFolder = run->ownFolder();
    catchInterrupts();
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!run) {
    std::fprintf(stderr, "sunfall-score: cannot make a working folder under %s: %s\n", temporary.c_str(),
                 workError.c_str());
    return 1;
  }

  // The engine and the toolkit talk on standard output, which belongs to
  // the result alone: their console goes to standard error when asked for,
  // else nowhere.
  std::ostream dropped(nullptr);
  setEngineLog(verbose ? &std::cerr : &dropped);
  std::fflush(stdout);
  const int savedStdout = dup(STDOUT_FILENO);
  if (savedStdout >= 0) {
    const int console = verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
    if (console >= 0) {
      dup2(console, STDOUT_FILENO);
      close(console);
    }
  }
  const Scorer scorer(modelDir);
  const ScoreResult result = scorer.score(*run, *recording, text, type);
  if (savedStdout >= 0) {
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
  }
  if (!run->skippedWords.empty())
    std::fprintf(stderr, "sunfall-score: no pronunciation, left out of the score: %s\n",
                 joinWords(run->skippedWords).c_str());
  std::cout << result.toJson() << std::endl;
  // The folder goes with `run` on the way out; the handler must not reach it.
  for (int sig : kInterrupts) std::signal(sig, SIG_DFL);
  activeFolder = nullptr;
  return result.scored() ? 0 : 1;
}
