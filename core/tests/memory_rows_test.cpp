/*
 * Tests the JSON parsers for memory rows, rollback rows, their array forms, the byte-array field
 * and the active memory id. Each test builds a valid fixture row with memory_row or rollback_row.
 * It then swaps or removes one key with replaced and checks either the parsed fields or the exact
 * error text through error_of. The row parsers stop at the first failing field in a fixed order,
 * so several tests pair two bad fields to show which message wins. Error strings are compared word
 * for word, so any change to a parser message must be copied here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chain_memory_parse/byte_array_field.h"
#include "chain_memory_parse/memory_rows.h"
#include "chain_memory_parse/row_lists.h"
#include "json/json_writer.h"
#include "json_fixtures.h"

namespace zelvor::chain_memory_parse {
namespace {

using json::JsonValue;
using namespace json::fixtures;
using Bytes = std::vector<std::uint8_t>;

// A valid memory row with `key` replaced (or removed when `value` is nullopt).
JsonValue memory_row(std::string_view key = "", std::optional<JsonValue> value = std::nullopt) {
    // The fixture's negative id and padded file_path let tests check that sign and surrounding
    // spaces are kept. content_cipher is a 0x-prefixed hex string and nonce a plain array, so one
    // row covers two byte-array shapes. The row has no updated_at, so the parser falls back to
    // created_at (100).
    JsonValue row = js(
        R"({"id":-3,"file_path":" notes/a.md ","content_cipher":"0xabcd","nonce":[1,2,3],"score":99,)"
        R"("is_active":true,"created_at":100})");
    // An empty key means the unmodified fixture, so no test can replace a key spelled as the empty
    // string.
    return key.empty() ? row : replaced(row, key, value);
}

// Same scheme for rollback rows: signer is hex without a prefix, and reason has an inner space
// that must survive parsing.
JsonValue rollback_row(std::string_view key = "", std::optional<JsonValue> value = std::nullopt) {
    JsonValue row = js(R"({"from_id":7,"to_id":3,"file_path":"a.md","reason":"bad write","signer":"02ff","created_at":5})");
    return key.empty() ? row : replaced(row, key, value);
}

template <class T>
std::string error_of(const Result<T>& r) {
    // Turns a Result into a comparable string. On success it gives a sentinel text, so an
    // EXPECT_EQ against an expected message fails readably instead of calling error() on a value.
    return r ? std::string("<no error>") : r.error().message();
}

TEST(MemoryRow, ReadsEveryField) {
    // Adds an explicit updated_at and an unknown key set to null. This shows that extra keys are
    // ignored and that a given updated_at overrides the created_at fallback.
    JsonValue row = replaced(memory_row("updated_at", integer(7)), "ignored", null());
    auto r = parse_memory_row(row);
    ASSERT_TRUE(r.has_value()) << error_of(r);
    EXPECT_EQ(r->id, -3);
    EXPECT_EQ(r->file_path, " notes/a.md ");
    EXPECT_EQ(r->content_cipher, (Bytes{0xab, 0xcd}));
    EXPECT_EQ(r->nonce, (Bytes{1, 2, 3}));
    EXPECT_EQ(r->score, 99);
    EXPECT_TRUE(r->is_active);
    EXPECT_EQ(r->created_at, 100);
    EXPECT_EQ(r->updated_at, 7);
}

TEST(MemoryRow, RequiredIntegerAcceptsIntegersAndIntegralFloats) {
    struct Case {
        std::optional<JsonValue> id;  // nullopt: the key is absent
        std::optional<std::int64_t> expected;
    };
    // Integral floats count only up to 2^53 in magnitude: 9007199254740992.0 converts, but
    // 9007199254740994.0 and 1e18 are refused though both are whole. Numbers written as text
    // accept a leading plus, exponent forms (1e+2 gives 100) and the full int64 range down to
    // INT64_MIN, while 9223372036854775808 (2^63) overflows.
    const Case cases[] = {
        {integer(10), 10},
        {number("1000000000000000000"), 1000000000000000000},
        {number("-9223372036854775808"), INT64_MIN},
        {number("+5"), 5},
        {floating(3.0), 3},
        {floating(-0.0), 0},
        {number("1e+2"), 100},
        {floating(9007199254740992.0), 9007199254740992},
        {floating(-9007199254740992.0), -9007199254740992},
        {floating(9007199254740994.0), std::nullopt},
        {number("9223372036854775808"), std::nullopt},
        {floating(1e18), std::nullopt},
        {floating(2.5), std::nullopt},
        {number("1e+400"), std::nullopt},
        {string("3"), std::nullopt},
        {boolean(true), std::nullopt},
        {null(), std::nullopt},
        {array(), std::nullopt},
        {object(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_memory_row(memory_row("id", c.id));
        // Every rejected shape, an absent key included, gives the same message, so a caller cannot
        // tell absence from a wrong type.
        if (c.expected) {
            ASSERT_TRUE(r.has_value()) << error_of(r);
            EXPECT_EQ(r->id, *c.expected);
        } else {
            EXPECT_EQ(error_of(r), "missing or non-integer field `id`");
        }
    }
}

TEST(MemoryRow, UpdatedAtTakesOnlyAStrictIntegerElseCreatedAt) {
    struct Case {
        std::optional<JsonValue> updated_at;
        std::int64_t expected;
    };
    // updated_at is stricter than id and never fails the row. The integral float 7.0, the string
    // "7" and a value past int64 max all fall back to created_at (100).
    const Case cases[] = {
        {std::nullopt, 100},
        {null(), 100},
        {string("7"), 100},
        {floating(7.0), 100},
        {number("9223372036854775808"), 100},
        {integer(7), 7},
        {integer(-1), -1},
    };
    for (const auto& c : cases) {
        auto r = parse_memory_row(memory_row("updated_at", c.updated_at));
        ASSERT_TRUE(r.has_value()) << error_of(r);
        EXPECT_EQ(r->updated_at, c.expected);
    }
}

TEST(MemoryRow, IsActiveDefaultsToTrue) {
    struct Case {
        std::optional<JsonValue> flag;
        bool expected;
    };
    // Only false, 0, 0.0 and -0.0 turn the flag off. Any other value leaves it true and never
    // fails the row, including the string "false", 0.5, 2 and the overflowing 1e+400.
    const Case cases[] = {
        {std::nullopt, true},
        {null(), true},
        {string("false"), true},
        {floating(0.5), true},
        {integer(2), true},
        {number("1e+400"), true},
        {array(), true},
        {boolean(false), false},
        {boolean(true), true},
        {integer(0), false},
        {floating(0.0), false},
        {floating(-0.0), false},
    };
    for (const auto& c : cases) {
        auto r = parse_memory_row(memory_row("is_active", c.flag));
        ASSERT_TRUE(r.has_value()) << error_of(r);
        // The compact JSON names the failing case, since the loop reports no index.
        EXPECT_EQ(r->is_active, c.expected) << (c.flag ? json::to_compact(*c.flag) : "absent");
    }
}

TEST(MemoryRow, FilePathIsTextOrEmpty) {
    // A number, null and an absent key all give the empty string rather than an error.
    const std::optional<JsonValue> values[] = {integer(5), null(), std::nullopt};
    for (const auto& v : values) {
        auto r = parse_memory_row(memory_row("file_path", v));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->file_path, "");
    }
}

TEST(MemoryRow, ReportsOnlyTheFirstFailureInFieldOrder) {
    // A non-object input fails before any field is read, with one message for arrays and null
    // alike.
    EXPECT_EQ(error_of(parse_memory_row(js("[]"))), "memory row: expected object");
    EXPECT_EQ(error_of(parse_memory_row(null())), "memory row: expected object");

    // Absent byte fields are worded "missing field", while integer fields use one message that
    // also covers a wrong type.
    EXPECT_EQ(error_of(parse_memory_row(memory_row("content_cipher"))), "missing field `content_cipher`");
    EXPECT_EQ(error_of(parse_memory_row(memory_row("nonce"))), "missing field `nonce`");
    EXPECT_EQ(error_of(parse_memory_row(memory_row("score", string("5")))),
              "missing or non-integer field `score`");
    EXPECT_EQ(error_of(parse_memory_row(memory_row("created_at"))), "missing or non-integer field `created_at`");

    // Everything bad: only "id" is reported.
    auto all_bad = js(R"({"content_cipher":null,"nonce":true,"score":"x","created_at":1.5})");
    // all_bad has no id at all, and id is checked first, so its message hides the four other bad
    // fields.
    EXPECT_EQ(error_of(parse_memory_row(all_bad)), "missing or non-integer field `id`");
    // Both byte fields bad: the first one's message, which does not name the field.
    JsonValue both = replaced(memory_row("content_cipher", null()), "nonce", boolean(true));
    EXPECT_EQ(error_of(parse_memory_row(both)), "byte_array field is null");
    // A bad score behind a bad nonce is not reported.
    JsonValue score_and_nonce = replaced(memory_row("score", null()), "nonce", string("abc"));
    // "abc" has three hex digits, an odd count, so the nonce fails before score is ever looked at.
    EXPECT_EQ(error_of(parse_memory_row(score_and_nonce)), "byte_array hex decode: Odd number of digits");
}

TEST(ByteArrayField, ReadsTheThreeShapes) {
    struct Case {
        JsonValue value;
        std::variant<Bytes, std::string> expected;
    };
    const std::string not_u8 = "byte_array element is not a u8";
    const std::string object_shape = "byte_array object shape: expected {data: [...]} with an array";
    // Hex strings are trimmed at both ends and may carry one 0x or 0X prefix; an empty body gives
    // zero bytes. Whitespace after the prefix is not trimmed, and positions count from after the
    // prefix: in "0X0x12" the second x is at 1, and in "12zz" the first z is at 2. Array elements
    // must be JSON integers from 0 to 255, and one bad element fails the whole array. The object
    // shape needs the exact key "data" holding an array and ignores other keys.
    const Case cases[] = {
        {string("0xAb"), Bytes{0xab}},
        {string("  abcd\n"), Bytes{0xab, 0xcd}},
        {string("\xE3\x80\x80" "0XfF\xC2\xA0"), Bytes{0xff}},
        {string("0x"), Bytes{}},
        {string(""), Bytes{}},
        {string("abc"), "byte_array hex decode: Odd number of digits"},
        {string("x"), "byte_array hex decode: Odd number of digits"},
        {string("0X0x12"), "byte_array hex decode: Invalid character 'x' at position 1"},
        {string("0x 1"), "byte_array hex decode: Invalid character ' ' at position 0"},
        {string("12zz"), "byte_array hex decode: Invalid character 'z' at position 2"},
        {string("\xC3\xA9"), "byte_array hex decode: Invalid character '\xC3\x83' at position 0"},
        {js("[1,2,255]"), Bytes{1, 2, 255}},
        {js("[]"), Bytes{}},
        {array({number("+7"), number("007")}), Bytes{7, 7}},
        {js("[256]"), not_u8},
        {js("[-1]"), not_u8},
        {js("[1.0]"), not_u8},
        {js(R"(["1"])"), not_u8},
        {js("[null]"), not_u8},
        {js("[1,256,null]"), not_u8},
        {js(R"({"data":[1,2],"other":"x"})"), Bytes{1, 2}},
        {js(R"({"data":[300]})"), not_u8},
        {js(R"({"data":"0102"})"), object_shape},
        {js(R"({"Data":[1]})"), object_shape},
        {js("{}"), object_shape},
        {boolean(true), "byte_array field: unsupported shape"},
        {integer(5), "byte_array field: unsupported shape"},
        {null(), "byte_array field is null"},
    };
    for (const auto& c : cases) {
        auto r = parse_byte_array_field(c.value);
        // expected holds either the decoded bytes or the exact error text, and get_if picks which
        // check to run.
        if (const auto* bytes = std::get_if<Bytes>(&c.expected)) {
            ASSERT_TRUE(r.has_value()) << json::to_compact(c.value) << ": " << error_of(r);
            EXPECT_EQ(*r, *bytes) << json::to_compact(c.value);
        } else {
            EXPECT_EQ(error_of(r), std::get<std::string>(c.expected)) << json::to_compact(c.value);
        }
    }
}

TEST(RollbackRow, ReadsEveryFieldAndKeepsTheReasonExactly) {
    auto r = parse_rollback_row(rollback_row());
    ASSERT_TRUE(r.has_value()) << error_of(r);
    EXPECT_EQ(r->from_id, 7);
    EXPECT_EQ(r->to_id, 3);
    EXPECT_EQ(r->file_path, "a.md");
    EXPECT_EQ(r->reason, "bad write");
    EXPECT_EQ(r->signer, (Bytes{0x02, 0xff}));
    EXPECT_EQ(r->created_at, 5);

    // An empty reason is a present string and parses, unlike an absent one.
    auto empty_reason = parse_rollback_row(rollback_row("reason", string("")));
    ASSERT_TRUE(empty_reason.has_value());
    EXPECT_EQ(empty_reason->reason, "");
}

TEST(RollbackRow, ReportsOnlyTheFirstFailureInFieldOrder) {
    EXPECT_EQ(error_of(parse_rollback_row(js(R"("row")"))), "rollback row: expected object");
    EXPECT_EQ(error_of(parse_rollback_row(rollback_row("from_id", floating(1.5)))),
              "missing or non-integer field `from_id`");
    EXPECT_EQ(error_of(parse_rollback_row(rollback_row("to_id"))), "missing or non-integer field `to_id`");
    // reason must be a JSON string: both a number and absence give the non-string message.
    EXPECT_EQ(error_of(parse_rollback_row(rollback_row("reason", integer(5)))),
              "missing or non-string field `reason`");
    EXPECT_EQ(error_of(parse_rollback_row(rollback_row("reason"))), "missing or non-string field `reason`");
    EXPECT_EQ(error_of(parse_rollback_row(rollback_row("signer"))), "missing field `signer`");
    // signer goes through the byte-array parser, so its failures carry that parser's messages, not
    // the field name.
    EXPECT_EQ(error_of(parse_rollback_row(rollback_row("signer", js("{}")))),
              "byte_array object shape: expected {data: [...]} with an array");
    EXPECT_EQ(error_of(parse_rollback_row(rollback_row("created_at", boolean(false)))),
              "missing or non-integer field `created_at`");

    auto all_bad = js(R"({"to_id":null,"reason":1,"signer":null,"created_at":"x"})");
    // Among the checked fields the order is from_id, to_id, reason, signer, created_at. With
    // from_id absent, its message is the only one reported.
    EXPECT_EQ(error_of(parse_rollback_row(all_bad)), "missing or non-integer field `from_id`");
    JsonValue to_and_signer = replaced(rollback_row("to_id", null()), "signer", null());
    // to_id comes before signer, so its message wins when both are null.
    EXPECT_EQ(error_of(parse_rollback_row(to_and_signer)), "missing or non-integer field `to_id`");
}

TEST(RowLists, ReadEveryElementOrTheFirstError) {
    // An empty array is a valid, empty list.
    auto empty = parse_memory_rows(js("[]"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // A single row object is not accepted in place of a list.
    EXPECT_EQ(error_of(parse_memory_rows(memory_row())), "memory rows: expected array");
    EXPECT_EQ(error_of(parse_rollback_rows(rollback_row())), "rollback rows: expected array");

    auto two = parse_memory_rows(array({memory_row(), memory_row("id", integer(8))}));
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].id, -3);
    EXPECT_EQ((*two)[1].id, 8);

    auto bad = parse_memory_rows(array({memory_row(), memory_row("score"), memory_row("id")}));
    // The list parser passes on the first failing element's own message with no index. The third
    // element's missing id is never reached.
    EXPECT_EQ(error_of(bad), "missing or non-integer field `score`");
    auto bad_rollback = parse_rollback_rows(array({rollback_row(), integer(1)}));
    // A non-object element fails with the single-row message, not a list-level one.
    EXPECT_EQ(error_of(bad_rollback), "rollback row: expected object");
}

TEST(ActiveMemoryId, IsAStrictIntegerOrNull) {
    auto none = parse_active_memory_id(null());
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::nullopt);
    auto some = parse_active_memory_id(integer(42));
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(*some, 42);
    EXPECT_EQ(parse_active_memory_id(integer(-5)).value(), -5);

    // Unlike id, this accepts no integral float: 42.0 is refused, as is a value past int64 max.
    // Only null, giving nullopt, and an integer within int64 succeed.
    for (const auto& v : {floating(42.0), boolean(true), string("42"),
                          number("9223372036854775808"), array()})
        EXPECT_EQ(error_of(parse_active_memory_id(v)), "active memory id: expected integer or null");
}

}  // namespace
}  // namespace zelvor::chain_memory_parse
