// The command line reader of the tools: words and options in any order,
// and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/CommandLine.h"

using toolargs::CommandLine;

namespace {

// Builds an argv with "tool" at index 0 and has the reader start at index 1. The words come by
// value because argv needs writable char pointers into them. Those pointers end with this call
// while the tests read the result afterwards, so a parsed line must keep its own copies.
std::optional<CommandLine> parse(std::vector<std::string> words, toolargs::LineError* error = nullptr) {
    std::vector<char*> argv;
    std::string tool = "tool";
    argv.push_back(tool.data());
    for (auto& w : words) argv.push_back(w.data());
    // The flags after each name are, in order: takes a value, ends the line, may repeat. So -x
    // takes values and repeats, --help ends the line, and --score is a bare switch.
    return CommandLine::parse(int(argv.size()), argv.data(), 1,
                              {{"--block", true}, {"-x", true, false, true}, {"--score"}, {"--help", false, true}}, error);
}

}  // namespace

TEST(CommandLine, WordsAndOptionsInAnyOrder) {
    // Both ways of giving a value appear, "--block=12" and "-x a", and a lone "-" counts as a
    // word.
    const auto line = parse({"in", "-x", "a", "--score", "-", "--block=12", "-x", "b", "out"});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->words(), (std::vector<std::string>{"in", "-", "out"}));
    EXPECT_TRUE(line->has("--score"));
    EXPECT_EQ(line->value("--block"), "12");
    EXPECT_EQ(line->values("-x"), (std::vector<std::string>{"a", "b"}));
    // For a repeated option value() gives the last one, values() all in order.
    EXPECT_EQ(line->value("-x"), "b");
    EXPECT_FALSE(line->has("--width"));

    // Nothing after an option that ends the line is read, mistakes included.
    const auto help = parse({"in", "-x", "a", "--help", "--width", "out"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->words(), (std::vector<std::string>{"in"}));
    EXPECT_TRUE(help->has("--help"));
    // Order decides: the undeclared --width is met before --help can end the line.
    EXPECT_FALSE(parse({"--width", "--help"}));

    // After "--" every word is a word, options and "--" alike.
    const auto ended = parse({"--score", "in", "--", "-5 degrees", "--block", "--", "-x"});
    ASSERT_TRUE(ended);
    // Only the first "--" is consumed; the second stays as a word.
    EXPECT_EQ(ended->words(), (std::vector<std::string>{"in", "-5 degrees", "--block", "--", "-x"}));
    EXPECT_TRUE(ended->has("--score"));
    EXPECT_FALSE(ended->has("--block"));
    // A value option takes a "--" as its value.
    EXPECT_EQ(parse({"--block", "--", "in"})->value("--block"), "--");
}

TEST(CommandLine, RefusesWhatNoToolDeclared) {
    using Kind = toolargs::LineError::Kind;
    // word is the argument as typed and option the name within it, so "--score=1" is reported with
    // option "--score".
    const struct {
        std::vector<std::string> words;
        Kind kind;
        const char* word;
        const char* option;
        const char* error;
    } cases[] = {
        {{"--width", "3"}, Kind::UnknownOption, "--width", "--width", "unknown option --width"},
        {{"a", "-x"}, Kind::MissingValue, "-x", "-x", "option -x needs a value"},
        {{"--score=1"}, Kind::UnwantedValue, "--score=1", "--score", "option --score takes no value"},
        {{"in", "-5 degrees"}, Kind::UnknownOption, "-5 degrees", "-5 degrees", "unknown option -5 degrees"},
        // Given again, an option that does not repeat would stand for the
        // first in silence; -x repeats (WordsAndOptionsInAnyOrder).
        {{"--block", "1", "in", "--block=2"}, Kind::Repeated, "--block=2", "--block",
         "option --block is given more than once"},
        {{"--score", "--score"}, Kind::Repeated, "--score", "--score", "option --score is given more than once"},
    };
    for (const auto& c : cases) {
        toolargs::LineError error;
        EXPECT_FALSE(parse(c.words, &error));
        EXPECT_EQ(error.kind, c.kind) << c.error;
        EXPECT_EQ(error.word, c.word) << c.error;
        EXPECT_EQ(error.option, c.option) << c.error;
        EXPECT_EQ(error.text(), c.error);
    }
    // The bounds are inclusive: with 1 to 65535, both 0 and 65536 give nothing, as does a word
    // with trailing letters.
    for (const auto& [word, want] : std::vector<std::pair<std::string, std::optional<long>>>{
             {"12", 12}, {"0", std::nullopt}, {"12abc", std::nullopt}, {"", std::nullopt}, {"65536", std::nullopt}})
        EXPECT_EQ(toolargs::integerWord(word, 1, 65535), want) << word;
    // The whole word must be a finite number, so "inf" is refused along with "0.5x".
    for (const auto& [word, want] : std::vector<std::pair<std::string, std::optional<double>>>{
             {"0.5", 0.5}, {"-2", -2.0}, {"1e-3", 1e-3}, {"0.5x", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}})
        EXPECT_EQ(toolargs::numberWord(word), want) << word;
}
