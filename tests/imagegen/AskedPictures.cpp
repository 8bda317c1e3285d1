#include "tests/imagegen/AskedPictures.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace askedpictures {

namespace {

namespace fs = std::filesystem;

// Skips a string or character literal starting at i; answers the index
// after it.
std::size_t skipLiteral(const std::string& s, std::size_t i) {
    const char quote = s[i];
    for (++i; i < s.size() && s[i] != quote; ++i)
        if (s[i] == '\\') ++i;
    return i + 1;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a string or character literal starts at i: a double quote, or a
// single one that is no digit separator (1'000).
bool opensLiteral(const std::string& s, std::size_t i) {
    return s[i] == '"' || (s[i] == '\'' && !(i > 0 && isWordChar(s[i - 1])));
}

// The text without its comments; literals kept as they are.
std::string withoutComments(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (opensLiteral(s, i)) {
            const std::size_t end = std::min(skipLiteral(s, i), s.size());
            out.append(s, i, end - i);
            i = end;
        } else if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i);
            if (i == std::string::npos) break;
            i += 2;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The index of the bracket closing the one at open, or npos.
std::size_t closing(const std::string& s, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < s.size();) {
        const char c = s[i];
        if (opensLiteral(s, i)) {
            i = skipLiteral(s, i);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) return i;
        }
        ++i;
    }
    return std::string::npos;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Splits at the separator where no bracket or literal is open. For ':' the
// scope operator "::" does not split.
std::vector<std::string> splitTopLevel(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (opensLiteral(s, i)) {
            const std::size_t end = std::min(skipLiteral(s, i), s.size());
            current.append(s, i, end - i);
            i = end;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == ':' && sep == ':' && (s.compare(i, 2, "::") == 0 || (i > 0 && s[i - 1] == ':'))) {
            current += c;
            ++i;
            continue;
        }
        if (depth == 0 && c == sep) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
        ++i;
    }
    parts.push_back(current);
    return parts;
}

// A call of a function (or a function's head): its name and its brackets.
struct Call {
    std::string name;
    std::size_t open, close;
};

// Every name followed by an opening bracket, in one pass.
std::vector<Call> callsIn(const std::string& text) {
    std::vector<Call> calls;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (opensLiteral(text, i)) {
            i = skipLiteral(text, i);
            continue;
        }
        if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_') || (i > 0 && isWordChar(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isWordChar(text[end])) ++end;
        std::size_t open = end;
        while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
        if (open < text.size() && text[open] == '(') {
            const std::size_t close = closing(text, open);
            if (close != std::string::npos) calls.push_back({text.substr(i, end - i), open, close});
        }
        i = end;
    }
    return calls;
}

std::vector<std::string> argumentsOf(const std::string& text, const Call& c) {
    auto args = splitTopLevel(text.substr(c.open + 1, c.close - c.open - 1), ',');
    for (auto& a : args) a = trimmed(a);
    return args;
}

// A function defined in a source: its parameters' names, its body and the
// calls the body makes.
struct Definition {
    std::string name;
    std::vector<std::string> parameters;
    std::string body;
    std::vector<Call> calls;
};

std::vector<Definition> definitionsIn(const std::string& text, const std::vector<Call>& heads) {
    static const std::set<std::string> keywords = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype"};
    static const std::regex parameterName(R"re(([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*$)re");
    std::vector<Definition> out;
    for (const auto& head : heads) {
        if (keywords.count(head.name)) continue;
        // After the parameters: qualifiers, then the body.
        std::size_t i = head.close + 1;
        for (;;) {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            bool qualifier = false;
            for (const char* q : {"const", "override", "noexcept", "final"})
                if (text.compare(i, std::strlen(q), q) == 0) {
                    i += std::strlen(q);
                    qualifier = true;
                }
            if (!qualifier) break;
        }
        if (i >= text.size() || text[i] != '{') continue;
        const std::size_t bodyEnd = closing(text, i);
        if (bodyEnd == std::string::npos) continue;
        Definition d{head.name, {}, text.substr(i, bodyEnd - i + 1), {}};
        d.calls = callsIn(d.body);
        for (std::string p : splitTopLevel(text.substr(head.open + 1, head.close - head.open - 1), ',')) {
            p = trimmed(splitTopLevel(p, '=')[0]);
            std::smatch m;
            d.parameters.push_back(std::regex_search(p, m, parameterName) ? std::string(m[1]) : "");
        }
        out.push_back(std::move(d));
    }
    return out;
}

// The string constants a source names "kSomething", and those of every
// header (a source's own come first).
struct Constants {
    std::map<std::string, std::map<std::string, std::string>> ofFile;
    std::map<std::string, std::string> ofHeaders;

    std::optional<std::string> value(const std::string& file, const std::string& name) const {
        if (auto f = ofFile.find(file); f != ofFile.end())
            if (auto v = f->second.find(name); v != f->second.end()) return v->second;
        if (auto v = ofHeaders.find(name); v != ofHeaders.end()) return v->second;
        return std::nullopt;
    }
};

Constants constantsOf(const std::vector<Source>& sources) {
    // Tried only at the start of a word that begins "k" and a capital, and
    // anchored there: searching from every character of every source took
    // most of the check's time, and finds no more.
    static const std::regex constant(R"re((k[A-Z]\w*)\s*=\s*"((?:[^"\\]|\\.)*)"\s*;)re");
    Constants all;
    for (const auto& src : sources) {
        const std::string& text = src.text;
        for (std::size_t i = text.find('k'); i != std::string::npos; i = text.find('k', i + 1)) {
            if ((i > 0 && isWordChar(text[i - 1])) || i + 1 == text.size() || text[i + 1] < 'A' || text[i + 1] > 'Z')
                continue;
            std::smatch m;
            if (!std::regex_search(text.begin() + std::ptrdiff_t(i), text.end(), m, constant,
                                   std::regex_constants::match_continuous))
                continue;
            all.ofFile[src.path][m[1]] = m[2];
            if (fs::path(src.path).extension() == ".h") all.ofHeaders[m[1]] = m[2];
            i += std::size_t(m.length(0)) - 1;
        }
    }
    return all;
}

// The constant's name when the text is one ("kName", "Type::kName").
std::optional<std::string> constantIn(const std::string& text) {
    static const std::regex constantName(R"re(^(?:\w+::)*(k[A-Z]\w*)$)re");
    std::smatch m;
    if (!std::regex_match(text, m, constantName)) return std::nullopt;
    return std::string(m[1]);
}

// Reads what the arguments handed to a look-up name.
struct Reader {
    const Constants& constants;
    // Every definition's file and body, by the function's name.
    std::map<std::string, std::vector<std::pair<std::string, const Definition*>>> definitions;
    std::map<std::string, const std::string*> texts;
    Asked& asked;

    // What an argument names: a whole name, a start, or nothing known. A
    // call or a local variable is followed to what it returns or holds.
    void classify(const std::string& expression, const std::string& before, const std::string& file, int depth = 0) {
        const std::string e = trimmed(expression);
        if (e.empty() || depth > 2) return;
        // A choice: each side names a picture.
        if (auto sides = splitTopLevel(e, '?'); sides.size() == 2) {
            auto branches = splitTopLevel(sides[1], ':');
            if (branches.size() == 2) {
                classify(branches[0], before, file, depth);
                classify(branches[1], before, file, depth);
                return;
            }
        }
        const auto operands = splitTopLevel(e, '+');
        if (operands.size() > 1) {
            // Built at run time: its literal start must begin a picture's name.
            if (auto start = valueOf(operands[0], file)) asked.prefixes.insert(before + *start);
            return;
        }
        if (auto whole = valueOf(e, file)) {
            if (!whole->empty()) asked.names.insert(before + *whole);
            return;
        }
        static const std::regex call(R"re(^(?:[\w:]+(?:->|\.))*([A-Za-z_]\w*)\s*\()re");
        static const std::regex returned(R"re(\breturn\s+([^;]+);)re");
        std::smatch m;
        if (std::regex_search(e, m, call) && closing(e, std::size_t(m.length() - 1)) == e.size() - 1) {
            if (auto d = definitions.find(m[1]); d != definitions.end())
                for (const auto& [where, definition] : d->second)
                    for (std::sregex_iterator it(definition->body.begin(), definition->body.end(), returned), end; it != end; ++it)
                        classify((*it)[1], before, where, depth + 1);
            return;
        }
        static const std::regex identifier(R"re(^[A-Za-z_]\w*$)re");
        if (std::regex_match(e, identifier)) {
            const std::regex local("(?:std::string|const char\\s*\\*|auto)\\s+" + e + "\\s*=\\s*([^;]+);");
            const std::string& text = *texts.at(file);
            for (std::sregex_iterator it(text.begin(), text.end(), local), end; it != end; ++it)
                classify((*it)[1], before, file, depth + 1);
        }
    }

    std::optional<std::string> valueOf(const std::string& operand, const std::string& file) const {
        static const std::regex literalOperand(R"re(^(?:std::string\s*\()?\s*"((?:[^"\\]|\\.)*)"\s*\)?$)re");
        std::smatch m;
        const std::string o = trimmed(operand);
        if (std::regex_match(o, m, literalOperand)) return std::string(m[1]);
        if (auto name = constantIn(o)) return constants.value(file, *name);
        return std::nullopt;
    }
};

}  // namespace

std::vector<Source> readSources(const std::string& root, const std::vector<std::string>& folders) {
    std::vector<Source> sources;
    for (const auto& folder : folders) {
        const fs::path dir = fs::path(root) / folder;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            sources.push_back({entry.path().string(), withoutComments(text.str())});
        }
    }
    return sources;
}

Asked askedFor(const std::vector<Source>& sources) {
    Asked asked;
    const Constants constants = constantsOf(sources);
    std::vector<std::vector<Call>> calls;
    std::vector<std::pair<std::string, Definition>> definitions;
    std::map<std::string, int> definitionsNamed;
    for (const auto& src : sources) {
        calls.push_back(callsIn(src.text));
        for (auto& d : definitionsIn(src.text, calls.back())) {
            ++definitionsNamed[d.name];
            definitions.emplace_back(src.path, std::move(d));
        }
    }

    // The look-up, then every function that hands a parameter on to one,
    // until no more are found. A name defined once is one function wherever
    // it is called; a name several functions share ("create", "stretched")
    // counts as a wrapper only in the file of its wrapping definition.
    using Slots = std::vector<std::pair<std::size_t, std::string>>;
    std::map<std::string, std::map<std::string, Slots>> lookups;  // name, file ("" anywhere), slots
    lookups["imageNamed"][""] = {{0, ""}};
    auto slotsFor = [&](const std::string& name, const std::string& file) {
        Slots slots;
        if (auto l = lookups.find(name); l != lookups.end())
            for (const char* where : {"", file.c_str()})
                if (auto s = l->second.find(where); s != l->second.end()) slots.insert(slots.end(), s->second.begin(), s->second.end());
        return slots;
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [file, d] : definitions)
            for (const auto& call : d.calls) {
                if (call.name == d.name) continue;
                const Slots slots = slotsFor(call.name, file);
                if (slots.empty()) continue;
                const auto args = argumentsOf(d.body, call);
                for (const auto& [index, before] : slots) {
                    if (index >= args.size()) continue;
                    // The parameter itself, or a constant then the parameter.
                    const auto operands = splitTopLevel(args[index], '+');
                    std::string added = before, name = trimmed(operands.back());
                    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".c_str()") == 0) name.resize(name.size() - 8);
                    if (name.empty()) continue;
                    if (operands.size() == 2) {
                        const auto constant = constantIn(trimmed(operands[0]));
                        const auto value = constant ? constants.value(file, *constant) : std::nullopt;
                        if (!value) continue;
                        added += *value;
                    } else if (operands.size() != 1) {
                        continue;
                    }
                    for (std::size_t p = 0; p < d.parameters.size(); ++p) {
                        if (d.parameters[p] != name) continue;
                        auto& mine = lookups[d.name][definitionsNamed[d.name] == 1 ? "" : file];
                        const std::pair<std::size_t, std::string> slot{p, added};
                        if (std::find(mine.begin(), mine.end(), slot) == mine.end()) {
                            mine.push_back(slot);
                            asked.wrappers.insert(d.name);
                            grew = true;
                        }
                    }
                }
            }
    }

    Reader reader{constants, {}, {}, asked};
    for (const auto& [file, d] : definitions) reader.definitions[d.name].emplace_back(file, &d);
    for (const auto& src : sources) reader.texts[src.path] = &src.text;
    static const std::regex format(R"re(snprintf\(\s*(\w+)\s*,[^;]*?"((?:[^"\\]|\\.)*%d(?:[^"\\]|\\.)*)")re");
    for (std::size_t f = 0; f < sources.size(); ++f) {
        const auto& src = sources[f];
        std::set<std::string> handedOn;
        for (const auto& call : calls[f]) {
            const Slots slots = slotsFor(call.name, src.path);
            if (slots.empty()) continue;
            const auto args = argumentsOf(src.text, call);
            for (const auto& [index, before] : slots)
                if (index < args.size()) {
                    reader.classify(args[index], before, src.path);
                    handedOn.insert(args[index]);
                }
        }
        if (src.text.find("snprintf") != std::string::npos)
            for (std::sregex_iterator it(src.text.begin(), src.text.end(), format), end; it != end; ++it)
                if (handedOn.count((*it)[1])) asked.formats.insert((*it)[2]);
    }
    return asked;
}

}  // namespace askedpictures
