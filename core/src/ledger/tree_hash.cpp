/*
 * Computes the version-2 tree hash of a ledger value by recursion. Arrays and dicts become lists
 * of child digests, which are folded into a binary tree whose top node carries a type prefix.
 * Every other value is a leaf: the SHA-256 of a leaf prefix followed by the value's encoding. Leaf
 * encodings are streamed through a buffering sink, so no encoded copy of the value is built.
 */
#include "ledger/tree_hash.h"

#include <algorithm>
#include <array>
#include <vector>

#include "error/error.h"

namespace zelvor::ledger {

namespace {

using crypto::Digest;

constexpr std::uint8_t kInner = 0x00;
constexpr std::uint8_t kLeaf = 0x01;
constexpr std::uint8_t kArrayHead = 0x07;
constexpr std::uint8_t kDictHead = 0x08;

// The all-zero digest that fills the missing children of an empty or one-element collection.
constexpr Digest kEmpty{};

// One node is SHA-256 over the prefix byte, then the left digest, then the right digest.
Digest join(std::uint8_t prefix, const Digest& left, const Digest& right) {
    crypto::Sha256 h;
    h.update(std::span<const std::uint8_t>(&prefix, 1));
    h.update(left);
    h.update(right);
    return h.finish();
}

// Hashes an encoding as it is written; the small pieces (headers, short values) are gathered
// first, so that a leaf of a short value is hashed in one piece.
class HashSink final : public EncodingSink {
public:
    void write(std::span<const std::uint8_t> piece) override {
        // A piece that would overflow the buffer first flushes it, so bytes reach the hash in the
        // order written. A piece of 256 bytes or more then bypasses the buffer.
        if (piece.size() > buffer_.size() - used_) flush();
        if (piece.size() >= buffer_.size()) return hash_.update(piece);
        std::copy(piece.begin(), piece.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += piece.size();
    }
    Digest finish() {
        flush();
        return hash_.finish();
    }

private:
    void flush() {
        hash_.update(std::span<const std::uint8_t>(buffer_.data(), used_));
        used_ = 0;
    }
    crypto::Sha256 hash_;
    std::array<std::uint8_t, 256> buffer_;
    std::size_t used_ = 0;
};

Digest leaf(const LedgerValue& v) {
    HashSink out;
    out.write(std::span<const std::uint8_t>(&kLeaf, 1));
    write_ledger_value(out, v);
    return out.finish();
}

// Pairs neighbours layer by layer (an odd last node goes up unchanged) and lets the head take the
// two children of the last inner node.
Digest head(std::uint8_t prefix, std::vector<Digest> layer) {
    // An empty collection gives join(prefix, zero, zero), and one child gives join(prefix, child,
    // zero). With five children a to e, the layers are [ab, cd, e], then [abcd, e], and the head
    // is join(prefix, abcd, e).
    if (layer.empty()) return join(prefix, kEmpty, kEmpty);
    if (layer.size() == 1) return join(prefix, layer[0], kEmpty);
    while (layer.size() > 2) {
        std::vector<Digest> next;
        next.reserve((layer.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < layer.size(); i += 2) next.push_back(join(kInner, layer[i], layer[i + 1]));
        if (layer.size() % 2 != 0) next.push_back(layer.back());
        layer = std::move(next);
    }
    return join(prefix, layer[0], layer[1]);
}

Digest tree_hash_v2(const LedgerValue& v) {
    switch (v.kind()) {
        case LedgerValue::Kind::Array: {
            std::vector<Digest> nodes;
            nodes.reserve(v.as_array().size());
            for (const auto& item : v.as_array()) nodes.push_back(tree_hash_v2(item));
            return head(kArrayHead, std::move(nodes));
        }
        case LedgerValue::Kind::Dict: {
            std::vector<Digest> nodes;
            nodes.reserve(v.as_dict().size() * 2);
            // Keys and values alternate, key leaf first, so a one-entry dict hashes as
            // join(kDictHead, leaf(key), value hash).
            for (const auto& [key, value] : v.as_dict()) {
                nodes.push_back(leaf(LedgerValue::text(key)));
                nodes.push_back(tree_hash_v2(value));
            }
            return head(kDictHead, std::move(nodes));
        }
        default:
            return leaf(v);
    }
}

}  // namespace

crypto::Digest ledger_tree_hash(const LedgerValue& value, HashVersion version) {
    if (version != HashVersion::V2) ZELVOR_INTERNAL_FAILURE("only version 2 of the tree hash is implemented");
    return tree_hash_v2(value);
}

}  // namespace zelvor::ledger
