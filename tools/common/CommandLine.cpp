/*
 * Splits a tool's argv in one pass, left to right, into plain words and name/value pairs, and
 * answers later lookups by scanning those pairs. A line is refused as a whole: the first fault
 * fills the caller's error record, and no partly read line is returned. Values are kept as
 * strings, so two free functions turn a word's text into a checked number.
 */
#include "tools/common/CommandLine.h"

#include <charconv>
#include <cmath>

namespace toolargs {

std::string LineError::text() const {
    switch (kind) {
        case Kind::MissingValue: return "option " + option + " needs a value";
        case Kind::UnwantedValue: return "option " + option + " takes no value";
        case Kind::Repeated: return "option " + option + " is given more than once";
        case Kind::UnknownOption: break;
    }
    // Reached for UnknownOption, which quotes the word as given, so "--foo=1" is shown with its
    // value.
    return "unknown option " + word;
}

std::optional<CommandLine> CommandLine::parse(int argc, char** argv, int first, const std::vector<OptionSpec>& options,
                                              LineError* error) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (!optionsEnded && word == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            line.words_.push_back(word);
            continue;
        }
        // Only the first "=" splits: "--set=a=b" has the value "a=b". Without one, eq is npos and
        // substr keeps the whole word as the name.
        const auto eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const auto fail = [&](LineError::Kind kind) -> std::optional<CommandLine> {
            if (error) *error = {kind, word, name};
            return std::nullopt;
        };
        const OptionSpec* spec = nullptr;
        for (const auto& o : options)
            if (o.name == name) spec = &o;
        if (!spec) return fail(LineError::Kind::UnknownOption);
        if (!spec->repeats && line.has(name)) return fail(LineError::Kind::Repeated);
        if (!spec->takesValue) {
            if (eq != std::string::npos) return fail(LineError::Kind::UnwantedValue);
            line.options_.emplace_back(name, "");
        } else if (eq != std::string::npos) {
            line.options_.emplace_back(name, word.substr(eq + 1));
        } else if (i + 1 < argc) {
            // The next word is taken as it stands, even "--" or one that looks like an option; ++i
            // keeps the loop from reading it again.
            line.options_.emplace_back(name, argv[++i]);
        } else {
            return fail(LineError::Kind::MissingValue);
        }
        if (spec->endsLine) break;
    }
    return line;
}

bool CommandLine::has(std::string_view name) const { return value(name).has_value(); }

std::optional<std::string> CommandLine::value(std::string_view name) const {
    std::optional<std::string> last;
    for (const auto& [n, v] : options_)
        if (n == name) last = v;
    return last;
}

std::vector<std::string> CommandLine::values(std::string_view name) const {
    std::vector<std::string> all;
    for (const auto& [n, v] : options_)
        if (n == name) all.push_back(v);
    return all;
}

std::optional<long> integerWord(const std::string& word, long min, long max) {
    long n = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    // from_chars stops at the first character it cannot use, so the end test is what refuses
    // "12x"; overflow comes back in ec.
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || n < min || n > max) return std::nullopt;
    return n;
}

std::optional<double> numberWord(const std::string& word) {
    double v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    // from_chars also reads "inf" and "nan", which the isfinite test refuses.
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace toolargs
