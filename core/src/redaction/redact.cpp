#include "redaction/redaction.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::redaction {
namespace {

void append_marker(std::string& out, std::string_view kind) {
    out.append("[REDACTED:").append(kind).push_back(']');
}

// One pass of a pattern over `text`; `out` is written only when there is at least one
// replacement. A search that ends in an engine error ends the pass there: the replacements made
// before it are kept and the rest of the text stays as it is.
void redact_pass(const CompiledPattern& p, const std::string& text, std::string& out, bool& changed,
                 std::vector<SecretMatch>& found) {
    std::size_t copied = 0;  // text before this offset is already in `out`
    std::size_t from = 0;
    changed = false;
    while (from <= text.size()) {
        auto m = p.regex.find_at(text, from);
        if (!m || !m->has_value()) break;
        const regex::Match& match = **m;
        const std::string_view whole = std::string_view(text).substr(match.start(), match.end() - match.start());
        if (!changed) {
            out.clear();
            out.reserve(text.size());
            changed = true;
        }
        out.append(text, copied, match.start() - copied);
        if (!p.group_only) {
            found.push_back({p.kind, text::count_utf16_units(whole)});
            append_marker(out, p.kind);
        } else if (auto g = match.group(1); !g || g->start == g->end) {
            out.append(whole);
        } else {
            const std::string_view secret = std::string_view(text).substr(g->start, g->end - g->start);
            found.push_back({p.kind, text::count_utf16_units(secret)});
            // The first occurrence of the secret's text within the match, which may begin before
            // the group itself.
            const std::size_t at = whole.find(secret);
            out.append(whole.substr(0, at));
            append_marker(out, p.kind);
            out.append(whole.substr(at + secret.size()));
        }
        copied = match.end();
        from = match.end();
        if (match.start() == match.end()) {
            if (from == text.size()) break;
            unicode::next_code_point(text, from);  // step over one character after an empty match
        }
    }
    if (changed) out.append(text, copied, std::string::npos);
}

}  // namespace

RedactResult redact_secrets(crypto::SecretText text) {
    const std::string_view s = text;
    if (s.empty()) return {};
    return redact_secrets_of(std::string(s));
}

RedactResult redact_secrets_of(std::string working) {
    RedactResult result;
    if (working.empty()) return result;
    const auto& table = patterns();
    std::string next;
    for (const CompiledPattern& p : table) {
        bool changed = false;
        redact_pass(p, working, next, changed, result.found);
        if (changed) working.swap(next);
    }
    // The text may sit in a buffer that held an earlier pass's text (a credential among it) past its
    // end: the caller gets a buffer of its own size, and the other goes back wiped.
    working.shrink_to_fit();
    result.redacted = std::move(working);
    return result;
}

bool contains_secret(crypto::SecretText text) {
    const std::string_view s = text;
    if (s.empty()) return false;
    for (const CompiledPattern& p : patterns()) {
        auto m = p.regex.is_match(s);
        if (m && *m) return true;
    }
    return false;
}

}  // namespace zelvor::redaction
