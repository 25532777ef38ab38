#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>

#include "memory/behavior_patterns.h"

namespace zelvor::memory {
namespace {

// The parsed document with every object member kept, so that a repeated key can be told apart
// from a single one (a plain JSON object keeps only one of them).
struct Node {
    enum class Kind { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t negative = 0;
    std::uint64_t unsigned_number = 0;
    std::string text;  // a string's value, or a float's literal
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;
};

Node of(Node::Kind kind) {
    Node n;
    n.kind = kind;
    return n;
}

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    Node root;
    std::string error;

    bool null() override { return put(Node{}); }
    bool boolean(bool b) override {
        Node n = of(Node::Kind::Boolean);
        n.boolean = b;
        return put(std::move(n));
    }
    bool number_integer(number_integer_t v) override {
        Node n = of(Node::Kind::Negative);
        n.negative = v;
        return put(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Node n = of(Node::Kind::Unsigned);
        n.unsigned_number = v;
        return put(std::move(n));
    }
    bool number_float(number_float_t, const string_t& literal) override {
        Node n = of(Node::Kind::Float);
        n.text = literal;
        return put(std::move(n));
    }
    bool string(string_t& s) override {
        Node n = of(Node::Kind::String);
        n.text = std::move(s);
        return put(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Node::Kind::Object); }
    bool key(string_t& k) override {
        stack_.back()->members.emplace_back(std::move(k), Node{});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        auto tag_end = what.find("] ");
        error = tag_end == std::string::npos ? what : what.substr(tag_end + 2);
        return false;
    }

private:
    std::vector<Node*> stack_;

    Node* slot() {
        if (stack_.empty()) return &root;
        Node* top = stack_.back();
        if (top->kind == Node::Kind::Array) return &top->items.emplace_back();
        return &top->members.back().second;
    }
    bool put(Node n) {
        *slot() = std::move(n);
        return true;
    }
    bool open(Node::Kind kind) {
        Node* n = slot();
        n->kind = kind;
        stack_.push_back(n);
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null: return "null";
        case Node::Kind::Boolean: return std::string("boolean `") + (n.boolean ? "true" : "false") + "`";
        case Node::Kind::Negative: return "integer `" + std::to_string(n.negative) + "`";
        case Node::Kind::Unsigned: return "integer `" + std::to_string(n.unsigned_number) + "`";
        case Node::Kind::Float: return "floating point `" + n.text + "`";
        case Node::Kind::String: return "string \"" + n.text + "\"";
        case Node::Kind::Array: return "sequence";
        case Node::Kind::Object: return "map";
    }
    return {};
}

using Failure = std::optional<std::string>;

std::string located(std::string message, const std::string& path) {
    if (!path.empty()) message += " at " + path;
    return message;
}

std::string member_path(const std::string& path, std::string_view name) {
    return path.empty() ? std::string(name) : path + "." + std::string(name);
}

Failure invalid_type(const Node& n, std::string_view expected, const std::string& path) {
    return located("invalid type: " + describe(n) + ", expected " + std::string(expected), path);
}

Failure read_text(const Node& n, std::string& out, const std::string& path) {
    if (n.kind != Node::Kind::String) return invalid_type(n, "a string", path);
    out = n.text;
    return std::nullopt;
}

Failure read_u64(const Node& n, std::uint64_t& out, const std::string& path) {
    if (n.kind != Node::Kind::Unsigned) return invalid_type(n, "u64", path);
    out = n.unsigned_number;
    return std::nullopt;
}

template <class T>
Failure read_enum(const Node& n, T& out, std::optional<T> (*from_text)(std::string_view), const std::string& path) {
    if (n.kind != Node::Kind::String) return invalid_type(n, "a string", path);
    auto v = from_text(n.text);
    if (!v) return located("unknown variant `" + n.text + "`", path);
    out = *v;
    return std::nullopt;
}

// A record given as an object (keys in any order, unknown keys skipped unread, a known key twice
// refused) or as an array of exactly its fields in declaration order. `field` reads the value of
// the field with the given index.
template <std::size_t N>
Failure read_record(const Node& n, std::string_view record, const std::array<std::string_view, N>& names,
                    const std::string& path, const std::function<Failure(std::size_t, const Node&)>& field) {
    if (n.kind == Node::Kind::Array) {
        if (n.items.size() != N) {
            return located("invalid length " + std::to_string(n.items.size()) + ", expected struct " +
                               std::string(record) + " with " + std::to_string(N) + " elements",
                           path);
        }
        for (std::size_t i = 0; i < N; ++i)
            if (auto f = field(i, n.items[i])) return f;
        return std::nullopt;
    }
    if (n.kind != Node::Kind::Object) return invalid_type(n, "struct " + std::string(record), path);
    std::array<bool, N> seen{};
    for (const auto& [name, value] : n.members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] != name) continue;
            if (seen[i]) return located("duplicate field `" + name + "`", path);
            seen[i] = true;
            if (auto f = field(i, value)) return f;
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!seen[i]) return located("missing field `" + std::string(names[i]) + "`", path);
    return std::nullopt;
}

Failure read_thresholds(const Node& n, RawThresholds& t, const std::string& path) {
    static constexpr std::array<std::string_view, 5> names = {
        "bulk_add", "bulk_modify", "bulk_remove_safety", "gradual_drift_keys", "bulk_insertion_behavioral_critical"};
    std::array<std::uint64_t*, 5> targets = {&t.bulk_add, &t.bulk_modify, &t.bulk_remove_safety,
                                             &t.gradual_drift_keys, &t.bulk_insertion_behavioral_critical};
    return read_record(n, "RawThresholds", names, path, [&](std::size_t i, const Node& v) {
        return read_u64(v, *targets[i], member_path(path, names[i]));
    });
}

Failure read_row(const Node& n, RawBehaviorPattern& row, const std::string& path) {
    static constexpr std::array<std::string_view, 5> names = {"type", "severity", "pattern", "flags", "description"};
    return read_record(n, "RawBehaviorPattern", names, path, [&](std::size_t i, const Node& v) -> Failure {
        std::string at = member_path(path, names[i]);
        switch (i) {
            case 0: return read_enum(v, row.type, &anomaly_type_from_text, at);
            case 1: return read_enum(v, row.severity, &anomaly_severity_from_text, at);
            case 2: return read_text(v, row.pattern, at);
            case 3: return read_text(v, row.flags, at);
            default: return read_text(v, row.description, at);
        }
    });
}

Failure read_rows(const Node& n, std::vector<RawBehaviorPattern>& rows, const std::string& path) {
    if (n.kind != Node::Kind::Array) return invalid_type(n, "a sequence", path);
    rows.clear();
    for (std::size_t i = 0; i < n.items.size(); ++i) {
        if (auto f = read_row(n.items[i], rows.emplace_back(), path + "[" + std::to_string(i) + "]")) return f;
    }
    return std::nullopt;
}

}  // namespace

std::expected<RawPatternsFile, std::string> parse_patterns_file(std::string_view document) {
    TreeBuilder builder;
    if (!nlohmann::json::sax_parse(document, &builder)) return std::unexpected(builder.error);

    static constexpr std::array<std::string_view, 4> names = {"thresholds", "safety_keywords_pattern",
                                                              "safety_keywords_flags", "behavior_patterns"};
    if (builder.root.kind != Node::Kind::Object) return std::unexpected(*invalid_type(builder.root, "a map", ""));
    RawPatternsFile file;
    Failure f = read_record(builder.root, "RawPatternsFile", names, "", [&](std::size_t i, const Node& v) -> Failure {
        std::string at(names[i]);
        switch (i) {
            case 0: return read_thresholds(v, file.thresholds, at);
            case 1: return read_text(v, file.safety_keywords_pattern, at);
            case 2: return read_text(v, file.safety_keywords_flags, at);
            default: return read_rows(v, file.behavior_patterns, at);
        }
    });
    if (f) return std::unexpected(*f);
    return file;
}

}  // namespace zelvor::memory
