#include "ledger/tree_hash.h"

#include <vector>

#include "error/error.h"

namespace zelvor::ledger {

namespace {

using crypto::Digest;

constexpr std::uint8_t kInner = 0x00;
constexpr std::uint8_t kLeaf = 0x01;
constexpr std::uint8_t kArrayHead = 0x07;
constexpr std::uint8_t kDictHead = 0x08;

constexpr Digest kEmpty{};

Digest join(std::uint8_t prefix, const Digest& left, const Digest& right) {
    crypto::Sha256 h;
    h.update(std::span<const std::uint8_t>(&prefix, 1));
    h.update(left);
    h.update(right);
    return h.finish();
}

Digest leaf(const LedgerValue& v) {
    Bytes buf{kLeaf};
    append_ledger_value(buf, v);
    return crypto::sha256(buf);
}

// Pairs neighbours layer by layer (an odd last node goes up unchanged) and lets the head take the
// two children of the last inner node.
Digest head(std::uint8_t prefix, std::vector<Digest> layer) {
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
