#include "regex/source_rewrite.h"

#include <array>

namespace zelvor::regex {
namespace {

constexpr std::string_view kWord = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})";
constexpr std::string_view kSpace = R"(\p{White_Space})";
constexpr std::string_view kNotSpace = R"(\P{White_Space})";

std::string word_boundary(bool negated) {
    const std::string w = "[" + std::string(kWord) + "]";
    if (negated) return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
    return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

bool starts_with_at(std::string_view s, std::size_t i, std::string_view prefix) {
    return s.substr(i, prefix.size()) == prefix;
}

// PCRE2's verb spellings of the look-around groups, as in "(*pla:...)".
bool is_lookaround_verb(std::string_view name) {
    constexpr std::array<std::string_view, 12> names = {
        "pla", "plb", "nla", "nlb", "napla", "naplb", "positive_lookahead", "positive_lookbehind",
        "negative_lookahead", "negative_lookbehind", "non_atomic_positive_lookahead",
        "non_atomic_positive_lookbehind"};
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// Copies a \Q...\E literal run starting at s[i] == '\\', s[i+1] == 'Q'; returns the index after it.
std::size_t copy_quoted(std::string_view s, std::size_t i, std::string& out) {
    std::size_t end = s.find("\\E", i + 2);
    std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
    out.append(s.substr(i, stop - i));
    return stop;
}

}  // namespace

RewrittenSource rewrite_source(std::string_view s) {
    RewrittenSource r;
    std::string& out = r.source;
    out.reserve(s.size());
    bool in_class = false;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[i + 1];
            if (e == 'Q') {
                i = copy_quoted(s, i, out);
                continue;
            }
            i += 2;
            switch (e) {
                case 's': out.append(kSpace); continue;
                case 'S': out.append(kNotSpace); continue;
                case 'w':
                    if (in_class) out.append(kWord);
                    else out.append("[").append(kWord).append("]");
                    continue;
                case 'W':
                    if (in_class) break;
                    out.append("[^").append(kWord).append("]");
                    continue;
                case 'b':
                case 'B':
                    if (in_class) break;  // [\b] is a backspace
                    r.needs_budget = true;
                    out.append(word_boundary(e == 'B'));
                    continue;
                default: break;
            }
            out.push_back('\\');
            out.push_back(e);
            continue;
        }
        if (in_class) {
            if (c == '[' && i + 1 < s.size() && (s[i + 1] == ':' || s[i + 1] == '.' || s[i + 1] == '=')) {
                std::size_t close = s.find(std::string{s[i + 1], ']'}, i + 2);
                if (close != std::string_view::npos) {
                    out.append(s.substr(i, close + 2 - i));
                    i = close + 2;
                    continue;
                }
            }
            if (c == ']') in_class = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            ++i;
            if (i < s.size() && s[i] == '^') out.push_back(s[i++]);
            if (i < s.size() && s[i] == ']') out.push_back(s[i++]);  // a leading ] is literal
            continue;
        }
        if (c == '(') {
            if (starts_with_at(s, i, "(?#")) {
                std::size_t close = s.find(')', i);
                std::size_t stop = close == std::string_view::npos ? s.size() : close + 1;
                out.append(s.substr(i, stop - i));
                i = stop;
                continue;
            }
            if (starts_with_at(s, i, "(?=") || starts_with_at(s, i, "(?!") || starts_with_at(s, i, "(?<=") ||
                starts_with_at(s, i, "(?<!") || starts_with_at(s, i, "(?*") || starts_with_at(s, i, "(?<*")) {
                r.needs_budget = true;
            } else if (starts_with_at(s, i, "(*")) {
                std::size_t colon = s.find(':', i + 2);
                if (colon != std::string_view::npos && is_lookaround_verb(s.substr(i + 2, colon - i - 2)))
                    r.needs_budget = true;
            }
        }
        out.push_back(c);
        ++i;
    }
    return r;
}

}  // namespace zelvor::regex
