#include "regex/linear_engine.h"

#include <re2/re2.h>

#include "text/text.h"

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
        e.debug = "CompileError { code: " + std::to_string(static_cast<int>(impl->re.error_code())) +
                  ", message: " + text::debug_quote(impl->re.error()) + " }";
        return std::unexpected(std::move(e));
    }
    return std::unique_ptr<const LinearEngine>(new LinearEngine(std::move(impl)));
}

std::optional<Match> LinearEngine::find_at(std::string_view text, std::size_t start, std::size_t captures) const {
    const char* base = text.data() != nullptr ? text.data() : "";
    const re2::StringPiece subject(base, text.size());
    std::vector<re2::StringPiece> parts(captures + 1);
    if (!impl_->re.Match(subject, start, text.size(), RE2::UNANCHORED, parts.data(), static_cast<int>(parts.size())))
        return std::nullopt;
    std::vector<std::optional<Span>> groups(parts.size());
    for (std::size_t g = 0; g < parts.size(); ++g) {
        if (parts[g].data() == nullptr) continue;  // the group took no part in the match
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
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t min = 0;
        char32_t cp = 0;
        if (b < 0x80) { ++i; continue; }
        if (b >= 0xC2 && b <= 0xDF) { len = 2; min = 0x80; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) { len = 3; min = 0x800; cp = b & 0x0F; }
        else if (b >= 0xF0 && b <= 0xF4) { len = 4; min = 0x10000; cp = b & 0x07; }
        else return false;
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace zelvor::regex
