/*
 * Checks how an action text becomes the canonical text that is hashed, and the two SHA-256 digests
 * built on it. The cases show that only a JSON object with an id member such as session_id or
 * task_id, together with args, is rewritten into tool_name and args with sorted keys in compact
 * JSON. Anything else is only trimmed of Unicode white space at both ends, including arrays,
 * trailing text, keys in another case, a lone surrogate escape or nesting that is too deep. The
 * claim digest covers a compact JSON array of four trimmed strings, with the action in its
 * canonical form.
 */
#include <gtest/gtest.h>

#include <string>

#include "chain_encrypted_toolcall/action_hash.h"

namespace zelvor::chain_encrypted_toolcall {
namespace {

struct Case {
    std::string input;
    std::string canonical;
};

// Builds an event whose args are depth nested empty arrays, for example depth 2 gives
// {"task_id":1,"args":[[]]}; the object adds one more level, so depth 126 is rewritten below while
// 127 is kept as plain text.
std::string nested_args(int depth) {
    return R"({"task_id":1,"args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(CanonicalAction, PlainActionsAreTrimmedOnly) {
    const Case cases[] = {
        {"", ""},
        {" \t\n\r ", ""},
        {"  ls -la\n", "ls -la"},
        {"\xE3\x80\x80" "cat  a.txt\xC2\xA0\xE2\x80\xA8", "cat  a.txt"},  // U+3000, U+00A0, U+2028
        {R"({"args":{"x":1}})", R"({"args":{"x":1}})"},
        {R"({"session_id":"s"})", R"({"session_id":"s"})"},
        {R"( { "args" : 1 } )", R"({ "args" : 1 })"},
        {R"({"Session_id":1,"args":1})", R"({"Session_id":1,"args":1})"},
        {R"({"task_id":1,"Args":1})", R"({"task_id":1,"Args":1})"},
        {R"({"args":{"session_id":1}})", R"({"args":{"session_id":1}})"},
        {R"({"task_id":1,"args":1} {"x":2})", R"({"task_id":1,"args":1} {"x":2})"},
        {R"({"task_id":1,"args":"\ud800"})", R"({"task_id":1,"args":"\ud800"})"},
        {R"([{"task_id":1,"args":1}])", R"([{"task_id":1,"args":1}])"},
        {R"( "text" )", R"("text")"},
        {" 5 ", "5"},
        {nested_args(127), nested_args(127)},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_action_for_hash(c.input), c.canonical) << c.input;
}

TEST(CanonicalAction, StructuredEventsKeepToolNameAndArgs) {
    // Other members are dropped and a missing tool_name becomes null. The last of repeated keys
    // wins. Exponents lose their capital and gain a sign (1E2 to 1e+2) and -0 becomes 0, while
    // other digits stay as written, even past 64 bits. Strings keep only the escapes JSON
    // requires, in lower-case hex.
    const Case cases[] = {
        {R"({"session_id":"s1","tool_name":"Bash","args":{"command":"ls","a":1}})",
         R"({"tool_name":"Bash","args":{"a":1,"command":"ls"}})"},
        {"\n  {\"turn_id\": null, \"args\": null}\t", R"({"tool_name":null,"args":null})"},
        {R"({"tool_call_id":"t","tool_name":7,"args":[],"extra":true})", R"({"tool_name":7,"args":[]})"},
        {R"({"api_request_id":0,"tool_name":{"b":1,"a":[1, 2]},"args":{}})",
         R"({"tool_name":{"a":[1,2],"b":1},"args":{}})"},
        {R"({"task_id":1,"args":{"b":1,"a":2,"Z":3}})", R"({"tool_name":null,"args":{"Z":3,"a":2,"b":1}})"},
        {R"({"task_id":1,"args":1,"args":2})", R"({"tool_name":null,"args":2})"},
        {R"({"task_id":1,"args":[1.50,1E+2,1E2,1e-7,-0,-0.0,18446744073709551616,-9223372036854775809]})",
         R"({"tool_name":null,"args":[1.50,1e+2,1e+2,1e-7,0,-0.0,18446744073709551616,-9223372036854775809]})"},
        {R"({"task_id":1,"args":["\u00e9","\/","\u001F","\u007f","\t","\u0009"]})",
         "{\"tool_name\":null,\"args\":[\"\xC3\xA9\",\"/\",\"\\u001f\",\"\x7F\",\"\\t\",\"\\t\"]}"},
        {nested_args(126), R"({"tool_name":null,"args":)" + std::string(126, '[') + std::string(126, ']') + "}"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_action_for_hash(c.input), c.canonical) << c.input;
}

// Expected digests are SHA-256 of the shown texts, computed with Python's hashlib.
TEST(ActionHash, DigestsTheCanonicalText) {
    // sha256("")
    const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // Empty and all-white-space actions share the digest of the empty text.
    EXPECT_EQ(compute_action_hash(""), empty);
    EXPECT_EQ(compute_action_hash(" \n\t "), empty);
    // sha256('{"tool_name":"Bash","args":{"a":1,"command":"ls"}}')
    EXPECT_EQ(compute_action_hash(R"({"session_id":"s1","tool_name":"Bash","args":{"command":"ls","a":1}})"),
              "6e172896c1eb4ffad5d4ac8fd947f7d950662c85789d049b8b42702caa8133e4");
}

TEST(ClaimHash, DigestsTheArrayOfFourStrings) {
    // sha256('["Bash","ls","","{}"]'), 21 bytes
    EXPECT_EQ(compute_claim_hash("Bash", "ls", "", "{}"),
              "46980298e4cc80b97824629d92eaa59d17fe4a0bef4b8ec2a32b6feace82d9d7");
    // sha256('["Bash","{\"tool_name\":null,\"args\":{\"cmd\":\"ls\"}}","c","{}"]'): the tool name inside
    // the canonical text comes from the action, not from the tool_name argument.
    EXPECT_EQ(compute_claim_hash("Bash", R"({"task_id":1,"args":{"cmd":"ls"}})", "c", "{}"),
              "20164fbf46496bf16dbb95cf29e1084acd4f7df3147c6f837bb0d758dde9e9a9");
    // sha256 of json.dumps(["Bash", "ls -la", 'line1\nline2\t"q"\\ \x01 é/\x7f', '{"a": 1}'],
    // ensure_ascii=False, separators=(",", ":"))
    EXPECT_EQ(compute_claim_hash(" Bash\xE3\x80\x80", "\xC2\xA0ls -la\n", "line1\nline2\t\"q\"\\ \x01 \xC3\xA9/\x7F",
                                 " {\"a\": 1}\r\n"),
              "04d80450f3641ee8829f08646eea1802624231a6912e59e46de586d88d23f10e");
}

// Each of the four arguments is trimmed at both ends, including U+2003, but inner text is kept, so
// "{ }" differs from "{}". An event, its canonical form, and the same event with reordered members
// and another id member all give one digest.
TEST(ClaimHash, IgnoresEndWhiteSpaceAndTheEventsOtherMembers) {
    const std::string base = compute_claim_hash("t", "a", "c", "{}");
    EXPECT_EQ(compute_claim_hash("\tt ", " a\n", "\u2003c", "{}  "), base);
    EXPECT_NE(compute_claim_hash("t", "a", "c ", "{ }"), base);

    const std::string event = R"({"task_id":"x","tool_name":"Bash","args":{"cmd":"ls"}})";
    EXPECT_EQ(compute_claim_hash("Bash", event, "", ""),
              compute_claim_hash("Bash", normalize_action_for_hash(event), "", ""));
    EXPECT_EQ(compute_claim_hash("Bash", event, "", ""),
              compute_claim_hash("Bash", R"({"args":{"cmd":"ls"},"tool_name":"Bash","turn_id":9})", "", ""));
}

}  // namespace
}  // namespace zelvor::chain_encrypted_toolcall
