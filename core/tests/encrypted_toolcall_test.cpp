// The encrypted tool-call columns and their signed "log_tool_call" transaction.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <string>
#include <vector>

#include "chain_encrypted_toolcall/action_hash.h"
#include "chain_encrypted_toolcall/encrypted_toolcall.h"
#include "crypto_ecies/ecies.h"
#include "signing/sign_encrypted_tool_call.h"
#include "text/text.h"

namespace zelvor {
namespace {

using chain_encrypted_toolcall::build_encrypted_toolcall_args;
using crypto_ecies::EciesDomain;

// This private key and kOrgPub form a matching pair, so open() can decrypt whatever is sealed to
// kOrgPub.
const std::string kOrgPriv = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const std::string kOrgPub = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645";
// The first 16 hex digits of kOrgPub, as they appear in every envelope.
const std::string kKeyTag = "032c8c31fc9f990c";
const std::string kSignKey = "6b3c8f1e2d4a5970c1b2e3f4a5d6c7b8e9f0a1b2c3d4e5f60718293a4b5c6d7e";
const std::string kRid = "5A2F3C8E1B7D4096E0C1A3B5D7F9E2C4A6B8D0F1E3C5A7B9D2F4E6A8C0B1D3F5";

// The result always has at least one field, and adjacent separators give empty fields. This lets
// an envelope with an empty claim still split into four.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

// EVP_DecodeBlock writes 3 bytes per 4 characters, padding included. The size check therefore uses
// the full length, and one byte is dropped per trailing '='. For example, 84 characters give 63
// bytes, then 62.
std::vector<std::uint8_t> from_base64(const std::string& b64) {
    std::vector<std::uint8_t> out(b64.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    EXPECT_EQ(static_cast<std::size_t>(n), out.size());
    for (std::size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) out.pop_back();
    return out;
}

std::string hex_of(std::string_view s) {
    return text::hex_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// Opens an envelope's payload with the organisation's private key.
std::string open(const std::string& envelope, const std::string& aad) {
    // The payload is the last of the four fields, and the aad must match the one used when
    // sealing.
    auto fields = split(envelope, '.');
    EXPECT_EQ(fields.size(), 4u) << envelope;
    auto plain = crypto_ecies::decrypt_for_org(from_base64(fields.back()), kOrgPriv, aad, EciesDomain::Toolcall);
    // A failure becomes text, so a test can compare success and error in one EXPECT_EQ.
    return plain ? std::string(plain->text()) : "error: " + plain.error().display();
}

template <class T>
std::string error_text(const Result<T>& r) {
    return r ? "<ok>" : r.error().display();
}

// The id and tool name keep their spaces, and the associated data is "<id>:<part>" with the
// untrimmed id.
TEST(EncryptedToolCallArgs, SealsActionContextAndArguments) {
    auto cols = build_encrypted_toolcall_args(" call-1 ", " ls -la\n", "ctx", " Bash ", "{\"a\":1}", kOrgPub).value();
    EXPECT_EQ(cols.tool_call_id, " call-1 ");
    EXPECT_EQ(cols.tool_name, " Bash ");

    const std::string claim = chain_encrypted_toolcall::compute_claim_hash(" Bash ", " ls -la\n", "ctx", "{\"a\":1}");
    // Only the action envelope carries the claim hash. The context and the arguments have an empty
    // claim field.
    EXPECT_EQ(cols.action_text.substr(0, 87), "zlv1." + kKeyTag + "." + claim + ".");
    EXPECT_EQ(cols.action_context.substr(0, 23), "zlv1." + kKeyTag + "..");
    EXPECT_EQ(cols.tool_args_json.substr(0, 23), "zlv1." + kKeyTag + "..");

    EXPECT_EQ(open(cols.action_text, " call-1 :action"), " ls -la\n");
    EXPECT_EQ(open(cols.action_context, " call-1 :context"), "ctx");
    EXPECT_EQ(open(cols.tool_args_json, " call-1 :tool_args"), "{\"a\":1}");
    // Each part is bound to its own associated data.
    EXPECT_EQ(open(cols.action_context, " call-1 :action"), "error: ecies error: aes-gcm decrypt: aead::Error");
    EXPECT_EQ(open(cols.action_text, "call-1:action"), "error: ecies error: aes-gcm decrypt: aead::Error");
}

TEST(EncryptedToolCallArgs, EmptyPartsAndPadding) {
    // Empty context and arguments give empty columns rather than envelopes. An empty action is
    // still sealed.
    auto cols = build_encrypted_toolcall_args("id", "", "", "t", "", kOrgPub).value();
    EXPECT_EQ(cols.action_context, "");
    EXPECT_EQ(cols.tool_args_json, "");
    const std::string b64 = cols.action_text.substr(87);
    EXPECT_EQ(b64.size(), 84u);
    EXPECT_TRUE(b64.ends_with("=") && !b64.ends_with("=="));
    EXPECT_EQ(open(cols.action_text, "id:action"), "");
    // Offset 70 = 5 + 16 + 1 + 48, so this covers the last 16 claim digits and the dot.
    EXPECT_EQ(cols.action_text.substr(70, 17),
              chain_encrypted_toolcall::compute_claim_hash("t", "", "", "").substr(48) + ".");

    // A single space is not empty: it is sealed, while the claim hash sees it trimmed.
    auto spaced = build_encrypted_toolcall_args("id", "", " ", "t", " ", kOrgPub).value();
    EXPECT_EQ(open(spaced.action_context, "id:context"), " ");
    EXPECT_EQ(open(spaced.tool_args_json, "id:tool_args"), " ");
    // Equal prefixes show that " " and "" hash to the same claim.
    EXPECT_EQ(spaced.action_text.substr(0, 87), cols.action_text.substr(0, 87));
}

// The id is checked before the key. A lone space passes that check, so the empty key is reported
// as 0 bytes.
TEST(EncryptedToolCallArgs, ErrorsInOrder) {
    const std::string expected_33 = "ecies error: invalid org public key: expected 33 bytes (compressed secp256k1), got ";
    struct Case {
        std::string id, key, message;
    };
    const Case cases[] = {
        {"", kOrgPub, "chain schema error: tool_call_id must not be empty"},
        {"", "zz", "chain schema error: tool_call_id must not be empty"},
        {" ", "", expected_33 + "0"},
        {"id", "0x0x" + kOrgPub, "ecies error: org public key hex decode: Invalid character 'x' at position 1"},
        {"id", kOrgPub.substr(1), "ecies error: org public key hex decode: Odd number of digits"},
        {"id", "04" + kOrgPub.substr(2) + std::string(64, '1'), expected_33 + "65"},
        {"id", "05" + kOrgPub.substr(2), "ecies error: org public key: malformed public key"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(build_encrypted_toolcall_args(c.id, "a", "c", "t", "{}", c.key)), c.message) << c.key;
    std::string upper = kOrgPub;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Surrounding whitespace, an upper-case 0X prefix and upper-case digits are accepted, and the
    // tag still comes out lower-case.
    auto accepted = build_encrypted_toolcall_args("id", "a", "c", "t", "{}", " 0X" + upper + "\n");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->action_text.substr(5, 16), kKeyTag);
}

// The checks run in this order: the signing key's form, the chain RID's hex, the RID's length (66
// digits is too long), the columns, and only then the signing itself. A well-formed key that the
// curve rejects therefore fails last.
TEST(SignEncryptedToolCall, KeyAndChainAreCheckedBeforeTheColumns) {
    const char* bad_key = "invalid private key: must be 64 hex characters (secp256k1)";
    const char* bad_rid = "invalid blockchain RID: must be 64 hex characters";
    struct Case {
        std::string id, org, key, rid, message;
    };
    const Case cases[] = {
        {"", "zz", "0x" + kSignKey, "0x", bad_key},
        {"", "zz", kSignKey, kRid.substr(1), "hex decode failed: Odd number of digits"},
        {"", "zz", kSignKey, kRid + "00", bad_rid},
        {"", "zz", kSignKey, kRid, "chain schema error: tool_call_id must not be empty"},
        {"id", "zz", kSignKey, kRid, "ecies error: org public key hex decode: Invalid character 'z' at position 0"},
        {"id", kOrgPub, std::string(64, '0'), kRid, "signing failed: malformed or out-of-range secret key"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(signing::sign_encrypted_tool_call(c.id, "a", "c", "t", "{}", c.org, c.key, c.rid)),
                  c.message)
            << c.id << " / " << c.org << " / " << c.key << " / " << c.rid;
}

TEST(SignEncryptedToolCall, SignsFreshColumnsEachCall) {
    auto first = signing::sign_encrypted_tool_call("id", "a", "c", "Bash", "{}", kOrgPub, kSignKey, kRid);
    auto second = signing::sign_encrypted_tool_call("id", "a", "c", "Bash", "{}", kOrgPub, kSignKey, kRid);
    ASSERT_TRUE(first && second);
    // Two identical calls give different bytes of the same length, because the sealed columns are
    // fresh each time.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->size(), second->size());
    // The operation name and the clear columns are in the signed body as text values.
    EXPECT_NE(first->find(hex_of("\x0c\x0dlog_tool_call")), std::string::npos);
    EXPECT_NE(first->find(hex_of("\xa2\x06\x0c\x04" "Bash")), std::string::npos);
}

}  // namespace
}  // namespace zelvor
