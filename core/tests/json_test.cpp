#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "json/number_text.h"

namespace zelvor::json {
namespace {

std::string rewrite(std::string_view input) {
    auto v = read_json(input);
    if (!v) return "<error: " + v.error().describe() + ">";
    return to_compact(*v);
}

struct Case {
    std::string_view input;
    std::string_view compact;
};

TEST(JsonReader, NumbersKeepTheirTextWithTwoRewrites) {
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

TEST(JsonReader, ListsTheMembersWhoseKeyRepeats) {
    std::vector<const JsonValue*> repeated;
    // The inner repeat of "a" goes with the value that the later "a" replaces.
    auto v = read_json(R"({"a": {"x": 1, "x": 2}, "b": [{"y": 1, "y": 2, "y": 3}], "a": {"z": 4}, "c": 5})", repeated);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_compact(*v), R"({"a":{"z":4},"b":[{"y":3}],"c":5})");
    const JsonValue* y = (*v->find("b")->if_array())[0].find("y");
    EXPECT_EQ(repeated, (std::vector<const JsonValue*>{y, y, v->find("a")}));

    ASSERT_TRUE(read_json(R"({"a": 1, "b": {"a": 2}})", repeated).has_value());
    EXPECT_TRUE(repeated.empty());
}

TEST(JsonReader, RefusesMalformedText) {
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
    for (auto input : cases) EXPECT_FALSE(read_json(input).has_value()) << "input: " << input;
}

TEST(JsonReader, ErrorNamesLineAndColumn) {
    auto v = read_json("[1,\n  2,\n  x]");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().line, 3u);
    EXPECT_EQ(v.error().column, 3u);
    EXPECT_EQ(v.error().describe(), v.error().message + " at line 3 column 3");
}

std::string nested(std::size_t depth, bool objects) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += objects ? R"({"a":)" : "[";
    s += "1";
    for (std::size_t i = 0; i < depth; ++i) s += objects ? "}" : "]";
    return s;
}

TEST(JsonReader, NestingStopsAt127Levels) {
    for (bool objects : {false, true}) {
        auto at_limit = nested(127, objects);
        EXPECT_EQ(rewrite(at_limit), at_limit);
        EXPECT_FALSE(read_json(nested(128, objects)).has_value());
    }
    std::string mixed;
    for (int i = 0; i < 64; ++i) mixed += R"([{"k":)";
    EXPECT_FALSE(read_json(mixed + "1" + std::string(64, '}') + "]").has_value());  // 128 deep, fails first
}

TEST(JsonReader, HostileInputFailsWithoutExhaustingTheStack) {
    EXPECT_FALSE(read_json(std::string(100'000, '[')).has_value());
    EXPECT_FALSE(read_json(nested(100'000, false)).has_value());
    EXPECT_FALSE(read_json(nested(100'000, true)).has_value());

    std::string escapes;
    for (int i = 0; i < 100'000; ++i) escapes += R"(\ud800)";
    EXPECT_FALSE(read_json("\"" + escapes + "\"").has_value());
}

TEST(JsonReader, LargeStringsAndNumbers) {
    std::string big(10'000'000, 'x');
    auto v = read_json("\"" + big + R"(\n")");
    ASSERT_TRUE(v.has_value());
    ASSERT_NE(v->if_string(), nullptr);
    EXPECT_EQ(v->if_string()->size(), big.size() + 1);

    std::string digits(1'000'000, '7');
    EXPECT_EQ(rewrite(digits + "E-" + digits), digits + "e-" + digits);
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

TEST(JsonWriter, WritesBuiltTreesWithSortedMembers) {
    JsonValue::Object members;
    members.insert_or_assign("b", JsonValue::integer(-5));
    members.insert_or_assign("a", JsonValue::array({JsonValue::boolean(true), JsonValue::null(),
                                                    JsonValue::floating(0.5), JsonValue::string("q\"")}));
    members.insert_or_assign("b", JsonValue::number("18446744073709551616"));
    EXPECT_EQ(to_compact(JsonValue::object(std::move(members))),
              R"({"a":[true,null,0.5,"q\""],"b":18446744073709551616})");
}

TEST(JsonValue, AccessorsAnswerOnlyForTheirKind) {
    auto v = read_json(R"({"n":1,"s":"1","o":{}})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v->find("n")->if_number(), "1");
    EXPECT_EQ(v->find("n")->if_string(), nullptr);
    EXPECT_EQ(*v->find("s")->if_string(), "1");
    EXPECT_EQ(v->find("s")->if_number(), nullptr);
    EXPECT_EQ(v->find("missing"), nullptr);
    EXPECT_EQ(v->find("o")->find("n"), nullptr);
    EXPECT_EQ(v->find("n")->find("n"), nullptr);
    EXPECT_EQ(JsonValue::integer(1), *v->find("n"));
    EXPECT_NE(JsonValue::string("1"), *v->find("n"));
}

TEST(NumberText, FloatTextIsShortestWithFixedOrExponentLayout) {
    struct FloatCase {
        double value;
        std::string_view text;
    };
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

    EXPECT_TRUE(JsonValue::floating(std::nan("")).is_null());
    EXPECT_TRUE(JsonValue::floating(-std::numeric_limits<double>::infinity()).is_null());
}

TEST(NumberText, FloatTextReadsBackToTheSameDouble) {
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
    EXPECT_EQ(integer_text(static_cast<unsigned __int128>(1) << 100), "1267650600228229401496703205376");
    EXPECT_EQ(integer_text(~static_cast<unsigned __int128>(0)), "340282366920938463463374607431768211455");
    EXPECT_EQ(integer_text(static_cast<__int128>(static_cast<unsigned __int128>(1) << 127)),
              "-170141183460469231731687303715884105728");
    EXPECT_EQ(integer_text(static_cast<__int128>(0)), "0");
    EXPECT_EQ(integer_text(static_cast<__int128>(-7)), "-7");
}

TEST(NumberText, IntegerTextValue) {
    EXPECT_EQ(integer_text_value("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(integer_text_value("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(integer_text_value("+42"), 42);
    EXPECT_EQ(integer_text_value("-0"), 0);
    for (std::string_view bad : {"9223372036854775808", "-9223372036854775809", "3.0", "1e2", "", "-", "+-1", "1 "})
        EXPECT_EQ(integer_text_value(bad), std::nullopt) << bad;
}

TEST(NumberText, NearestDoubleSaturatesBeyondTheDoubleRange) {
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
