/*
 * Turns one JSON object from the ledger into a memory row or a rollback row. Each field is read
 * through the integer, flag and byte rules, and reading stops at the first field that fails. Some
 * fields are lenient: file_path defaults to empty, is_active to true and updated_at to created_at,
 * and none of these raises an error.
 */
#include "chain_memory_parse/memory_rows.h"

#include <string_view>

#include "chain_memory_parse/byte_array_field.h"
#include "chain_memory_parse/field_rules.h"

namespace zelvor::chain_memory_parse {

namespace {

Error non_integer(std::string_view key) {
    return Error::chain_schema("missing or non-integer field `" + std::string(key) + "`");
}

// A missing or non-string value gives empty text rather than an error.
std::string text_or_empty(const json::JsonObject& row, std::string_view key) {
    auto value = row.find(key);
    auto s = value ? value->if_string() : std::nullopt;
    return std::string(s.value_or(""));
}

// Only absence is reported here; every shape of a present value is judged by
// parse_byte_array_field.
Result<std::vector<std::uint8_t>> required_bytes(const json::JsonObject& row, std::string_view key) {
    auto value = row.find(key);
    if (!value) return fail(Error::chain_schema("missing field `" + std::string(key) + "`"));
    return parse_byte_array_field(*value);
}

}  // namespace

Result<RawMemoryRow> parse_memory_row(json::JsonValue value) {
    auto row = value.if_object();
    if (!row) return fail(Error::chain_schema("memory row: expected object"));
    RawMemoryRow out;

    auto id = field_i64(*row, "id");
    if (!id) return fail(non_integer("id"));
    out.id = *id;
    out.file_path = text_or_empty(*row, "file_path");
    auto cipher = required_bytes(*row, "content_cipher");
    if (!cipher) return fail(std::move(cipher.error()));
    out.content_cipher = std::move(*cipher);
    auto nonce = required_bytes(*row, "nonce");
    if (!nonce) return fail(std::move(nonce.error()));
    out.nonce = std::move(*nonce);
    auto score = field_i64(*row, "score");
    if (!score) return fail(non_integer("score"));
    out.score = *score;
    // Never fails: anything but false or a zero number leaves the row active.
    out.is_active = field_bool_default_true(*row, "is_active");
    auto created_at = field_i64(*row, "created_at");
    if (!created_at) return fail(non_integer("created_at"));
    out.created_at = *created_at;

    auto updated = row->find("updated_at");
    // Unlike the required fields, this uses strict_integer. A float text such as 5.0 therefore
    // falls back to created_at, as does a missing or non-integer value, so created_at must already
    // be read.
    std::optional<std::int64_t> updated_at = updated ? strict_integer(*updated) : std::nullopt;
    out.updated_at = updated_at.value_or(out.created_at);
    return out;
}

Result<RawRollbackRow> parse_rollback_row(json::JsonValue value) {
    auto row = value.if_object();
    if (!row) return fail(Error::chain_schema("rollback row: expected object"));
    RawRollbackRow out;

    auto from_id = field_i64(*row, "from_id");
    if (!from_id) return fail(non_integer("from_id"));
    out.from_id = *from_id;
    auto to_id = field_i64(*row, "to_id");
    if (!to_id) return fail(non_integer("to_id"));
    out.to_id = *to_id;
    out.file_path = text_or_empty(*row, "file_path");
    auto reason = row->find("reason");
    auto reason_text = reason ? reason->if_string() : std::nullopt;
    // reason is required and must be a string, although the empty string is accepted.
    if (!reason_text) return fail(Error::chain_schema("missing or non-string field `reason`"));
    out.reason = *reason_text;
    auto signer = required_bytes(*row, "signer");
    if (!signer) return fail(std::move(signer.error()));
    out.signer = std::move(*signer);
    auto created_at = field_i64(*row, "created_at");
    if (!created_at) return fail(non_integer("created_at"));
    out.created_at = *created_at;
    return out;
}

}  // namespace zelvor::chain_memory_parse
