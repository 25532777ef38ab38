/*
 * Tests ledger value encoding and tree hashing against literal bytes and hand-written hash
 * formulas. Helpers turn spaced hex into bytes, encode values as hex, and rebuild the tree-hash
 * rules with SHA-256 over joined parts. A leaf is the digest of 0x01 followed by the encoding, and
 * a container hashes a head byte over two sides. The transaction tests build a judge_action
 * transaction and check its signed hex frame and its body hash against those formulas.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "ledger/ledger_value.h"
#include "ledger/transaction.h"
#include "ledger/tree_hash.h"
#include "text/text.h"

namespace {

using zelvor::crypto::Digest;
using zelvor::ledger::Bytes;
using zelvor::ledger::HashVersion;
using zelvor::ledger::LedgerOperation;
using zelvor::ledger::LedgerTransaction;
using zelvor::ledger::LedgerValue;

LedgerValue T(std::string s) { return LedgerValue::text(std::move(s)); }
LedgerValue A(std::vector<LedgerValue> items) { return LedgerValue::array(std::move(items)); }

// Hex with spaces for readability.
std::string compact(std::string_view spaced) {
    std::string out(spaced);
    std::erase(out, ' ');
    return out;
}
Bytes unhex(std::string_view spaced) { return zelvor::text::hex_decode(compact(spaced)).value(); }
std::string hex(const Bytes& b) { return zelvor::text::hex_encode(b); }
std::string enc(const LedgerValue& v) { return hex(zelvor::ledger::encode_ledger_value(v)); }

// The hash-tree rules written out over SHA-256 and literal encodings.
Bytes S(std::initializer_list<Bytes> parts) {
    // Parts are joined in order before one SHA-256, so S({a, b}) hashes a followed by b.
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    Digest d = zelvor::crypto::sha256(all);
    return Bytes(d.begin(), d.end());
}
// Fills a side of a container head that has no node, as in an empty or one-element array.
const Bytes Z(32, 0);
Bytes leaf(std::string_view encoding) { return S({{0x01}, unhex(encoding)}); }
// Tree hash under HashVersion::V2, copied into Bytes so it compares with S results.
Bytes H(const LedgerValue& v) {
    Digest d = zelvor::ledger::ledger_tree_hash(v, HashVersion::V2);
    return Bytes(d.begin(), d.end());
}

LedgerValue big(bool negative, std::string_view magnitude) {
    return LedgerValue::big_integer({negative, unhex(magnitude)});
}

TEST(LedgerEncoding, ScalarKinds) {
    struct Case {
        LedgerValue value;
        const char* bytes;
    };
    const Case cases[] = {
        {T("ab"), "A2 04 0C 02 61 62"},
        {T(""), "A2 02 0C 00"},
        {LedgerValue::byte_array({0x01, 0x02}), "A1 04 04 02 01 02"},
        {LedgerValue::byte_array({}), "A1 02 04 00"},
        {LedgerValue::null(), "A0 02 05 00"},
        {LedgerValue::integer(0), "A3 03 02 01 00"},
        {LedgerValue::integer(1), "A3 03 02 01 01"},
        {LedgerValue::integer(127), "A3 03 02 01 7F"},
        {LedgerValue::integer(128), "A3 04 02 02 00 80"},
        {LedgerValue::integer(300), "A3 04 02 02 01 2C"},
        {LedgerValue::integer(-1), "A3 03 02 01 FF"},
        {LedgerValue::integer(-128), "A3 03 02 01 80"},
        {LedgerValue::integer(-129), "A3 04 02 02 FF 7F"},
        {LedgerValue::integer(-256), "A3 04 02 02 FF 00"},
        {LedgerValue::integer(INT64_MAX), "A3 0A 02 08 7F FF FF FF FF FF FF FF"},
        {LedgerValue::integer(INT64_MIN), "A3 0A 02 08 80 00 00 00 00 00 00 00"},
        {LedgerValue::boolean(true), "A3 03 02 01 01"},
        {LedgerValue::boolean(false), "A3 03 02 01 00"},
        {big(false, ""), "A6 03 02 01 00"},
        {big(true, "00"), "A6 03 02 01 00"},
        {big(false, "01 00 00 00 00 00 00 00 00"), "A6 0B 02 09 01 00 00 00 00 00 00 00 00"},
        {big(true, "01 00 00 00 00 00 00 00 00"), "A6 0B 02 09 FF 00 00 00 00 00 00 00 00"},
        {big(false, "00 00 80"), "A6 04 02 02 00 80"},
        {big(true, "80"), "A6 03 02 01 80"},
        {big(true, "81"), "A6 04 02 02 FF 7F"},
        {big(true, "01"), "A6 03 02 01 FF"},
        {big(true, "FF FF FF FF FF FF FF FF FF"), "A6 0C 02 0A FF 00 00 00 00 00 00 00 00 01"},
        {LedgerValue::decimal("1.50"), "A2 06 0C 04 31 2E 35 30"},
    };
    for (const auto& c : cases) EXPECT_EQ(enc(c.value), hex(unhex(c.bytes))) << c.bytes;
}

TEST(LedgerEncoding, LengthsTakeTheirShortestForm) {
    struct Case {
        std::size_t size;
        const char* prefix;
    };
    const Case cases[] = {
        {125, "A2 7F 0C 7D"},  // inner length still short while the outer one turns long
        {126, "A2 81 80 0C 7E"},
        {200, "A2 81 CB 0C 81 C8"},
        {300, "A2 82 01 30 0C 82 01 2C"},
        {70000, "A2 83 01 11 75 0C 83 01 11 70"},
    };
    // Each hex text has two characters per byte, so after the prefix exactly 2*size characters,
    // the x's, must remain.
    for (const auto& c : cases) {
        std::string e = enc(T(std::string(c.size, 'x')));
        std::string want = hex(unhex(c.prefix));
        EXPECT_EQ(e.substr(0, want.size()), want) << c.size;
        EXPECT_EQ(e.size(), want.size() + 2 * c.size) << c.size;
    }
}

TEST(LedgerEncoding, Containers) {
    // An empty array and an empty dict differ only in their first byte.
    EXPECT_EQ(enc(A({})), compact("a5023000"));
    EXPECT_EQ(enc(LedgerValue::dict({})), compact("a4023000"));
    EXPECT_EQ(enc(A({T("a")})), compact("a5073005 a2030c0161"));
    EXPECT_EQ(enc(LedgerValue::dict({{"b", LedgerValue::integer(1)}, {"a", T("x")}})),
              compact("a4163014 30080c0161 a2030c0178 30080c0162 a303020101"));
    // Keys sort by their UTF-8 bytes, a prefix before its extensions; a repeated key keeps its last value.
    LedgerValue d = LedgerValue::dict({{"\xC3\xA9", T("")}, {"ab", T("")}, {"b", T("")}, {"a", T("1")}, {"a", T("2")}});
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.as_dict()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "\xC3\xA9"}));
    EXPECT_EQ(d.as_dict()[0].second.as_text(), "2");
    // Nested containers carry their own headers inside the outer length.
    EXPECT_EQ(enc(A({A({}), LedgerValue::dict({{"k", LedgerValue::null()}})})),
              compact("a5133011 a5023000 a40b3009 3007 0c016b a0020500"));
}

TEST(LedgerEncoding, JudgeActionOperation) {
    // The operation is encoded through to_value, and both its total size and every byte are fixed.
    LedgerOperation op{"judge_action", {T("j1"), T("a"), T("c"), T("e")}};
    Bytes bytes = zelvor::ledger::encode_ledger_value(op.to_value());
    EXPECT_EQ(bytes.size(), 45u);
    EXPECT_EQ(hex(bytes), hex(unhex("A5 2B 30 29 A2 0E 0C 0C 6A 75 64 67 65 5F 61 63 74 69 6F 6E A5 17 30 15 "
                                    "A2 04 0C 02 6A 31 A2 03 0C 01 61 A2 03 0C 01 63 A2 03 0C 01 65")));
}

TEST(LedgerTreeHash, Leaves) {
    // A leaf hash is SHA-256 of 0x01 followed by the value's encoding. The first line writes that
    // out in full and the others go through leaf.
    EXPECT_EQ(H(T("ab")), S({unhex("01 A2 04 0C 02 61 62")}));
    EXPECT_EQ(H(LedgerValue::integer(-129)), leaf("A3 04 02 02 FF 7F"));
    EXPECT_EQ(H(LedgerValue::null()), leaf("A0 02 05 00"));
    // A long value reaches the digest in pieces, the same bytes.
    Bytes long_leaf{0x01};
    // The 70000-character text encodes to more than 65536 bytes, yet its hash must equal one
    // digest over 0x01 and the whole encoding.
    for (auto b : zelvor::ledger::encode_ledger_value(T(std::string(70000, 'x')))) long_leaf.push_back(b);
    EXPECT_EQ(H(T(std::string(70000, 'x'))), S({long_leaf}));
}

// Leaf hash of the one-letter text value c.
Bytes L(char c) { return S({{0x01, 0xA2, 0x03, 0x0C, 0x01, static_cast<std::uint8_t>(c)}}); }
// kInner joins two nodes, while kArray and kDict start the hash of a container over its two sides.
const Bytes kInner{0x00}, kArray{0x07}, kDict{0x08};

TEST(LedgerTreeHash, Arrays) {
    // An array hashes as kArray over two sides. Elements are paired layer by layer under kInner,
    // with an odd last node moving up unpaired, until at most two nodes remain, and a missing side
    // is Z. Three elements therefore give inner(x, y) on the left and z on the right.
    auto x = T("x"), y = T("y"), z = T("z");
    EXPECT_EQ(H(A({})), S({kArray, Z, Z}));
    EXPECT_EQ(H(A({x})), S({kArray, L('x'), Z}));
    EXPECT_EQ(H(A({x, y})), S({kArray, L('x'), L('y')}));
    EXPECT_EQ(H(A({x, y, z})), S({kArray, S({kInner, L('x'), L('y')}), L('z')}));
    // The fifth element is carried up two layers unchanged.
    EXPECT_EQ(H(A({T("a"), T("b"), T("c"), T("d"), T("e")})),
              S({kArray, S({kInner, S({kInner, L('a'), L('b')}), S({kInner, L('c'), L('d')})}), L('e')}));
    // Seven: the odd node is carried one layer, then paired.
    EXPECT_EQ(H(A({T("a"), T("b"), T("c"), T("d"), T("e"), T("f"), T("g")})),
              S({kArray, S({kInner, S({kInner, L('a'), L('b')}), S({kInner, L('c'), L('d')})}),
                 S({kInner, S({kInner, L('e'), L('f')}), L('g')})}));
    // Nested arrays get their own heads.
    EXPECT_EQ(H(A({A({x})})), S({kArray, S({kArray, L('x'), Z}), Z}));
    EXPECT_EQ(H(A({A({}), x})), S({kArray, S({kArray, Z, Z}), L('x')}));
}

TEST(LedgerTreeHash, Dicts) {
    // A dict hashes like an array of its keys and values, alternating and sorted by key, but under
    // kDict. One member puts its key and value directly on the two sides, two members pair each
    // key with its value, and with three the third pair is carried up.
    auto x = T("x"), y = T("y"), z = T("z");
    EXPECT_EQ(H(LedgerValue::dict({})), S({kDict, Z, Z}));
    EXPECT_EQ(H(LedgerValue::dict({{"a", x}})), S({kDict, S({unhex("01 A2 03 0C 01 61")}), L('x')}));
    EXPECT_EQ(H(LedgerValue::dict({{"b", y}, {"a", x}})),
              S({kDict, S({kInner, L('a'), L('x')}), S({kInner, L('b'), L('y')})}));
    EXPECT_EQ(H(LedgerValue::dict({{"a", x}, {"b", y}, {"c", z}})),
              S({kDict, S({kInner, S({kInner, L('a'), L('x')}), S({kInner, L('b'), L('y')})}),
                 S({kInner, L('c'), L('z')})}));
    EXPECT_EQ(H(LedgerValue::dict({{"a", LedgerValue::dict({})}})), S({kDict, L('a'), S({kDict, Z, Z})}));
}

// Joins n copies of pair, to write long runs of fill bytes in hex.
std::string repeat(const char* pair, std::size_t n) {
    std::string out;
    while (n-- > 0) out += pair;
    return out;
}

// The chain id bytes are 0, 1, 2 and so on. The only operation is judge_action, with the given
// texts as text arguments.
LedgerTransaction judge_action_tx(std::vector<std::string> texts) {
    LedgerTransaction tx;
    for (std::size_t i = 0; i < tx.chain_id.size(); ++i) tx.chain_id[i] = static_cast<std::uint8_t>(i);
    LedgerOperation op{"judge_action", {}};
    for (auto& t : texts) op.args.push_back(T(std::move(t)));
    tx.operations.push_back(std::move(op));
    return tx;
}

TEST(LedgerTransaction, SignedFrame) {
    LedgerTransaction tx = judge_action_tx({"j1", "a", "c", "e"});
    // A new transaction has version V1 and no signer keys or signatures, so its frame ends with
    // two copies of the empty-array encoding.
    EXPECT_EQ(tx.hash_version, HashVersion::V1);
    EXPECT_EQ(zelvor::ledger::encode_signed_transaction(tx),
              compact("a5 63 30 61"
                      " a5 5b 30 59 a1 22 04 20 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                      "  a5 2f 30 2d") +
                  enc(tx.operations[0].to_value()) + compact("a5023000 a5023000"));

    // One 33-byte key of 0x02 and one 64-byte signature of 0xCD make the frame 418 lowercase hex
    // characters, which is 209 bytes. The key and signature runs must appear whole, each after its
    // own headers.
    tx.signer_keys.push_back({});
    tx.signer_keys[0].fill(0x02);
    tx.signatures.push_back({});
    tx.signatures[0].fill(0xCD);
    std::string text = zelvor::ledger::encode_signed_transaction(tx);
    EXPECT_EQ(text.size(), 418u);
    EXPECT_EQ(text.substr(0, 8), "a581ce30");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(text.find(compact("a5 27 30 25 a1 23 04 21") + repeat("02", 33) + compact("a5 46 30 44 a1 42 04 40") +
                        repeat("cd", 64)),
              std::string::npos);
}

TEST(LedgerTransaction, BodyHashIsTheSignedFormula) {
    LedgerTransaction tx = judge_action_tx({"j1", "a", "c", "e"});
    tx.signer_keys.push_back({});
    tx.signer_keys[0].fill(0x03);
    // rid is the leaf of the 32 chain id bytes encoded as a byte array, pk is the leaf of the key,
    // and signers is an array holding that one key.
    const Bytes rid = S({{0x01}, unhex("A1 22 04 20 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")});
    const Bytes pk = S({{0x01}, unhex("A1 23 04 21 " + repeat("03", 33))});
    const Bytes signers = S({kArray, pk, Z});
    // The body is an array of chain id, operations and signers: the first two pair under kInner
    // and signers forms the right side. operations holds one operation, which is itself an array
    // of its name and its arguments.
    auto body_hash = [&](const Bytes& name, const Bytes& args) {
        Bytes operations = S({kArray, S({kArray, name, args}), Z});
        return S({kArray, S({kInner, rid, operations}), signers});
    };
    const Bytes j1 = leaf("A2 04 0C 02 6A 31");

    // Four arguments.
    Bytes name = leaf("A2 0E 0C 0C" + hex(Bytes{'j', 'u', 'd', 'g', 'e', '_', 'a', 'c', 't', 'i', 'o', 'n'}));
    EXPECT_EQ(H(zelvor::ledger::transaction_body(tx)),
              body_hash(name, S({kArray, S({kInner, j1, L('a')}), S({kInner, L('c'), L('e')})})));

    // Five arguments.
    tx.operations[0] = LedgerOperation{"log_tool_call", {T("j1"), T("a"), T("c"), T("e"), T("g")}};
    name = leaf("A2 0F 0C 0D" + hex(Bytes{'l', 'o', 'g', '_', 't', 'o', 'o', 'l', '_', 'c', 'a', 'l', 'l'}));
    EXPECT_EQ(H(zelvor::ledger::transaction_body(tx)),
              body_hash(name, S({kArray, S({kInner, S({kInner, j1, L('a')}), S({kInner, L('c'), L('e')})}), L('g')})));

    // Only the version every transaction is set to before signing is hashed.
    EXPECT_THROW(zelvor::ledger::ledger_tree_hash(zelvor::ledger::transaction_body(tx), HashVersion::V1),
                 zelvor::InternalError);
}

}  // namespace
