/*
 * Decides whether a tool-call event, given as JSON with a context object, is a write into agent
 * memory, and if so turns it into a memory entry. The tool name is taken from the event or the
 * context and checked against a list of write tools. Next the arguments object is located, a path
 * is taken from it and matched against path patterns, and the written text is pulled from an edit
 * list or a content field. Any step that finds nothing ends the classification with no entry.
 */
#include "memory_classifier/memory_classifier.h"

#include <array>

#include "text/substring_search.h"
#include "text/text.h"
#include "unicode/normalization.h"

namespace zelvor::memory_classifier {

namespace {

// Searched in this order; the first key with a non-null value wins.
constexpr std::array<std::string_view, 3> kArgsKeys = {"params", "args", "arguments"};
constexpr std::array<std::string_view, 5> kWrittenPathKeys = {"file_path", "path", "filename", "target", "file"};
constexpr std::array<std::string_view, 5> kEditTextKeys = {"newText", "new_string", "new_str", "newStr",
                                                           "replacement"};
constexpr std::array<std::string_view, 8> kFallbackContentKeys = {
    "content", "newText", "new_string", "new_str", "newStr", "replacement", "value", "text"};

// An absent member and a non-string member both give nullopt.
std::optional<std::string_view> string_member(JsonValue obj, std::string_view key) {
    auto v = obj.find(key);
    return v ? v->if_string() : std::nullopt;
}

// The first of `keys` whose value is a string (an empty one included).
template <std::size_t N>
std::optional<std::string_view> first_string(JsonValue obj, const std::array<std::string_view, N>& keys) {
    for (std::string_view key : keys)
        if (auto s = string_member(obj, key)) return s;
    return std::nullopt;
}

// Lower-cases the path and turns backslashes into slashes, so backslash-separated paths and
// patterns compare like slash-separated ones.
std::string normalize_path(std::string_view path) {
    std::string lowered = unicode::to_lowercase(path);
    for (char& c : lowered)
        if (c == '\\') c = '/';
    return lowered;
}

// Non-overlapping occurrences, left to right; one must start the text or follow a slash.
bool occurs_at_segment_start(std::string_view path, std::string_view pattern) {
    // For example, path "a/xmemory/b" with pattern "memory/" matches at 3 after 'x', so the search
    // resumes at 10, finds nothing and returns false; "a/memory/b" returns true.
    const text::SubstringSearcher searcher(pattern);
    std::size_t from = 0;
    while (true) {
        std::size_t at = searcher.find(path, from);
        if (at == std::string_view::npos) return false;
        if (at == 0 || path[at - 1] == '/') return true;
        from = at + pattern.size();
    }
}

}  // namespace

const std::vector<std::string>& default_memory_write_tool_names() {
    static const std::vector<std::string> names = {"write", "edit", "multiedit"};
    return names;
}

const std::vector<std::string>& default_memory_path_patterns() {
    // These are compared after normalize_path, so "Memory.md" also matches "memory.md" and
    // "MEMORY.MD".
    static const std::vector<std::string> patterns = {
        "/.openclaw/workspace/", "/.openclaw/memory/", "/.claude/projects/", "/memory/", "memory/",
        "Memory.md",             "DREAMS.md",          "CLAUDE.md",          "AGENTS.md"};
    return patterns;
}

const std::vector<std::string>& default_memory_read_tool_names() {
    static const std::vector<std::string> names = {"memory_search", "memory_get"};
    return names;
}

std::string extract_tool_name(JsonValue event, JsonValue ctx) {
    // Precedence runs event.toolName, then the context's tool.name, then its toolName, then its
    // name. A context that is not an object ends the search.
    if (auto name = string_member(event, "toolName")) return std::string(*name);
    if (!ctx.if_object()) return {};
    if (auto tool = ctx.find("tool"))
        if (auto name = string_member(*tool, "name")) return std::string(*name);
    if (auto name = string_member(ctx, "toolName")) return std::string(*name);
    if (auto name = string_member(ctx, "name")) return std::string(*name);
    return {};
}

JsonValue pick_args(JsonValue event, JsonValue ctx) {
    // Every key of the event is tried before any key of the context.
    for (JsonValue source : {event, ctx})
        for (std::string_view key : kArgsKeys)
            if (auto v = source.find(key); v && !v->is_null()) return *v;
    return JsonValue();
}

bool names_contain_tool(std::span<const std::string> names, std::string_view lowered_tool) {
    // Each listed name is lower-cased on every call, while the tool text passed in must already be
    // lower-cased.
    for (const std::string& name : names)
        if (unicode::to_lowercase(name) == lowered_tool) return true;
    return false;
}

bool matches_memory_path(std::string_view path, std::span<const std::string> patterns) {
    const std::string normalized = normalize_path(path);
    const std::string_view full = normalized;
    const std::size_t last_slash = full.rfind('/');
    const std::string_view base = last_slash == std::string_view::npos ? full : full.substr(last_slash + 1);
    // There are three pattern shapes. Without a slash, the pattern must equal the base name; with
    // a leading slash, it may occur anywhere; with a slash further in, it must start a path
    // segment. For example, "C:\Work\Memory\notes.md" becomes "c:/work/memory/notes.md", where the
    // "/memory/" pattern is found as a substring.
    for (const std::string& raw : patterns) {
        if (raw.empty()) continue;
        const std::string pattern = normalize_path(raw);
        const std::size_t slash = pattern.find('/');
        if (slash == std::string::npos) {
            if (pattern == base) return true;
        } else if (slash == 0) {
            if (text::SubstringSearcher(pattern).find(full) != text::SubstringSearcher::npos) return true;
        } else if (occurs_at_segment_start(full, pattern)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> pick_content(JsonValue args, std::string_view lowered_tool) {
    // An edits array takes precedence over every other field. Texts found in it are joined with
    // newlines, and edits without one are skipped. An array that yields none returns an empty
    // string, which classify_memory_write rejects.
    if (auto edits_value = args.find("edits"))
        if (auto edits = edits_value->if_array()) {
            std::string joined;
            bool first = true;
            for (JsonValue edit : *edits) {
                auto text = first_string(edit, kEditTextKeys);
                if (!text) continue;
                if (!first) joined.push_back('\n');
                joined += *text;
                first = false;
            }
            return joined;
        }
    std::optional<std::string_view> content;
    // A tool-specific field is tried first, then the general fallback list.
    if (lowered_tool == "edit")
        content = first_string(args, kEditTextKeys);
    else if (lowered_tool == "write" || lowered_tool == "multiedit")
        content = string_member(args, "content");
    if (!content) content = first_string(args, kFallbackContentKeys);
    if (!content) return std::nullopt;
    return std::string(*content);
}

std::optional<memory::MemoryEntry> classify_memory_write(JsonValue event, JsonValue ctx,
                                                         const MemoryWriteOptions& options) {
    std::string tool = extract_tool_name(event, ctx);
    if (tool.empty()) return std::nullopt;
    const std::string lowered_tool = unicode::to_lowercase(tool);
    if (!names_contain_tool(options.tool_names ? *options.tool_names : default_memory_write_tool_names(),
                            lowered_tool))
        return std::nullopt;

    const JsonValue args = pick_args(event, ctx);
    auto members = args.if_object();
    // A missing, non-object or empty arguments object means no write.
    if (!members || members->empty()) return std::nullopt;

    std::optional<std::string_view> path;
    for (std::string_view key : kWrittenPathKeys) {
        auto candidate = string_member(args, key);
        // Whitespace-only paths are passed over, but the chosen path is kept untrimmed as the
        // entry key.
        if (candidate && !text::trim(*candidate).empty()) {
            path = candidate;
            break;
        }
    }
    if (!path) return std::nullopt;
    if (!matches_memory_path(*path, options.patterns ? *options.patterns : default_memory_path_patterns()))
        return std::nullopt;

    std::optional<std::string> content = pick_content(args, lowered_tool);
    if (!content || content->empty()) return std::nullopt;
    // The source carries the tool name in its original case, not the lower-cased form used for
    // matching.
    return memory::MemoryEntry{std::string(*path), std::move(*content), "plugin:" + tool, std::nullopt};
}

}  // namespace zelvor::memory_classifier
