/*
 * Builds the pattern tables from the embedded JSON document. The text is parsed into raw records,
 * each expression is compiled, and the result is kept in a lazily filled static cell.
 */
#include "memory/behavior_patterns.h"

#include "data/embedded.h"
#include "data/lazy_table.h"

namespace zelvor::memory {

namespace {
constexpr std::string_view kDocumentName = "behavior_patterns.json";
}

Result<regex::Regex> compile_one(std::string_view pattern, std::string_view flags, std::string_view kind) {
    auto re = regex::compile_with_flags(pattern, flags);
    // The engine's error is wrapped with the kind text, which for a row is a debug name such as
    // "SafetyBypass".
    if (!re) return fail(Error::redaction_pattern(std::string(kind), std::move(re.error())));
    return std::move(*re);
}

Result<Tables> build_tables(std::string_view document) {
    auto file = parse_patterns_file(document);
    if (!file) ZELVOR_INTERNAL_FAILURE("behavior_patterns.json: parse failed: " + file.error());

    // The keyword expression is compiled before any row, so its failure is reported ahead of any
    // bad row.
    auto keywords = compile_one(file->safety_keywords_pattern, file->safety_keywords_flags, "safety_keywords");
    if (!keywords) return fail(std::move(keywords.error()));

    std::vector<CompiledPattern> rows;
    rows.reserve(file->behavior_patterns.size());
    for (auto& raw : file->behavior_patterns) {
        auto re = compile_one(raw.pattern, raw.flags, debug_name(raw.type));
        if (!re) return fail(std::move(re.error()));
        // The description is moved out of the parsed file, which is not used after this function.
        rows.push_back(CompiledPattern{std::move(raw.description), std::move(*re), raw.severity, raw.type});
    }
    return Tables{std::move(rows), std::move(*keywords), file->thresholds};
}

Result<Tables> build_tables() { return build_tables(embedded_data(kDocumentName)); }

const Tables& tables() {
    static LazyTable<Tables> cell;
    return cell.get([] {
        auto built = build_tables();  // a parse failure throws here
        if (!built) ZELVOR_INTERNAL_FAILURE("behavior_patterns.json: compile failed: " + built.error().debug());
        return std::move(*built);
    });
}

}  // namespace zelvor::memory
