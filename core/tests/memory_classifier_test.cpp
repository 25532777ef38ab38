/*
 * Tests build the memory-write classifier from its steps up to the whole. They check path-pattern
 * matching, tool-name lookup across event and context, argument lookup, content choice, and
 * finally classify_memory_write, which returns a MemoryEntry or nothing. The write_of helper
 * parses literal JSON with js, so each case is written as the event text itself. The expected
 * values pin down the lookup orders and fallbacks that the classifier must keep.
 */
#include "memory_classifier/memory_classifier.h"

#include <gtest/gtest.h>

#include "json/json_writer.h"
#include "json_fixtures.h"

using namespace zelvor::memory_classifier;
using zelvor::json::fixtures::js;
using zelvor::json::to_compact;

namespace {

// The context defaults to an empty object, so only the event supplies tool and arguments. Default
// options keep the built-in patterns and tools: OptionsReplaceTheDefaults shows "write" is
// accepted and "Bash" refused under them.
std::optional<zelvor::memory::MemoryEntry> write_of(std::string_view event, std::string_view ctx = "{}",
                                                    MemoryWriteOptions options = {}) {
    return classify_memory_write(js(event), js(ctx), options);
}

}  // namespace

// The expectations imply several rules. Matching ignores case. A directory pattern must begin a
// segment: "amemory/x.md" fails. A base-name pattern must equal the whole last segment, so
// "Memory.md.bak" fails. An empty path never matches.
TEST(MemoryPath, DefaultPatterns) {
    struct Case {
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"/home/u/.claude/projects/p/notes.md", true},
        {"C:\\Users\\A\\MEMORY\\Notes.md", true},  // backslashes and case
        {"memory/x.md", true},                     // "memory/" at the start
        {"a/memory/x.md", true},
        {"amemory/x.md", false},
        {"MEMORY.MD", true},
        {"dir/memory.md", true},
        {"Memory.md.bak", false},
        {"notes/CLAUDE.md", true},
        {"CLAUDE.md/notes", false},  // a base-name pattern only checks the last segment
        {"/home/u/.OpenClaw/Workspace/x", true},
        {"/home/u/.openclaw/other/x", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches_memory_path(c.path, default_memory_path_patterns()), c.matches) << c.path;
}

// A pattern must start either at the path's start or right after a "/": "ab/x" fails for "b/"
// while "a/b/x" matches. The search walks non-overlapping occurrences. In "xa/a/a/" the one hit is
// at index 1 after "x", and the hit at 3 that follows "/" overlaps it. In "xa/a/y/a/a/" the second
// hit, at 7, follows "/" at 6.
TEST(MemoryPath, PatternKinds) {
    struct Case {
        const char* path;
        std::vector<std::string> patterns;
        bool matches;
    };
    const Case cases[] = {
        {"xa/a/a/", {"a/a/"}, false},  // the only non-overlapping occurrence follows an "x"
        {"a/a/", {"a/a/"}, true},
        {"xa/a/y/a/a/", {"a/a/"}, true},
        {"ab/x", {"b/"}, false},
        {"a/b/x", {"b/"}, true},
        {"xy/notes/z", {"/notes/"}, true},   // a leading slash matches anywhere
        {"notes/z", {"/notes/"}, false},
        {"x/notes", {"notes/"}, false},
        {"/memory/a", {}, false},
        {"/memory/a", {"", "other"}, false},  // empty patterns are skipped
        {"", {""}, false},
        {"a\\b", {"a/b"}, true},
        {"x/y", {"x\\"}, true},  // patterns are normalised too
        // Full lower-casing: U+0130 becomes "i" and U+0307; a final sigma differs from a medial one.
        {"/x/\xC4\xB0.md", {"i\xCC\x87.md"}, true},
        {"/x/\xCE\x9F\xCE\xA3", {"\xCE\xBF\xCF\x82"}, true},
        {"/x/\xCE\x9F\xCE\xA3", {"\xCE\xBF\xCF\x83"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(matches_memory_path(c.path, c.patterns), c.matches) << c.path;
}

// From the cases, the lookup order is: the event's "toolName", then the context's "tool"."name",
// then the context's "toolName", then its "name". A value counts only if it is a string. A
// non-object event or context supplies nothing, and if every lookup fails the result is "".
TEST(MemoryClassifierSteps, ToolNameLookupOrder) {
    struct Case {
        const char* event;
        const char* ctx;
        const char* name;
    };
    const Case cases[] = {
        {R"({"toolName": "A"})", R"({"toolName": "B"})", "A"},
        {R"({"toolName": ""})", R"({"toolName": "B"})", ""},  // an empty name on the event is final
        {R"({"toolName": 5})", R"({"tool": {"name": "edit"}, "toolName": "B"})", "edit"},
        {R"({})", R"({"tool": {"name": 1}, "toolName": "B", "name": "C"})", "B"},
        {R"({})", R"({"tool": "x", "name": "C"})", "C"},
        {R"([{"toolName": "A"}])", R"({"name": "C"})", "C"},
        {R"({"toolName": "A"})", "5", "A"},
        {"{}", R"(["write"])", ""},
        {"{}", R"({"ToolName": "x", "tool": {"Name": "y"}})", ""},  // keys are case-sensitive
    };
    for (const Case& c : cases) EXPECT_EQ(extract_tool_name(js(c.event), js(c.ctx)), c.name) << c.event << c.ctx;
}

// "params" is taken before "args", and a null value counts as absent. All event keys are tried
// before any context key: the event's "arguments" beats the context's "params". If nothing is
// found, or the context is not an object, the result is JSON null.
TEST(MemoryClassifierSteps, ArgsLookupOrder) {
    EXPECT_EQ(to_compact(pick_args(js(R"({"args": 1, "params": 2})"), js("{}"))), "2");
    EXPECT_EQ(to_compact(pick_args(js(R"({"params": null, "arguments": "s"})"), js(R"({"params": 1})"))), R"("s")");
    EXPECT_EQ(to_compact(pick_args(js(R"({"params": null})"), js(R"({"args": [1]})"))), "[1]");
    EXPECT_TRUE(pick_args(js(R"({"params": null})"), js("[]")).is_null());
    EXPECT_TRUE(pick_args(js("3"), js("null")).is_null());
}

// An "edits" array decides the content even when it is empty. Each object's replacement string is
// joined with "\n", and non-objects and objects without such a string are skipped. An empty
// newText still adds an empty line, giving "\nb". An "edits" object is ignored. Without edits, the
// tool changes the order: for "edit", newText beats content. The result is nullopt only when no
// field holds a string.
TEST(MemoryClassifierSteps, ContentChoice) {
    struct Case {
        const char* args;
        const char* tool;
        std::optional<std::string> content;
    };
    const Case cases[] = {
        {R"({"edits": [{"newText": "a"}, 5, {"old": "x"}, {"new_string": "b"}]})", "edit", "a\nb"},
        {R"({"edits": [{"newText": ""}, {"replacement": "b"}]})", "multiedit", "\nb"},
        {R"({"edits": [{"newStr": 1, "new_str": "c"}]})", "other", "c"},
        {R"({"edits": [], "content": "x"})", "write", ""},
        {R"({"edits": {"newText": "e"}, "content": "x"})", "write", "x"},
        {R"({"newText": "", "content": "x"})", "edit", ""},
        {R"({"content": "x", "newText": "n"})", "edit", "n"},
        {R"({"content": 1, "newText": "n"})", "write", "n"},  // falls back when "content" is no string
        {R"({"value": "v", "text": "t"})", "multiedit", "v"},
        {R"({"text": "t", "replacement": "r"})", "bash", "r"},
        {R"({"content": 1, "value": null})", "write", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_content(js(c.args), c.tool), c.content) << c.args;
}

// Lowercase "write" is accepted elsewhere, so the tool is matched without case. The source still
// keeps the name as written, prefixed with "plugin:".
TEST(MemoryWrite, WritesEntry) {
    auto entry = write_of(R"({"toolName": "Write",
        "params": {"file_path": "/home/u/.claude/projects/p/notes.md", "content": "hello"}})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (zelvor::memory::MemoryEntry{"/home/u/.claude/projects/p/notes.md", "hello", "plugin:Write",
                                                   std::nullopt}));
}

// Blankness counts Unicode spaces such as U+3000, and "file_path" is tried before "path". When the
// only path candidates are blank or not strings, nothing is returned. A well-formed write to a
// non-memory path also yields nothing.
TEST(MemoryWrite, PathChoice) {
    // The first path that is not blank wins and keeps its spaces.
    auto entry = write_of(R"({"toolName": "write", "params": {"file_path": " \u3000 ",
        "path": "  /x/memory/a.md ", "content": "c"}})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->key, "  /x/memory/a.md ");
    EXPECT_FALSE(write_of(R"({"toolName": "write", "params": {"file_path": "  ", "target": 5, "content": "c"}})"));
    EXPECT_FALSE(write_of(R"({"toolName": "write", "params": {"file_path": "/tmp/a.md", "content": "c"}})"));
}

// Each event breaks one requirement: no tool name, a tool outside the default set, no path, params
// that are not an object, empty content, missing content, or an event that is not an object.
TEST(MemoryWrite, RefusesWhatIsNotAMemoryWrite) {
    const char* events[] = {
        R"({"params": {"file_path": "/memory/a", "content": "c"}})",
        R"({"toolName": "read", "params": {"file_path": "/memory/a", "content": "c"}})",
        R"({"toolName": "write", "params": {}})",
        R"({"toolName": "write", "params": ["/memory/a"]})",
        R"({"toolName": "write", "params": {"file_path": "/memory/a", "content": ""}})",
        R"({"toolName": "write", "params": {"file_path": "/memory/a"}})",
        "[]",
        "7",
    };
    for (const char* event : events) EXPECT_FALSE(write_of(event)) << event;
}

// The first option field replaces the path patterns and the second replaces the tool names;
// neither is added to the defaults. An empty list therefore refuses everything. Both lists match
// without case: "BASH" admits "Bash", and "/MEMORY/" admits "/memory/a".
TEST(MemoryWrite, OptionsReplaceTheDefaults) {
    const char* bash = R"({"toolName": "Bash", "params": {"file_path": "/memory/a", "value": "v"}})";
    EXPECT_FALSE(write_of(bash));
    MemoryWriteOptions tools{std::nullopt, std::vector<std::string>{"BASH"}};
    auto entry = write_of(bash, "{}", tools);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value, "v");
    EXPECT_EQ(entry->source, "plugin:Bash");

    const char* write = R"({"toolName": "write", "params": {"file_path": "/memory/a", "content": "c"}})";
    EXPECT_TRUE(write_of(write));
    EXPECT_FALSE(write_of(write, "{}", {std::vector<std::string>{}, std::nullopt}));
    EXPECT_FALSE(write_of(write, "{}", {std::nullopt, std::vector<std::string>{}}));
    EXPECT_TRUE(write_of(write, "{}", {std::vector<std::string>{"/MEMORY/"}, std::nullopt}));
}

// A non-string toolName and null params on the event fall through to the context's "tool"."name"
// and "arguments".
TEST(MemoryWrite, ReadsToolAndArgumentsFromTheContext) {
    auto entry = write_of(R"({"toolName": 1, "params": null})",
                          R"({"tool": {"name": "Edit"}, "arguments": {"path": "AGENTS.md", "new_str": "x"}})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (zelvor::memory::MemoryEntry{"AGENTS.md", "x", "plugin:Edit", std::nullopt}));
}
