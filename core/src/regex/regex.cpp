#include "regex/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <limits>
#include <new>

#include "regex/linear_engine.h"
#include "regex/source_rewrite.h"
#include "text/text.h"

namespace zelvor::regex {

struct Regex::Code {
    pcre2_code* code = nullptr;                    // the backtracking matcher's program
    std::unique_ptr<const LinearEngine> linear;  // set instead for the linear-time matcher
    ~Code() { pcre2_code_free(code); }
};

namespace {

constexpr std::uint32_t kBacktrackBudget = 1'000'000;
constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0) return "unknown error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct Compiled {
    pcre2_code* code = nullptr;
    int error = 0;
    PCRE2_SIZE offset = 0;
};

Compiled compile_raw(std::string_view source) {
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    if (ctx == nullptr) throw std::bad_alloc();
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
    Compiled c;
    c.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), kCompileOptions, &c.error,
                           &c.offset, ctx);
    pcre2_compile_context_free(ctx);
    return c;
}

PatternCompileError describe(const Compiled& c) {
    std::string message = error_text(c.error);
    PatternCompileError e;
    e.display = message + " at offset " + std::to_string(c.offset);
    e.debug = "CompileError { code: " + std::to_string(c.error) + ", offset: " + std::to_string(c.offset) +
              ", message: " + text::debug_quote(message) + " }";
    return e;
}

// Called at every step mark of a budgeted expression (see Steps::Counted); `data` points to the
// steps the search has left.
int count_step(pcre2_callout_block*, void* data) {
    auto& left = *static_cast<std::uint32_t*>(data);
    if (left == 0) return PCRE2_ERROR_MATCHLIMIT;
    --left;
    return 0;
}

// Per-thread matching scratch: the match context carries the step limit and the JIT stack.
struct Scratch {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;

    Scratch() {
        context = pcre2_match_context_create(nullptr);
        if (context == nullptr) throw std::bad_alloc();
        pcre2_set_depth_limit(context, std::numeric_limits<std::uint32_t>::max());
        // A stack too small for a long text makes the search rerun on the interpreter, never fail.
        jit_stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
    ~Scratch() {
        pcre2_jit_stack_free(jit_stack);
        pcre2_match_context_free(context);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (data == nullptr) throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

bool EngineError::budget_exhausted() const { return code == PCRE2_ERROR_MATCHLIMIT; }

std::string EngineError::message() const { return error_text(code); }

std::expected<Regex, PatternCompileError> Regex::compile(std::string_view source) {
    auto read = Source::read(source);
    if (!read) return std::unexpected(std::move(read.error()));
    const bool budget = read->needs_budget();
    // PCRE2's match limit restarts at every start position, so budgeted searches count their own
    // steps through callouts placed where the matcher tries again.
    Compiled c = compile_raw(read->pcre2(budget ? Steps::Counted : Steps::Uncounted));
    if (c.code == nullptr) {
        // Report the error against the source as written, whose offsets the caller knows.
        Compiled original = compile_raw(source);
        if (original.code == nullptr) return std::unexpected(describe(original));
        pcre2_code_free(original.code);
        return std::unexpected(describe(c));
    }
    auto code = std::make_shared<Code>();
    code->code = c.code;
    std::uint32_t captures = 0;
    pcre2_pattern_info(c.code, PCRE2_INFO_CAPTURECOUNT, &captures);
    if (!budget) {
        // Syntax errors are reported by PCRE2 above; what RE2 does not take (a repetition count
        // above 1000, a program beyond its memory limit) stays on PCRE2 without a budget.
        if (auto linear = LinearEngine::compile(read->re2())) {
            code->linear = std::move(*linear);
            pcre2_code_free(code->code);
            code->code = nullptr;
            return Regex(std::move(code), false, captures);
        }
    }
    // Without JIT support (or for an expression it cannot take) the interpreter runs instead.
    pcre2_jit_compile(c.code, PCRE2_JIT_COMPLETE);
    return Regex(std::move(code), budget, captures);
}

SearchResult<std::optional<Match>> Regex::search(std::string_view text, std::size_t start, bool check_utf) const {
    if (code_->linear) {
        if (check_utf && !is_valid_utf8(text)) return std::unexpected(EngineError{PCRE2_ERROR_BADDATA});
        return code_->linear->find_at(text, start, captures_);
    }
    Scratch& s = scratch();
    // The engine's own limit stays as a bound on any one start position.
    pcre2_set_match_limit(s.context, budget_ ? kBacktrackBudget : std::numeric_limits<std::uint32_t>::max());
    std::uint32_t steps_left = kBacktrackBudget;
    pcre2_set_callout(s.context, budget_ ? count_step : nullptr, &steps_left);
    MatchData md(code_->code);
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
    std::uint32_t options = check_utf ? 0 : PCRE2_NO_UTF_CHECK;
    int rc = pcre2_match(code_->code, subject, text.size(), start, options, md.data, s.context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        steps_left = kBacktrackBudget;  // the interpreter runs the whole search again
        rc = pcre2_match(code_->code, subject, text.size(), start, options | PCRE2_NO_JIT, md.data, s.context);
    }
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Match>();
    if (rc < 0) return std::unexpected(EngineError{rc});

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
    std::vector<std::optional<Span>> groups(captures_ + 1);
    for (std::size_t g = 0; g < groups.size() && g < static_cast<std::size_t>(rc); ++g) {
        if (ovector[2 * g] != PCRE2_UNSET) groups[g] = Span{ovector[2 * g], ovector[2 * g + 1]};
    }
    return std::optional<Match>(Match(std::move(groups)));
}

SearchResult<std::optional<Match>> Regex::find(std::string_view text) const { return search(text, 0, true); }

SearchResult<std::optional<Match>> Regex::find_at(std::string_view text, std::size_t start) const {
    return search(text, start, false);
}

SearchResult<bool> Regex::is_match(std::string_view text) const {
    if (code_->linear) {
        if (!is_valid_utf8(text)) return std::unexpected(EngineError{PCRE2_ERROR_BADDATA});
        return code_->linear->is_match(text);
    }
    auto m = search(text, 0, true);
    if (!m) return std::unexpected(m.error());
    return m->has_value();
}

std::string source_with_flags(std::string_view pattern, std::string_view flags) {
    std::string source;
    if (flags.find('i') != std::string_view::npos) source = "(?i)";
    source.append(pattern);
    return source;
}

std::expected<Regex, PatternCompileError> compile_with_flags(std::string_view pattern, std::string_view flags) {
    return Regex::compile(source_with_flags(pattern, flags));
}

}  // namespace zelvor::regex
