#include "chain_encrypted_toolcall/action_hash.h"

#include <optional>

#include "crypto/sha256.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "text/text.h"

namespace zelvor::chain_encrypted_toolcall {

namespace {

constexpr std::string_view identifier_keys[] = {"session_id", "task_id", "tool_call_id", "turn_id",
                                                "api_request_id"};

std::string hex_digest(std::string_view data) { return text::hex_encode(crypto::sha256(data)); }

// A structured tool-call event: the members its canonical text keeps.
struct Event {
    json::JsonDocument document;
    json::JsonValue tool_name;  // null when the event has none
    json::JsonValue args;
};

// The event that `trimmed` holds, when it is one; the document refers to `trimmed`.
std::optional<Event> read_event(std::string_view trimmed, json::Source source = json::Source::Plain) {
    auto document = json::read_json(trimmed, source);
    if (!document) return std::nullopt;
    auto members = document->root().if_object();
    if (!members) return std::nullopt;
    auto args = members->find("args");
    if (!args) return std::nullopt;
    bool has_identifier = false;
    for (auto key : identifier_keys) has_identifier = has_identifier || members->find(key).has_value();
    if (!has_identifier) return std::nullopt;
    const json::JsonValue tool_name = members->find("tool_name").value_or(json::JsonValue());
    return Event{std::move(*document), tool_name, *args};
}

template <class Out>
void write_canonical(Out& out, const Event& event) {
    // "tool_name" first, although it sorts after "args".
    out.append(R"({"tool_name":)");
    json::append_compact(out, event.tool_name);
    out.append(R"(,"args":)");
    json::append_compact(out, event.args);
    out.push_back('}');
}

// The digest of the text that `write` writes to a PieceOut, which is never held whole.
template <class Write>
std::string hex_digest_of_pieces(Write write) {
    crypto::Sha256 hash;
    json::PieceOut out([&hash](std::string_view piece) { hash.update(piece); });
    write(out);
    out.flush();
    return text::hex_encode(hash.finish());
}

}  // namespace

std::string normalize_action_for_hash(crypto::SecretText action) {
    const std::string_view trimmed = text::trim(action);
    auto event = read_event(trimmed);
    if (!event) return std::string(trimmed);
    json::SizeOut size;
    write_canonical(size, *event);
    std::string out;
    out.reserve(size.size);
    write_canonical(out, *event);
    return out;
}

std::string compute_action_hash(crypto::SecretText action) {
    const std::string_view trimmed = text::trim(action);
    auto event = read_event(trimmed);
    if (!event) return hex_digest(trimmed);
    return hex_digest_of_pieces([&](json::PieceOut& out) { write_canonical(out, *event); });
}

std::string compute_claim_hash(crypto::SecretText tool_name, crypto::SecretText action, crypto::SecretText context,
                               crypto::SecretText tool_args_json) {
    // The texts are plaintexts on their way to being sealed: the canonical action is written
    // straight into the claim as it is made, and whatever the claim's work copies is wiped.
    const std::string_view name = text::trim(tool_name);
    const std::string_view trimmed_action = text::trim(action);
    auto event = read_event(trimmed_action, json::Source::Secret);
    const std::string_view ctx = text::trim(context);
    const std::string_view args = text::trim(tool_args_json);

    return hex_digest_of_pieces([&](json::PieceOut& claim) {
        claim.push_back('[');
        json::append_json_string(claim, name);
        claim.push_back(',');
        if (event) {
            claim.push_back('"');
            json::StringContentOut inside{claim};
            write_canonical(inside, *event);
            claim.push_back('"');
        } else {
            json::append_json_string(claim, trimmed_action);
        }
        claim.push_back(',');
        json::append_json_string(claim, ctx);
        claim.push_back(',');
        json::append_json_string(claim, args);
        claim.push_back(']');
    });
}

}  // namespace zelvor::chain_encrypted_toolcall
