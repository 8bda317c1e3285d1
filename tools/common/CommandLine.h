#pragma once
// The command line of a tool: its words, and the options among them.
//
// A word of more than one character that starts with "-" is an option ("-"
// alone is a word: standard input). Each tool declares its options; one
// that takes a value has it in the next word ("--block 12", "-x FILE") or
// after "=" ("--ridge=0.5"). Options may come anywhere among the words; a
// "--" ends them, and every word after it is a word, also one that starts
// with "-" (a text "-5 degrees"). An option declared to end the line
// (--help) is the last one read: what follows it is neither checked nor
// kept. An option comes once unless declared to repeat (each value taken in
// its place): a second one would silently stand for the first, so the line
// is refused.
//
//   const auto line = toolargs::CommandLine::parse(argc, argv, 1, {{"--block", true}, {"--score"}});
//   if (!line || line->words().size() != 2) return usage();
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolargs {

// The word after which no word is an option.
inline constexpr std::string_view kEndOfOptions = "--";

struct OptionSpec {
    std::string name;  // with its dashes
    bool takesValue = false;
    bool endsLine = false;
    bool repeats = false;
};

// Why a line was refused.
struct LineError {
    enum class Kind { UnknownOption, MissingValue, UnwantedValue, Repeated };
    Kind kind = Kind::UnknownOption;
    std::string word;    // as given: "--foo", "--score=1"
    std::string option;  // the option's name: "--score"
    // "unknown option --foo", "option -x needs a value", "option --score
    // takes no value", "option --score is given more than once".
    std::string text() const;
};

class CommandLine {
public:
    // Reads argv[first] onwards. Nothing for an option that is not declared,
    // a value missing, a value given to a flag or an option given again that
    // does not repeat; then *error (when given) says which.
    static std::optional<CommandLine> parse(int argc, char** argv, int first, const std::vector<OptionSpec>& options,
                                            LineError* error = nullptr);

    // The words that are not options, in their order.
    const std::vector<std::string>& words() const { return words_; }
    // Every option given, in order, with its value ("" for a flag).
    const std::vector<std::pair<std::string, std::string>>& options() const { return options_; }
    bool has(std::string_view name) const;
    // The value given last under the name.
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;

private:
    std::vector<std::string> words_;
    std::vector<std::pair<std::string, std::string>> options_;
};

// The whole of a decimal integer word within [min, max]; nothing otherwise.
std::optional<long> integerWord(const std::string& word, long min, long max);
// The whole of a finite decimal number word ("0.5", "-2", "1e-3"); nothing
// otherwise.
std::optional<double> numberWord(const std::string& word);

}  // namespace toolargs
