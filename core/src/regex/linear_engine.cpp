/*
 * Runs expressions on RE2 behind a private Impl, so RE2's types stay out of the header. compile
 * builds the program with UTF-8 input, leftmost-first matching and logging off, and turns a
 * rejection into a PatternCompileError. find_at and is_match search the compiled program, and
 * find_at turns RE2's submatch pieces into byte offsets from the text's start.
 */
#include "regex/linear_engine.h"

#include <re2/re2.h>

#include "text/text.h"
#include "text/utf8_check.h"

namespace zelvor::regex {

struct LinearEngine::Impl {
    explicit Impl(std::string_view source, const RE2::Options& options)
        : re(re2::StringPiece(source.data(), source.size()), options) {}
    RE2 re;
};

LinearEngine::LinearEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LinearEngine::~LinearEngine() = default;

std::expected<std::unique_ptr<const LinearEngine>, PatternCompileError> LinearEngine::compile(std::string_view source) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    options.set_longest_match(false);  // leftmost-first, as the backtracking matcher
    auto impl = std::make_unique<Impl>(source, options);
    if (!impl->re.ok()) {
        PatternCompileError e;
        e.display = impl->re.error();
        // The debug text carries RE2's numeric error code next to the quoted message; display is
        // the message alone.
        e.debug = "CompileError { code: " + std::to_string(static_cast<int>(impl->re.error_code())) +
                  ", message: " + text::debug_quote(impl->re.error()) + " }";
        return std::unexpected(std::move(e));
    }
    return std::unique_ptr<const LinearEngine>(new LinearEngine(std::move(impl)));
}

std::optional<Match> LinearEngine::find_at(std::string_view text, std::size_t start, std::size_t captures) const {
    // An empty view may have a null data pointer; a non-null base keeps the offset arithmetic
    // below working from a real address.
    const char* base = text.data() != nullptr ? text.data() : "";
    const re2::StringPiece subject(base, text.size());
    // Slot 0 holds the whole match and each group gets one more slot, so an expression with 2
    // groups asks RE2 for 3 pieces.
    std::vector<re2::StringPiece> parts(captures + 1);
    if (!impl_->re.Match(subject, start, text.size(), RE2::UNANCHORED, parts.data(), static_cast<int>(parts.size())))
        return std::nullopt;
    std::vector<std::optional<Span>> groups(parts.size());
    for (std::size_t g = 0; g < parts.size(); ++g) {
        if (parts[g].data() == nullptr) continue;  // the group took no part in the match
        // Offsets are pointer differences from base: in "key=abc", a group over "abc" gives
        // Span{4, 7}.
        const auto at = static_cast<std::size_t>(parts[g].data() - base);
        groups[g] = Span{at, at + parts[g].size()};
    }
    return Match(std::move(groups));
}

bool LinearEngine::is_match(std::string_view text) const {
    const re2::StringPiece subject(text.data() != nullptr ? text.data() : "", text.size());
    return impl_->re.Match(subject, 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

bool is_valid_utf8(std::string_view s) {
    // check_utf8 yields a value only when it finds a malformed sequence, so no value means
    // well-formed text.
    return !text::check_utf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}).has_value();
}

}  // namespace zelvor::regex
