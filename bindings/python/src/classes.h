#pragma once
// The module's result classes: immutable records behind read-only attributes and fixed reprs.
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/secret.h"
#include "py.h"

namespace zelvor::py {

enum class ClassId {
    EncryptedMemory,
    ScanRequest,
    ParsedScore,
    JudgeSignatureCheck,
    AddAgentMemoryArgs,
    RollbackAgentMemoryArgs,
    AgentPubkeyOnlyQuery,
    MemoryByIdQuery,
    RawMemoryRow,
    RawRollbackRow,
    ToolCallPlaintext,
    EncryptedToolCallArgs,
    KeyPair,
    AgentAuth,
    SecretMatch,
    RedactResult,
    MemoryEntry,
    MemorySnapshot,
    ModifiedEntry,
    MemoryAnomaly,
    MemoryDiffResult,
};
inline constexpr int kClassCount = 21;

struct Record;
using Bytes = std::vector<std::uint8_t>;

// A private key's text. Every holder wipes it when destroyed, so no path that drops a record (a
// failed object creation included) leaves the key in freed memory; compared in constant time.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view s) : bytes_(s.size()) {
        std::copy(s.begin(), s.end(), reinterpret_cast<char*>(bytes_.data()));
    }
    SecretText(const SecretText& other) : SecretText(other.view()) {}
    SecretText& operator=(const SecretText& other) {
        if (this != &other) *this = SecretText(other);
        return *this;
    }
    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(SecretText&&) noexcept = default;
    std::string_view view() const { return bytes_.text(); }

private:
    crypto::Secret<> bytes_;
};

// One stored field. std::monostate is an absent optional value.
using Field = std::variant<std::monostate, std::string, SecretText, Bytes, std::int64_t, std::uint64_t, bool,
                           std::vector<std::string>, std::vector<Record>, std::shared_ptr<const Record>>;

struct Record {
    ClassId cls;
    std::vector<Field> fields;  // in the class's declared attribute order
};

// A record of class C held by another record.
template <ClassId C>
struct Nested {
    std::shared_ptr<const Record> record;
};

// Each class's attributes, declared once: their names, in order, and their types. A result is
// built with designated initialisers (rec::KeyPair{.priv_key = ..., .pub_key = ...}), so a field
// out of place or of the wrong type does not compile; `kNames` must list every member in order
// (record() does not compile otherwise).
namespace rec {
#define ZELVOR_CLASS(C, ...)                                     \
    static constexpr ClassId kId = ClassId::C;                   \
    static constexpr const char* kName = #C;                    \
    static constexpr const char* kNames[] = {__VA_ARGS__}
using Text = std::string;
using OptText = std::optional<std::string>;
using Records = std::vector<Record>;

struct EncryptedMemory {
    ZELVOR_CLASS(EncryptedMemory, "ciphertext", "nonce");
    Bytes ciphertext;
    Bytes nonce;
};
struct ScanRequest {
    ZELVOR_CLASS(ScanRequest, "prompt", "context", "redaction", "has_evasion");
    Text prompt;
    Text context;
    Nested<ClassId::RedactResult> redaction;
    bool has_evasion;
};
struct ParsedScore {
    ZELVOR_CLASS(ParsedScore, "score", "clean_reason");
    std::optional<std::int64_t> score;
    Text clean_reason;
};
struct JudgeSignatureCheck {
    ZELVOR_CLASS(JudgeSignatureCheck, "ok", "reason");
    bool ok;
    OptText reason;
};
struct AddAgentMemoryArgs {
    ZELVOR_CLASS(AddAgentMemoryArgs, "agent_pubkey", "content_cipher", "nonce", "score", "file_path");
    Bytes agent_pubkey;
    Bytes content_cipher;
    Bytes nonce;
    std::int64_t score;
    Text file_path;
};
struct RollbackAgentMemoryArgs {
    ZELVOR_CLASS(RollbackAgentMemoryArgs, "agent_pubkey", "to_id", "reason");
    Bytes agent_pubkey;
    std::int64_t to_id;
    Text reason;
};
struct AgentPubkeyOnlyQuery {
    ZELVOR_CLASS(AgentPubkeyOnlyQuery, "agent_pubkey_hex", "file_path");
    Text agent_pubkey_hex;
    OptText file_path;
};
struct MemoryByIdQuery {
    ZELVOR_CLASS(MemoryByIdQuery, "agent_pubkey_hex", "id");
    Text agent_pubkey_hex;
    std::int64_t id;
};
struct RawMemoryRow {
    ZELVOR_CLASS(RawMemoryRow, "id", "file_path", "content_cipher", "nonce", "score", "is_active", "created_at",
                 "updated_at");
    std::int64_t id;
    Text file_path;
    Bytes content_cipher;
    Bytes nonce;
    std::int64_t score;
    bool is_active;
    std::int64_t created_at;
    std::int64_t updated_at;
};
struct RawRollbackRow {
    ZELVOR_CLASS(RawRollbackRow, "from_id", "to_id", "file_path", "reason", "signer", "created_at");
    std::int64_t from_id;
    std::int64_t to_id;
    Text file_path;
    Text reason;
    Bytes signer;
    std::int64_t created_at;
};
struct ToolCallPlaintext {
    ZELVOR_CLASS(ToolCallPlaintext, "tool_name", "action", "context", "tool_args_json");
    Text tool_name;
    Text action;
    Text context;
    Text tool_args_json;
};
struct EncryptedToolCallArgs {
    ZELVOR_CLASS(EncryptedToolCallArgs, "tool_call_id", "action_text", "action_context", "tool_name",
                 "tool_args_json");
    Text tool_call_id;
    Text action_text;
    Text action_context;
    Text tool_name;
    Text tool_args_json;
};
struct KeyPair {
    ZELVOR_CLASS(KeyPair, "priv_key", "pub_key");
    SecretText priv_key;
    Text pub_key;
};
struct AgentAuth {
    ZELVOR_CLASS(AgentAuth, "privkey", "pubkey");
    SecretText privkey;
    Text pubkey;
};
struct SecretMatch {
    ZELVOR_CLASS(SecretMatch, "kind", "length");
    Text kind;
    std::uint64_t length;
};
struct RedactResult {
    ZELVOR_CLASS(RedactResult, "redacted", "found");
    Text redacted;
    Records found;
};
struct MemoryEntry {
    ZELVOR_CLASS(MemoryEntry, "key", "value", "source", "timestamp");
    Text key;
    Text value;
    OptText source;
    std::optional<std::uint64_t> timestamp;
};
struct MemorySnapshot {
    ZELVOR_CLASS(MemorySnapshot, "entries", "taken_at");
    Records entries;
    std::uint64_t taken_at;
};
struct ModifiedEntry {
    ZELVOR_CLASS(ModifiedEntry, "key", "before", "after");
    Text key;
    Text before;
    Text after;
};
struct MemoryAnomaly {
    ZELVOR_CLASS(MemoryAnomaly, "type", "severity", "description", "entries");
    Text type;
    Text severity;
    Text description;
    std::vector<std::string> entries;
};
struct MemoryDiffResult {
    ZELVOR_CLASS(MemoryDiffResult, "safe", "added", "removed", "modified", "anomalies");
    bool safe;
    Records added;
    Records removed;
    Records modified;
    Records anomalies;
};
#undef ZELVOR_CLASS
}  // namespace rec

namespace detail {
inline Field to_field(std::string&& s) { return Field(std::move(s)); }
inline Field to_field(SecretText&& s) { return Field(std::move(s)); }
inline Field to_field(Bytes&& b) { return Field(std::move(b)); }
inline Field to_field(std::int64_t v) { return Field(v); }
inline Field to_field(std::uint64_t v) { return Field(v); }
inline Field to_field(bool v) { return Field(v); }
inline Field to_field(std::vector<std::string>&& v) { return Field(std::move(v)); }
inline Field to_field(std::vector<Record>&& v) { return Field(std::move(v)); }
template <ClassId C>
Field to_field(Nested<C>&& n) {
    return Field(std::move(n.record));
}
template <class T>
Field to_field(std::optional<T>&& v) {
    if (!v) return Field(std::monostate{});
    return to_field(std::move(*v));
}

// Calls f with every member of the result struct s, in order.
template <class S, class F>
decltype(auto) with_members(S& s, F&& f) {
    constexpr std::size_t n = std::size(S::kNames);
    static_assert(n >= 1 && n <= 8, "a class has one to eight attributes");
    if constexpr (n == 1) { auto& [a] = s; return f(a); }
    else if constexpr (n == 2) { auto& [a, b] = s; return f(a, b); }
    else if constexpr (n == 3) { auto& [a, b, c] = s; return f(a, b, c); }
    else if constexpr (n == 4) { auto& [a, b, c, d] = s; return f(a, b, c, d); }
    else if constexpr (n == 5) { auto& [a, b, c, d, e] = s; return f(a, b, c, d, e); }
    else if constexpr (n == 6) { auto& [a, b, c, d, e, g] = s; return f(a, b, c, d, e, g); }
    else if constexpr (n == 7) { auto& [a, b, c, d, e, g, h] = s; return f(a, b, c, d, e, g, h); }
    else { auto& [a, b, c, d, e, g, h, i] = s; return f(a, b, c, d, e, g, h, i); }
}
}  // namespace detail

// The record of a result built as one of the structs above.
template <class S>
Record record(S s) {
    Record r{S::kId, {}};
    r.fields.reserve(std::size(S::kNames));
    detail::with_members(s, [&](auto&... member) { (r.fields.push_back(detail::to_field(std::move(member))), ...); });
    return r;
}

// The class object, created once per process on first use (borrowed reference, or NULL with an
// exception set).
PyObject* class_object(ClassId cls);
const char* class_name(ClassId cls);

// A new instance holding the record.
PyObject* new_instance(Record rec);

// The record held by `o` when it is an instance of the class, else NULL.
const Record* instance_record(PyObject* o, ClassId cls);

}  // namespace zelvor::py
