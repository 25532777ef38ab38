/*
 * Checks the two transaction signers against fixed outputs from a separate implementation, then
 * takes a signed transaction apart with a decoder written apart from the encoder. The decoder
 * reads nested tag-length pairs into Node trees, tree_hash rebuilds the digest from those trees,
 * and verifies runs libsecp256k1 directly on the decoded key and signature. Further tests cover
 * output sizes, determinism, case-insensitive key and chain identifier text, and the order in
 * which input errors are reported.
 */
#include <gtest/gtest.h>
#include <secp256k1.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "signing/sign_ledger_ops.h"
#include "signing/sign_op.h"
#include "text/text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zelvor::signing::sign_judge_action;
using zelvor::signing::sign_log_tool_call;

// Reference inputs; the expected values below were computed from them with Python's hashlib and
// `cryptography` (ECDSA over the prehashed tree hash, deterministic nonces, s folded to the lower half).
const std::string kKey = "6b3c8f1e2d4a5970c1b2e3f4a5d6c7b8e9f0a1b2c3d4e5f60718293a4b5c6d7e";
// Written in upper case so the signers' case-insensitive decoding is exercised. It is expected
// back in lower case from hex_encode.
const std::string kRid = "5A2F3C8E1B7D4096E0C1A3B5D7F9E2C4A6B8D0F1E3C5A7B9D2F4E6A8C0B1D3F5";
// The compressed public key for kKey, which the signer must place in the transaction.
const std::string kPubkey = "030cc263c02e0bd3fcaa9ee1148f29173e6a5ffb890f9086f9cc5befa75998c0ef";

// sign_judge_action("j1", "a", "c", "e", kKey, kRid)
const std::string kJudgeActionTx =
    "a581ce3081cba58180307ea12204205a2f3c8e1b7d4096e0c1a3b5d7f9e2c4a6b8d0f1e3c5a7b9d2f4e6a8c0b1d3f5"
    "a52f302da52b3029a20e0c0c6a756467655f616374696f6ea5173015a2040c026a31a2030c0161a2030c0163a2030c0165"
    "a5273025a1230421030cc263c02e0bd3fcaa9ee1148f29173e6a5ffb890f9086f9cc5befa75998c0ef"
    "a5463044a142044004aab2abef0afe684a2749bc27b790c21e8b892c43a876984f593040dd3b20d06f"
    "5624ab071bc77adcdc53f239c784a6ec3e44a97e171963ca88dcc58f1b664c";
const std::string kJudgeActionTreeHash = "c5f8560b89bf4b974adcbcf7ec5f59bb6f287952d49b85964705ae620d0259bd";

// sign_log_tool_call("tc-1", "read_file", "ctx {\"x\":1}", "fs.read", "{\"path\":\"/tmp/a\"}", kKey, kRid)
const std::string kLogToolCallTreeHash = "3506c02f0028fc11a32b863429c2b1da1d665fb026c0e5bffbdb374edb835612";
const std::string kLogToolCallSignature =
    "c3eb06c805346a87775f75a56bd0b0b38b9204ad1ec8b172ae4ae52498417b72"
    "73c164deebef188cfbf89e9560df099ca8a3b97f945fb508557ca04c153d7795";

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A decoder written apart from the encoder: walks the context/universal tag pairs back into a tree.
struct Node {
    // The outer tag of the node. 0xA5 marks an array whose content holds further nodes.
    std::uint8_t context = 0;
    // The tag inside the context tag. It is 0x30 for arrays.
    std::uint8_t universal = 0;
    Bytes raw;      // the node's full encoding
    Bytes content;  // inside the universal tag
    // Filled only for 0xA5 nodes, in encoding order.
    std::vector<Node> items;
};

// Reads one tag and its length and returns the end offset of the value. A first length byte with
// the high bit set gives the count of big-endian length bytes that follow; for example, 0x81 0xC8
// means a length of 200. Lengths must use the shortest form: no leading zero byte, and the long
// form only at 0x80 and above. in.at throws if the input runs out.
std::size_t read_tlv(const Bytes& in, std::size_t pos, std::uint8_t& tag, std::size_t& start, std::size_t& end) {
    tag = in.at(pos++);
    std::size_t len = in.at(pos++);
    if (len & 0x80) {
        std::size_t n = len & 0x7F;
        EXPECT_GE(n, 1u);
        EXPECT_NE(in.at(pos), 0) << "length not in its shortest form";
        len = 0;
        while (n-- > 0) len = len << 8 | in.at(pos++);
        EXPECT_GE(len, 0x80u) << "length not in its shortest form";
    }
    start = pos;
    end = pos + len;
    EXPECT_LE(end, in.size());
    return end;
}

// Each node is a context tag wrapping exactly one universal tag that must end where the outer one
// ends. For 0xA5 nodes the inner content is walked as a sequence of child nodes, and pos is
// advanced past the whole node.
Node decode(const Bytes& in, std::size_t& pos) {
    Node node;
    std::size_t begin = pos, outer_start, outer_end, inner_start, inner_end;
    pos = read_tlv(in, pos, node.context, outer_start, outer_end);
    std::size_t after_inner = read_tlv(in, outer_start, node.universal, inner_start, inner_end);
    EXPECT_EQ(after_inner, outer_end);
    node.raw.assign(in.begin() + begin, in.begin() + outer_end);
    node.content.assign(in.begin() + inner_start, in.begin() + inner_end);
    if (node.context == 0xA5) {
        EXPECT_EQ(node.universal, 0x30);
        for (std::size_t p = inner_start; p < inner_end;) node.items.push_back(decode(in, p));
    }
    return node;
}

// The whole input must be one root node with no trailing bytes.
Node decode_hex(const std::string& hex) {
    Bytes bytes = zelvor::text::hex_decode(hex).value();
    std::size_t pos = 0;
    Node root = decode(bytes, pos);
    EXPECT_EQ(pos, bytes.size());
    return root;
}

// SHA-256 over the parts joined in order. Each tree_hash call uses it with a one-byte prefix.
Bytes sha(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    auto d = zelvor::crypto::sha256(all);
    return Bytes(d.begin(), d.end());
}

// Tree hash over decoded arrays and leaves (no dicts appear in a transaction).
Bytes tree_hash(const Node& n) {
    // A leaf is hashed with prefix 0x01 over its full encoding, tags included.
    if (n.context != 0xA5) return sha({{0x01}, n.raw});
    const Bytes z(32, 0);
    std::vector<Bytes> layer;
    for (const auto& item : n.items) layer.push_back(tree_hash(item));
    // Short arrays pad with zero blocks: an empty array hashes two, and a single item hashes one
    // after the item.
    if (layer.empty()) return sha({{0x07}, z, z});
    if (layer.size() == 1) return sha({{0x07}, layer[0], z});
    // Pairs are combined with prefix 0x00, and an odd last entry moves up unchanged. For 5 items:
    // 5 become 3, then 2, and the last pair is hashed with 0x07.
    while (layer.size() > 2) {
        std::vector<Bytes> next;
        for (std::size_t i = 0; i + 1 < layer.size(); i += 2) next.push_back(sha({{0x00}, layer[i], layer[i + 1]}));
        if (layer.size() % 2) next.push_back(layer.back());
        layer = next;
    }
    return sha({{0x07}, layer[0], layer[1]});
}

std::string hex(const Bytes& b) { return zelvor::text::hex_encode(b); }
// The signed text, or the error's display text.
std::string outcome(const zelvor::Result<std::string>& r) { return r ? *r : "error: " + r.error().display(); }
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Verifies with the library directly, not the wrapper under test. A key or signature that fails to
// parse counts as not verifying.
bool verifies(const Bytes& pubkey, const Bytes& signature, const Bytes& digest) {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secp256k1_pubkey key;
    secp256k1_ecdsa_signature sig;
    bool ok = secp256k1_ec_pubkey_parse(ctx, &key, pubkey.data(), pubkey.size()) == 1 &&
              secp256k1_ecdsa_signature_parse_compact(ctx, &sig, signature.data()) == 1 &&
              secp256k1_ecdsa_verify(ctx, &sig, digest.data(), &key) == 1;
    secp256k1_context_destroy(ctx);
    return ok;
}

TEST(SignOp, MatchesAnIndependentSigner) {
    // The expected hex was produced independently, so this checks the whole encoding and the
    // signature together.
    auto tx = sign_judge_action("j1", "a", "c", "e", kKey, kRid);
    ASSERT_TRUE(tx.has_value()) << tx.error().display();
    EXPECT_EQ(*tx, kJudgeActionTx);
}

TEST(SignOp, DecodedTransactionCarriesTheSignerAndAVerifyingSignature) {
    const std::string args[] = {"tc-1", "read_file", "ctx {\"x\":1}", "fs.read", "{\"path\":\"/tmp/a\"}"};
    auto tx = sign_log_tool_call(args[0], args[1], args[2], args[3], args[4], kKey, kRid);
    ASSERT_TRUE(tx.has_value()) << tx.error().display();

    // The decoded transaction is checked as a body followed by a list holding one signature.
    Node signed_tx = decode_hex(*tx);
    ASSERT_EQ(signed_tx.items.size(), 2u);
    // The body holds the chain identifier leaf, a list with one operation, and a list with one
    // public key.
    const Node& body = signed_tx.items[0];
    ASSERT_EQ(body.items.size(), 3u);
    EXPECT_EQ(body.items[0].context, 0xA1);
    EXPECT_EQ(hex(body.items[0].content), lower(kRid));

    ASSERT_EQ(body.items[1].items.size(), 1u);
    // An operation is its name followed by an array of its arguments, each a text leaf with
    // context 0xA2.
    const Node& op = body.items[1].items[0];
    ASSERT_EQ(op.items.size(), 2u);
    EXPECT_EQ(as_text(op.items[0].content), "log_tool_call");
    ASSERT_EQ(op.items[1].items.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(op.items[1].items[i].context, 0xA2);
        EXPECT_EQ(as_text(op.items[1].items[i].content), args[i]);
    }

    ASSERT_EQ(body.items[2].items.size(), 1u);
    const Bytes& pubkey = body.items[2].items[0].content;
    EXPECT_EQ(hex(pubkey), kPubkey);
    ASSERT_EQ(signed_tx.items[1].items.size(), 1u);
    const Bytes& signature = signed_tx.items[1].items[0].content;
    EXPECT_EQ(hex(signature), kLogToolCallSignature);

    // The signature must verify over the tree hash of the decoded body.
    Bytes digest = tree_hash(body);
    EXPECT_EQ(hex(digest), kLogToolCallTreeHash);
    EXPECT_TRUE(verifies(pubkey, signature, digest));
    // It must not verify over a plain SHA-256 of the body's encoding, which shows the digest is
    // the tree hash and not a flat hash.
    EXPECT_FALSE(verifies(pubkey, signature, sha({body.raw})));
}

TEST(SignOp, TransactionSizes) {
    auto judge = sign_judge_action("j1", "a", "c", "e", kKey, kRid);
    auto judge_empty = sign_judge_action("", "", "", "", kKey, kRid);
    auto log_empty = sign_log_tool_call("", "", "", "", "", kKey, kRid);
    ASSERT_TRUE(judge && judge_empty && log_empty);
    // Sizes are in hex digits, so 418 means a 209-byte transaction.
    EXPECT_EQ(judge->size(), 418u);
    EXPECT_EQ(judge->substr(0, 8), "a581ce30");
    EXPECT_EQ(judge_empty->size(), 406u);
    EXPECT_EQ(log_empty->size(), 418u);
    // Empty texts are signed as empty text values.
    Node op = decode_hex(*judge_empty).items[0].items[1].items[0];
    // Each empty argument is still encoded as its own text value rather than being left out.
    for (const auto& arg : op.items[1].items) EXPECT_EQ(hex(arg.raw), "a2020c00");
}

TEST(SignOp, SameInputsSignTheSame) {
    const std::string once = outcome(sign_judge_action("j1", "a", "c", "e", kKey, kRid));
    EXPECT_EQ(outcome(sign_judge_action("j1", "a", "c", "e", kKey, kRid)), once);
    // Key and chain identifier read the same in either case.
    EXPECT_EQ(outcome(sign_judge_action("j1", "a", "c", "e", upper(kKey), lower(kRid))), once);
    std::string mixed = kKey;
    // Capitalises every other character, giving mixed case inside the key text.
    for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
    EXPECT_EQ(outcome(sign_judge_action("j1", "a", "c", "e", mixed, kRid)), once);
    // Texts go in byte for byte.
    EXPECT_NE(outcome(sign_judge_action("j1 ", "a", "c", "e", kKey, kRid)), once);
    const std::string log_once = outcome(sign_log_tool_call("t", "a", "c", "n", "{}", kKey, kRid));
    EXPECT_EQ(outcome(sign_log_tool_call("t", "a", "c", "n", "{}", kKey, kRid)), log_once);
}

TEST(SignOp, ChecksInOrder) {
    const std::string group_order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
    const std::string zeros(64, '0');
    const char* bad_key = "invalid private key: must be 64 hex characters (secp256k1)";
    const char* bad_rid = "invalid blockchain RID: must be 64 hex characters";
    const char* out_of_range = "signing failed: malformed or out-of-range secret key";
    struct Case {
        std::string key;
        std::string rid;
        std::string message;
    };
    // The first error found is reported. The key format is checked first, then the chain
    // identifier's hex, then its 32-byte length, and only then whether the key is in range. The
    // cases that pair two bad inputs pin that order.
    const Case cases[] = {
        {"0x" + kKey, kRid, bad_key},
        {kKey + "\n", kRid, bad_key},
        {" " + kKey.substr(1), kRid, bad_key},
        {kKey.substr(1), kRid, bad_key},
        {"", kRid, bad_key},
        {repeat("\xC3\xA9", 32), kRid, bad_key},  // 64 bytes, none a digit
        {kKey.substr(0, 63) + "g", kRid, bad_key},
        {"0x" + kKey, "0x" + kRid, bad_key},  // the key is checked first
        {kKey, "0x" + kRid, "hex decode failed: Invalid character 'x' at position 1"},
        {kKey, kRid.substr(0, 63), "hex decode failed: Odd number of digits"},
        {kKey, kRid.substr(0, 62) + "zz", "hex decode failed: Invalid character 'z' at position 62"},
        {kKey, kRid + "00", bad_rid},
        {kKey, kRid.substr(0, 62), bad_rid},
        {kKey, "", bad_rid},
        {zeros, kRid.substr(0, 63), "hex decode failed: Odd number of digits"},  // before the range test
        {zeros, kRid, out_of_range},
        {std::string(64, 'f'), kRid, out_of_range},
        {group_order, kRid, out_of_range},
    };
    for (const auto& c : cases) {
        auto r = sign_judge_action("j1", "a", "c", "e", c.key, c.rid);
        ASSERT_FALSE(r.has_value()) << c.key << " / " << c.rid;
        EXPECT_EQ(r.error().display(), c.message) << c.key << " / " << c.rid;
    }
    // One below the group order is a valid key.
    std::string below = group_order;
    // The order ends in 1, so changing the last digit to 0 gives n - 1.
    below.back() = '0';
    EXPECT_TRUE(sign_judge_action("j1", "a", "c", "e", below, kRid).has_value());
}

}  // namespace
