#include "tools/common/CommandLine.h"

#include <charconv>
#include <cmath>

namespace toolargs {

std::optional<CommandLine> CommandLine::parse(int argc, char** argv, int first, const std::vector<OptionSpec>& options,
                                              std::string* error) {
    const auto fail = [&](std::string why) -> std::optional<CommandLine> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    CommandLine line;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.size() < 2 || word[0] != '-') {
            line.words_.push_back(word);
            continue;
        }
        const auto eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const OptionSpec* spec = nullptr;
        for (const auto& o : options)
            if (o.name == name) spec = &o;
        if (!spec) return fail("unknown option " + word);
        if (!spec->takesValue) {
            if (eq != std::string::npos) return fail("option " + name + " takes no value");
            line.options_.emplace_back(name, "");
        } else if (eq != std::string::npos) {
            line.options_.emplace_back(name, word.substr(eq + 1));
        } else if (i + 1 < argc) {
            line.options_.emplace_back(name, argv[++i]);
        } else {
            return fail("option " + name + " needs a value");
        }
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
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || n < min || n > max) return std::nullopt;
    return n;
}

std::optional<double> numberWord(const std::string& word) {
    double v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace toolargs
