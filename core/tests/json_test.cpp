/*
 * Tests the JSON reader, writer, builder, value accessors and number-text helpers. Each test reads
 * text and compares the compact rewrite, walks the resulting tree, or builds documents directly.
 * Most reader cases go through rewrite, which turns either the compact text or the error into one
 * string, so a single EXPECT_EQ covers both outcomes. The checks pin rules that callers rely on:
 * numbers keep their text, object keys sort by bytes with the last duplicate winning and flagged,
 * nesting stops at 127 levels, and a builder refuses values past its maximum with
 * std::length_error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json_builder.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "json/number_text.h"

namespace zelvor::json {
namespace {

// On a failed read the error text comes back in angle brackets, so a case that should parse shows
// the reason in the mismatch.
std::string rewrite(std::string_view input) {
    auto v = read_json(input);
    if (!v) return "<error: " + v.error().describe() + ">";
    return to_compact(v->root());
}

bool reads(std::string_view text) { return read_json(text).has_value(); }

struct Case {
    std::string_view input;
    std::string_view compact;
};

TEST(JsonReader, NumbersKeepTheirTextWithTwoRewrites) {
    // Number text survives with few changes. The exponent letter is lowered and a missing exponent
    // sign becomes +, so 1E2 gives 1e+2. The integer -0 loses its sign while -0.0 keeps it, and
    // digits beyond the 64-bit range are kept as written.
    const Case cases[] = {
        {"1.50", "1.50"},
        {"1E+2", "1e+2"},
        {"1E2", "1e+2"},
        {"2E-3", "2e-3"},
        {"1e400", "1e+400"},
        {"1e-7", "1e-7"},
        {"1e05", "1e+05"},
        {"-0", "0"},
        {"-0.0", "-0.0"},
        {"0.0", "0.0"},
        {"0", "0"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"123456789012345678901234567890.000", "123456789012345678901234567890.000"},
        {"[-0,1E0,-0.5e-0]", "[0,1e+0,-0.5e-0]"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite(c.input), c.compact) << c.input;
}

TEST(JsonReader, StringEscapesAreDecodedAndWrittenCompactly) {
    const Case cases[] = {
        {R"("\u00e9")", "\"\xC3\xA9\""},
        {R"("\u00E9")", "\"\xC3\xA9\""},
        {R"("\/")", R"("/")"},
        {R"("\u001F")", R"("\u001f")"},
        {R"("\u000b")", R"("\u000b")"},
        {R"("\u0000")", R"("\u0000")"},
        {R"("\u007f")", "\"\x7F\""},
        {R"("\t\b\f\n\r\"\\")", R"("\t\b\f\n\r\"\\")"},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {"\"\xF0\x9F\x98\x80 \x7F\"", "\"\xF0\x9F\x98\x80 \x7F\""},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite(c.input), c.compact) << c.input;
}

TEST(JsonReader, ObjectsSortKeysByBytesAndKeepTheLastDuplicate) {
    // Keys compare as bytes, so Z comes before a, and the two-byte é comes after z. A key written
    // as an escape sorts by its decoded form, and white space outside strings is dropped.
    const Case cases[] = {
        {R"({"b":1,"a":2,"Z":3})", R"({"Z":3,"a":2,"b":1})"},
        {"{\"\xC3\xA9\":1,\"z\":2}", "{\"z\":2,\"\xC3\xA9\":1}"},
        {R"({"a":1,"a":{"x":[]},"a":2})", R"({"a":2})"},
        {R"({"\u0062":1,"a":2})", R"({"a":2,"b":1})"},
        {" \t\r\n[ 1 , { } , [ ] , true , false , null ]\n ", "[1,{},[],true,false,null]"},
        {R"({"":""})", R"({"":""})"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite(c.input), c.compact) << c.input;
}

// The places of the members flagged as repeated, depth first.
void collect_repeated(JsonValue v, const std::string& place, std::vector<std::string>& out) {
    if (auto members = v.if_object()) {
        for (const JsonMember& m : *members) {
            if (m.repeated) out.push_back(place + "." + std::string(m.key));
            collect_repeated(m.value, place + "." + std::string(m.key), out);
        }
    } else if (auto items = v.if_array()) {
        std::size_t i = 0;
        for (JsonValue item : *items) collect_repeated(item, place + "[" + std::to_string(i++) + "]", out);
    }
}

TEST(JsonReader, FlagsTheMembersWhoseKeyRepeats) {
    // The inner repeat of "a" goes with the value that the later "a" replaces.
    auto v = read_json(R"({"a": {"x": 1, "x": 2}, "b": [{"y": 1, "y": 2, "y": 3}], "a": {"z": 4}, "c": 5})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_compact(v->root()), R"({"a":{"z":4},"b":[{"y":3}],"c":5})");
    std::vector<std::string> repeated;
    collect_repeated(v->root(), "", repeated);
    EXPECT_EQ(repeated, (std::vector<std::string>{".a", ".b[0].y"}));

    auto once = read_json(R"({"a": 1, "b": {"a": 2}})");
    ASSERT_TRUE(once.has_value());
    repeated.clear();
    collect_repeated(once->root(), "", repeated);
    EXPECT_TRUE(repeated.empty());
}

TEST(JsonObject, FindsEveryMemberOfALargeObjectInAnyInputOrder) {
    std::vector<std::string> keys;
    // 3001 is prime and 7919 is not a multiple of it, so i*7919 % 3001 gives 3000 distinct values
    // below 3001, k5 among them. The extra k5 is therefore its only duplicate. The shuffle stops
    // short of it, so it stays last and its value is the index 3000.
    for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string(i * 7919 % 3001));
    keys.push_back("k5");  // repeated, so its last value wins
    std::shuffle(keys.begin(), keys.end() - 1, std::mt19937(3));
    std::map<std::string, int> expected;
    std::string text = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
        expected[keys[i]] = static_cast<int>(i);
    }
    text += "}";
    auto v = read_json(text);
    ASSERT_TRUE(v.has_value());
    auto members = v->root().if_object();
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), expected.size());
    // std::map iterates keys in byte order. Walking it alongside members checks the sort, each
    // value, the repeated flag and lookup by find.
    auto it = expected.begin();
    for (const JsonMember& m : *members) {
        EXPECT_EQ(m.key, it->first);
        EXPECT_EQ(*m.value.if_number(), std::to_string(it->second));
        EXPECT_EQ(m.repeated, m.key == "k5") << m.key;
        auto found = members->find(it->first);
        ASSERT_TRUE(found.has_value()) << it->first;
        EXPECT_EQ(*found->if_number(), std::to_string(it->second));
        ++it;
    }
    // None of these can be a key, since every key is k followed by a number below 3001.
    for (std::string_view absent : {"", "k", "k3001", "k99999", "l0", "j"}) EXPECT_FALSE(members->find(absent)) << absent;
}

TEST(JsonArray, CountsItemsAndStepsOverNestedOnes) {
    // size counts only the six top-level items, and iteration steps over each nested container as
    // a whole.
    auto v = read_json(R"([[1,[2,3]],{"a":[4],"b":{}},[],{},"s",5])");
    ASSERT_TRUE(v.has_value());
    auto items = v->root().if_array();
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(items->size(), 6u);
    std::vector<std::string> written;
    for (JsonValue item : *items) written.push_back(to_compact(item));
    EXPECT_EQ(written, (std::vector<std::string>{"[1,[2,3]]", R"({"a":[4],"b":{}})", "[]", "{}", R"("s")", "5"}));
    EXPECT_TRUE((*items->begin()).if_array()->size() == 2);
}

TEST(JsonReader, RefusesMalformedText) {
    // JSON white space is only space, tab, CR and LF. Lone or reversed surrogates, raw controls
    // inside strings and trailing text all fail. The NUL cases carry explicit lengths because a C
    // string would end at the NUL.
    const std::string_view cases[] = {
        "", " ", "[1,]", R"({"a":1,})", "01", "1.", ".5", "-", "+1", "1e", "1e+", "[1] x", "{} {}", "[1 2]",
        "{1:2}", R"({"a" 1})", "tru", "nul", "NaN", "Infinity", "[", R"("abc)",
        // escapes and surrogates
        R"("\x")", R"("\U0041")", R"("\u12")", R"("\u12G4")", R"("\ud800")", R"("\udc00")",
        R"("\ud800\u0041")", R"("\ud800x")", R"("\ud800\n")", R"("\ude00\ud83d")",
        // raw control characters inside strings
        "\"a\x01\"", "\"a\tb\"", "\"a\nb\"", std::string_view("\"\0\"", 3), "\"\x1F\"",
        // white space that JSON does not know
        "\f1", "1\v", "\xC2\xA0" "1", std::string_view("1\0", 2),
    };
    for (auto input : cases) EXPECT_FALSE(reads(input)) << "input: " << input;
}

TEST(JsonReader, ErrorNamesLineAndColumn) {
    auto v = read_json("[1,\n  2,\n  x]");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().line, 3u);
    EXPECT_EQ(v.error().column, 3u);
    EXPECT_EQ(v.error().describe(), v.error().message + " at line 3 column 3");
}

// Wraps 1 in depth arrays, or in depth objects of the form {"a": ...}, so depth 2 gives [[1]] or
// {"a":{"a":1}}.
std::string nested(std::size_t depth, bool objects) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += objects ? R"({"a":)" : "[";
    s += "1";
    for (std::size_t i = 0; i < depth; ++i) s += objects ? "}" : "]";
    return s;
}

TEST(JsonReader, NestingStopsAt127Levels) {
    for (bool objects : {false, true}) {
        // 127 levels read and rewrite unchanged, and one more level fails, for arrays and objects
        // alike.
        auto at_limit = nested(127, objects);
        EXPECT_EQ(rewrite(at_limit), at_limit);
        EXPECT_FALSE(reads(nested(128, objects)));
    }
    std::string mixed;
    // Each repetition opens an array and an object, so 64 of them reach 128 levels. The depth
    // check fails at the last opener, before any closer is read.
    for (int i = 0; i < 64; ++i) mixed += R"([{"k":)";
    EXPECT_FALSE(reads(mixed + "1" + std::string(64, '}') + "]"));  // 128 deep, fails first
}

TEST(JsonReader, HostileInputFailsWithoutExhaustingTheStack) {
    // 100,000 levels must fail at the depth limit instead of descending that far. The last case is
    // 100,000 lone high surrogates in one string.
    EXPECT_FALSE(reads(std::string(100'000, '[')));
    EXPECT_FALSE(reads(nested(100'000, false)));
    EXPECT_FALSE(reads(nested(100'000, true)));

    std::string escapes;
    for (int i = 0; i < 100'000; ++i) escapes += R"(\ud800)";
    EXPECT_FALSE(reads("\"" + escapes + "\""));
}

TEST(JsonReader, LargeStringsAndNumbers) {
    // The trailing \n escape decodes to one byte, so the 10,000,000 x's give a string one byte
    // longer.
    std::string big(10'000'000, 'x');
    const std::string escaped = "\"" + big + R"(\n")";
    auto v = read_json(escaped);
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->root().if_string());
    EXPECT_EQ(v->root().if_string()->size(), big.size() + 1);

    // Texts of a megabyte and more, as slices of the input and as decoded or rewritten copies.
    const std::string plain = R"({")" + big + R"(":[")" + big + R"(",1]})";
    auto members = read_json(plain);
    ASSERT_TRUE(members.has_value());
    // The 10 MB key is found, and the first item of its array equals the 10 MB string.
    auto value = members->root().find(big);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*(*value->if_array()->begin()).if_string(), big);

    std::string digits(1'000'000, '7');
    // A million-digit mantissa and exponent come back with only the exponent letter lowered, and
    // e5 gains its plus sign.
    EXPECT_EQ(rewrite(digits + "E-" + digits), digits + "e-" + digits);
    EXPECT_EQ(rewrite("[" + digits + "," + digits + "e5]"), "[" + digits + "," + digits + "e+5]");
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControls) {
    std::string s;
    for (int c = 0; c < 0x20; ++c) s.push_back(static_cast<char>(c));
    s += "\"\\/\x7F\xC3\xA9";
    std::string out;
    append_json_string(out, s);
    // json.dumps(s, ensure_ascii=False) in Python gives the same bytes.
    EXPECT_EQ(out,
              R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
              R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
              "\\\"\\\\/\x7F\xC3\xA9\"");
}

TEST(JsonBuilder, BuildsTreesWithSortedMembersAsTheBridgeDoes) {
    // Members are ordered by key whatever the order of the calls, and the second b replaces the
    // first and is flagged repeated. NaN and both infinities are written as null, and 1e16 is
    // written in exponent form.
    JsonBuilder out;
    out.begin_object();
    out.key("b");
    out.number("-5");
    out.key("a");
    out.begin_array();
    out.boolean(true);
    out.null();
    out.floating(0.5);
    out.string("q\"");
    out.floating(std::nan(""));
    out.floating(-std::numeric_limits<double>::infinity());
    out.floating(1e16);
    out.end_array();
    out.key("b");
    out.number("18446744073709551616");
    out.key("");
    out.begin_object();
    out.end_object();
    out.end_object();
    JsonDocument document = out.finish();
    const JsonValue root = document.root();
    // Handles stay valid when their document moves.
    JsonDocument moved = std::move(document);
    EXPECT_EQ(to_compact(root), R"({"":{},"a":[true,null,0.5,"q\"",null,null,1e16],"b":18446744073709551616})");
    EXPECT_TRUE(root.if_object()->member("b")->repeated);
    EXPECT_FALSE(root.if_object()->member("a")->repeated);
    EXPECT_TRUE(JsonDocument().root().is_null());
}

// A root container is only stored once something goes in it; an empty one is a shared document.
TEST(JsonBuilder, RootContainersEmptyOrFilledLater) {
    for (Case c : std::initializer_list<Case>{{"{}", "{}"},
                                              {"[]", "[]"},
                                              {"[[]]", "[[]]"},
                                              {"[{}, 1]", "[{},1]"},
                                              {R"({"b": {}, "a": []})", R"({"a":[],"b":{}})"},
                                              {"[[[]],[]]", "[[[]],[]]"}})
        EXPECT_EQ(rewrite(c.input), c.compact) << c.input;

    std::vector<JsonDocument> documents;
    // Each round builds an empty root, in the order object, array, object. After the erase, index
    // 0 is the array and index 1 is the second object.
    for (bool is_object : {true, false, true}) {
        JsonBuilder out;
        if (is_object) out.begin_object(), out.end_object();
        else out.begin_array(), out.end_array();
        documents.push_back(out.finish());
    }
    documents.erase(documents.begin());  // the others stay readable
    EXPECT_TRUE(documents[0].root().if_array()->empty());
    EXPECT_TRUE(documents[1].root().if_object()->empty());
    EXPECT_FALSE(documents[1].root().find("a"));
    EXPECT_EQ(documents[0].root().if_array()->begin(), documents[0].root().if_array()->end());
}

// A document holds fewer than 2^31 values, keys and containers included; a builder with a lower
// maximum shows the boundary: the value that would pass it is refused, whatever its kind.
TEST(JsonBuilder, RefusesEveryKindOfValueBeyondItsMaximum) {
    const std::function<void(JsonBuilder&)> kinds[] = {
        [](JsonBuilder& b) { b.null(); },
        [](JsonBuilder& b) { b.boolean(false); },
        [](JsonBuilder& b) { b.number("7"); },
        [](JsonBuilder& b) { b.floating(0.5); },
        [](JsonBuilder& b) { b.string("s"); },
        [](JsonBuilder& b) { b.begin_array(); },
        [](JsonBuilder& b) { b.begin_object(); },
    };
    // A maximum of 4 counts the outer array, the inner array, the null and x, so this builds. In
    // the loop the same four values leave no room, and any fifth value throws.
    JsonBuilder at_limit({}, false, 4);
    at_limit.begin_array();
    at_limit.begin_array();
    at_limit.null();
    at_limit.end_array();
    at_limit.string("x");
    at_limit.end_array();
    EXPECT_EQ(to_compact(at_limit.finish().root()), R"([[null],"x"])");

    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        JsonBuilder full({}, false, 4);
        full.begin_array();
        full.begin_array();
        full.null();
        full.end_array();
        full.string("x");
        EXPECT_THROW(kinds[i](full), std::length_error) << i;
    }
    // With a maximum of 3, the object, the key a and the null fill the builder, so the key b is
    // refused: keys count as values.
    JsonBuilder object({}, false, 3);
    object.begin_object();
    object.key("a");
    object.null();
    EXPECT_THROW(object.key("b"), std::length_error);
}

TEST(JsonValue, AccessorsAnswerOnlyForTheirKind) {
    // Each if_ accessor yields a value only for its own kind, and find on a non-object or a
    // missing key yields nothing. The number 1 and the string "1" stay apart.
    auto v = read_json(R"({"n":1,"s":"1","o":{},"t":true,"f":false,"z":null})");
    ASSERT_TRUE(v.has_value());
    const JsonValue root = v->root();
    EXPECT_EQ(*root.find("n")->if_number(), "1");
    EXPECT_FALSE(root.find("n")->if_string());
    EXPECT_EQ(*root.find("s")->if_string(), "1");
    EXPECT_FALSE(root.find("s")->if_number());
    EXPECT_FALSE(root.find("missing"));
    EXPECT_FALSE(root.find("o")->find("n"));
    EXPECT_FALSE(root.find("n")->find("n"));
    EXPECT_EQ(root.find("t")->if_boolean(), true);
    EXPECT_EQ(root.find("f")->if_boolean(), false);
    EXPECT_FALSE(root.find("z")->if_boolean());
    EXPECT_TRUE(root.find("z")->is_null());
    EXPECT_FALSE(root.find("o")->if_array());
    EXPECT_FALSE(root.if_array());
    EXPECT_TRUE(root.find("o")->if_object()->empty());
    EXPECT_EQ(root.if_object()->size(), 6u);
}

TEST(NumberText, FloatTextIsShortestWithFixedOrExponentLayout) {
    struct FloatCase {
        double value;
        std::string_view text;
    };
    // The fixed layout runs from 1e-5 up to just below 1e16 and always shows a fraction, as in
    // 1.0. Outside that range the exponent form drops a zero fraction and the plus sign, as in
    // 1e16 and 1e-6.
    const FloatCase cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {123.0, "123.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.2345678901234568e20, "1.2345678901234568e20"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(NumberText, FloatTextReadsBackToTheSameDouble) {
    // Random 64-bit patterns cover every exponent, and non-finite ones are skipped. Each text must
    // read back to the same double and contain a . or e, so it never reads as an integer.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20'000; ++i) {
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        auto text = float_text(v);
        EXPECT_EQ(nearest_double(text), v) << text;
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
}

TEST(NumberText, IntegerTextCoversThe128BitRange) {
    // These use the unsigned and signed 128-bit overloads. All ones is the unsigned maximum, and
    // 1<<127 cast to signed is the signed minimum.
    EXPECT_EQ(integer_text(static_cast<unsigned __int128>(1) << 100), "1267650600228229401496703205376");
    EXPECT_EQ(integer_text(~static_cast<unsigned __int128>(0)), "340282366920938463463374607431768211455");
    EXPECT_EQ(integer_text(static_cast<__int128>(static_cast<unsigned __int128>(1) << 127)),
              "-170141183460469231731687303715884105728");
    EXPECT_EQ(integer_text(static_cast<__int128>(0)), "0");
    EXPECT_EQ(integer_text(static_cast<__int128>(-7)), "-7");
}

TEST(NumberText, IntegerTextValue) {
    // The text must be an optional sign and digits within int64, so +42 and -0 pass. One past
    // either end, a fraction, an exponent or a trailing space gives nullopt.
    EXPECT_EQ(integer_text_value("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(integer_text_value("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(integer_text_value("+42"), 42);
    EXPECT_EQ(integer_text_value("-0"), 0);
    for (std::string_view bad : {"9223372036854775808", "-9223372036854775809", "3.0", "1e2", "", "-", "+-1", "1 "})
        EXPECT_EQ(integer_text_value(bad), std::nullopt) << bad;
}

TEST(NumberText, NearestDoubleSaturatesBeyondTheDoubleRange) {
    // Past the double range the result saturates to a signed infinity or zero, even for exponents
    // beyond 64 bits. 1 followed by 400 zeros times 1e-390 is 1e10, so the exponent scales a huge
    // mantissa before any saturation. Above 2^53 doubles are 2 apart, so 9007199254740992.5 falls
    // to the nearer one, 9007199254740992.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(nearest_double("1e+400"), inf);
    EXPECT_EQ(nearest_double("-1e400"), -inf);
    EXPECT_EQ(nearest_double("1" + std::string(400, '0') + ".5e-80"), inf);
    EXPECT_EQ(nearest_double("1e+99999999999999999999999"), inf);
    EXPECT_EQ(nearest_double("1e-400"), 0.0);
    EXPECT_TRUE(std::signbit(nearest_double("-1e-400")));
    EXPECT_EQ(nearest_double("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(nearest_double("1e-99999999999999999999999"), 0.0);
    EXPECT_EQ(nearest_double("1" + std::string(400, '0') + "e-390"), 1e10);
    EXPECT_EQ(nearest_double("9007199254740992.5"), 9007199254740992.0);
    EXPECT_EQ(nearest_double("1e+2"), 100.0);
}

}  // namespace
}  // namespace zelvor::json
