#include "chain_encrypted_toolcall/action_hash.h"

#include "crypto/sha256.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "text/text.h"

namespace zelvor::chain {

namespace {

constexpr std::string_view identifier_keys[] = {"session_id", "task_id", "tool_call_id", "turn_id",
                                                "api_request_id"};

std::string hex_digest(std::string_view data) { return text::hex_encode(crypto::sha256(data)); }

}  // namespace

std::string normalize_action_for_hash(std::string_view action) {
    const std::string_view trimmed = text::trim(action);
    auto event = json::read_json(trimmed);
    if (!event || event->if_object() == nullptr) return std::string(trimmed);
    const json::JsonValue* args = event->find("args");
    if (args == nullptr) return std::string(trimmed);
    bool has_identifier = false;
    for (auto key : identifier_keys) has_identifier = has_identifier || event->find(key) != nullptr;
    if (!has_identifier) return std::string(trimmed);

    // "tool_name" first, although it sorts after "args".
    std::string out = R"({"tool_name":)";
    const json::JsonValue* tool_name = event->find("tool_name");
    json::append_compact(out, tool_name ? *tool_name : json::JsonValue::null());
    out += R"(,"args":)";
    json::append_compact(out, *args);
    out.push_back('}');
    return out;
}

std::string compute_action_hash(std::string_view action) { return hex_digest(normalize_action_for_hash(action)); }

std::string compute_claim_hash(std::string_view tool_name, std::string_view action, std::string_view context,
                               std::string_view tool_args_json) {
    const std::string_view name = text::trim(tool_name);
    const std::string canonical = normalize_action_for_hash(action);
    const std::string_view ctx = text::trim(context);
    const std::string_view args = text::trim(tool_args_json);

    std::string claim = "[";
    json::append_json_string(claim, name);
    claim.push_back(',');
    json::append_json_string(claim, canonical);
    claim.push_back(',');
    json::append_json_string(claim, ctx);
    claim.push_back(',');
    json::append_json_string(claim, args);
    claim.push_back(']');
    return hex_digest(claim);
}

}  // namespace zelvor::chain
