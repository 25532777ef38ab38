#include "redaction/redaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using zelvor::ErrorKind;
using zelvor::redaction::build_patterns;
using zelvor::redaction::contains_secret;
using zelvor::redaction::patterns;
using zelvor::redaction::RawPattern;
using zelvor::redaction::redact_secrets;
using zelvor::redaction::SecretMatch;

namespace {

struct Hidden {
    const char* kind;
    const char* text;  // the hidden text (ASCII, so its length in UTF-16 units is its size)
};

struct Case {
    const char* input;
    const char* redacted;
    std::vector<Hidden> found;
};

void check(const Case& c) {
    SCOPED_TRACE(c.input);
    auto r = redact_secrets(c.input);
    EXPECT_EQ(r.redacted, c.redacted);
    std::vector<SecretMatch> expected;
    for (const Hidden& h : c.found) expected.push_back({h.kind, std::string(h.text).size()});
    EXPECT_EQ(r.found, expected);
    EXPECT_EQ(contains_secret(c.input), !r.found.empty());
}

}  // namespace

TEST(Redaction, TableCompilesInOrder) {
    const char* kinds[] = {"anthropic",      "openai_project", "openai",         "github",       "google",
                           "google_oauth",   "aws_access_key", "stripe",         "slack",        "slack_webhook",
                           "sendgrid",       "twilio_sid",     "mailgun",        "npm_token",    "jwt",
                           "private_key_pem", "aws_secret_key", "generic_token", "base64",       "context_secret",
                           "bearer"};
    const auto& table = patterns();
    ASSERT_EQ(table.size(), std::size(kinds));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].kind, kinds[i]);
        EXPECT_EQ(table[i].group_only, i >= 19) << kinds[i];
    }
    EXPECT_EQ(&patterns(), &table);
}

TEST(Redaction, OneSamplePerKind) {
    const Case cases[] = {
        {"ANTHROPIC_API_KEY=sk-ant-api03-x7Kd9Qm2Lp4Rt8Vw1Yz3Bn6Hj0Fg5Sa_Ce-Ui",
         "ANTHROPIC_API_KEY=[REDACTED:anthropic]",
         {{"anthropic", "sk-ant-api03-x7Kd9Qm2Lp4Rt8Vw1Yz3Bn6Hj0Fg5Sa_Ce-Ui"}}},
        {"export OPENAI_API_KEY=sk-proj-Ab12Cd34Ef56Gh78_Ij90-Kl12Mn34Op56",
         "export OPENAI_API_KEY=[REDACTED:openai_project]",
         {{"openai_project", "sk-proj-Ab12Cd34Ef56Gh78_Ij90-Kl12Mn34Op56"}}},
        {R"(client = OpenAI(api_key="sk-4fJ9kL2mN8pQ1rS6tU3vW7xY0zA5bC2dE9fG4hJ7kL1mN3pQ"))",
         R"(client = OpenAI(api_key="[REDACTED:openai]"))",
         {{"openai", "sk-4fJ9kL2mN8pQ1rS6tU3vW7xY0zA5bC2dE9fG4hJ7kL1mN3pQ"}}},
        {"git clone https://ghp_R8mK2pL9qW4xZ7vN3bJ6hT1yF5cD0sA8gE2u@github.com/acme/app.git",
         "git clone https://[REDACTED:github]@github.com/acme/app.git",
         {{"github", "ghp_R8mK2pL9qW4xZ7vN3bJ6hT1yF5cD0sA8gE2u"}}},
        {"fine-grained: github_pat_11AZQ3XYA0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789abcdEFGHijklMNOPqrstUVWX",
         "fine-grained: [REDACTED:github]",
         {{"github", "github_pat_11AZQ3XYA0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789abcdEFGHijklMNOPqrstUVWX"}}},
        {"maps?key=AIzaSyB3x9K_mQ2LpR7vT4wN8cZ1jH6fD0gE5sA&callback=init",
         "maps?key=[REDACTED:google]&callback=init",
         {{"google", "AIzaSyB3x9K_mQ2LpR7vT4wN8cZ1jH6fD0gE5sA"}}},
        {"header was ya29.a0AfH6SMBx7Kq2Lm9Np4Rt8Vw1Yz3Bc6Df0Gh5Jk for the call",
         "header was [REDACTED:google_oauth] for the call",
         {{"google_oauth", "ya29.a0AfH6SMBx7Kq2Lm9Np4Rt8Vw1Yz3Bc6Df0Gh5Jk"}}},
        {"aws configure set aws_access_key_id AKIAIOSFODNN7EXAMPLE",
         "aws configure set aws_access_key_id [REDACTED:aws_access_key]",
         {{"aws_access_key", "AKIAIOSFODNN7EXAMPLE"}}},
        {R"(stripe.api_key = "rk_test_51HxQe2LkPqRs7TuVwXyZaBcD")",
         R"(stripe.api_key = "[REDACTED:stripe]")",
         {{"stripe", "rk_test_51HxQe2LkPqRs7TuVwXyZaBcD"}}},
        {"SLACK_BOT=xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOpQrStUvWx",
         "SLACK_BOT=[REDACTED:slack]",
         {{"slack", "xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOpQrStUvWx"}}},
        {"POST https://hooks.slack.com/services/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 now",
         "POST [REDACTED:slack_webhook] now",
         {{"slack_webhook", "https://hooks.slack.com/services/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"}}},
        {"SENDGRID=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",
         "SENDGRID=[REDACTED:sendgrid]",
         {{"sendgrid", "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"}}},
        {"account AC3f9a2b7c1d8e4f6a0b5c9d2e7f1a3b4c, region us1",
         "account [REDACTED:twilio_sid], region us1",
         {{"twilio_sid", "AC3f9a2b7c1d8e4f6a0b5c9d2e7f1a3b4c"}}},
        {"mailgun key-0a1b2c3d4e5f60718293a4b5c6d7e8f9 rotated",
         "mailgun [REDACTED:mailgun] rotated",
         {{"mailgun", "key-0a1b2c3d4e5f60718293a4b5c6d7e8f9"}}},
        {"//registry.npmjs.org/:_authToken=npm_aBcD1234eFgH5678iJkL9012mNoP3456qRsT",
         "//registry.npmjs.org/:_authToken=[REDACTED:npm_token]",
         {{"npm_token", "npm_aBcD1234eFgH5678iJkL9012mNoP3456qRsT"}}},
        {"cookie: session=eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwia"
         "WF0IjoxNTE2MjM5MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c; path=/",
         "cookie: session=[REDACTED:jwt]; path=/",
         {{"jwt",
           "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5"
           "MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"}}},
        {"key file:\n-----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf9Cnzj4p4WGeKLs1Pt8Qu\n"
         "KUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ==\n-----END RSA PRIVATE KEY-----\nend",
         "key file:\n[REDACTED:private_key_pem]\nend",
         {{"private_key_pem",
           "-----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf9Cnzj4p4WGeKLs1Pt8Qu\n"
           "KUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ==\n-----END RSA PRIVATE KEY-----"}}},
        // The first alternative stops at "_access": the match starts at the second word.
        {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "aws_[REDACTED:aws_secret_key]",
         {{"aws_secret_key", "secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}}},
        {"session id 8f3a2c9d7e1b4f6a0c5d8e2b9a7f3c1d4e6b8a0f expired",
         "session id [REDACTED:generic_token] expired",
         {{"generic_token", "8f3a2c9d7e1b4f6a0c5d8e2b9a7f3c1d4e6b8a0f"}}},
        {"blob: dGhpcyBpcyBhIHNlY3JldA+c29tZSBrZXkgZGF0YQ/bW9yZQ== end",
         "blob: [REDACTED:base64] end",
         {{"base64", "dGhpcyBpcyBhIHNlY3JldA+c29tZSBrZXkgZGF0YQ/bW9yZQ=="}}},
        {"password=Hunter2Secret9", "password=[REDACTED:context_secret]", {{"context_secret", "Hunter2Secret9"}}},
        {R"(curl -H "Authorization: Bearer 8xLOxBtZp8.ZB-u0o_W7hdX9K" https://api.example.com)",
         R"(curl -H "Authorization: Bearer [REDACTED:bearer]" https://api.example.com)",
         {{"bearer", "8xLOxBtZp8.ZB-u0o_W7hdX9K"}}},
    };
    for (const Case& c : cases) check(c);
}

TEST(Redaction, EmptyAndCleanTexts) {
    auto empty = redact_secrets("");
    EXPECT_EQ(empty.redacted, "");
    EXPECT_TRUE(empty.found.empty());
    EXPECT_FALSE(contains_secret(""));

    for (const char* clean : {"nothing to see here", "id 123e4567-e89b-12d3-a456-426614174000 ok",
                              "sk-short", "token: 'abc'", "caf\u00e9 \U0001F600 line\nbreak"}) {
        check({clean, clean, {}});
    }
}

TEST(Redaction, OrderAndRules) {
    const Case cases[] = {
        // Row 15 takes the token first; the Bearer row then finds no value.
        {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZ2VudCJ9.c2lnbmF0dXJlX2J5dGVz",
         "Authorization: Bearer [REDACTED:jwt]",
         {{"jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZ2VudCJ9.c2lnbmF0dXJlX2J5dGVz"}}},
        // Key words in any case; 12 characters are enough, 11 are not.
        {"PassWord: 'abcdEFGH1234', pwd=abcdEFGH123",
         "PassWord: '[REDACTED:context_secret]', pwd=abcdEFGH123",
         {{"context_secret", "abcdEFGH1234"}}},
        // A letter, digit or underscore before the key word.
        {"xpassword=Hunter2Secret9 my_password=Hunter2Secret9 2token=Hunter2Secret9",
         "xpassword=Hunter2Secret9 my_password=Hunter2Secret9 2token=Hunter2Secret9",
         {}},
        // The first occurrence of the value's text inside the match is replaced, here before the group.
        {"pwd=pwd=pwd=pwd=", "[REDACTED:context_secret]pwd=", {{"context_secret", "pwd=pwd=pwd="}}},
        // An all-hexadecimal run is spared only when it ends the text ($ is the very end).
        {"8f3a2c9d7e1b4f6a0c5d8e2b9a7f3c1d4e6b8a0f", "8f3a2c9d7e1b4f6a0c5d8e2b9a7f3c1d4e6b8a0f", {}},
        {"8f3a2c9d7e1b4f6a0c5d8e2b9a7f3c1d4e6b8a0f\n",
         "[REDACTED:generic_token]\n",
         {{"generic_token", "8f3a2c9d7e1b4f6a0c5d8e2b9a7f3c1d4e6b8a0f"}}},
        // Three "=" after a Base64 run: nothing.
        {"x dGhpcyBpcyBhIHNlY3JldA+c29tZSBrZXkgZGF0YQ/bW9yZQ=== y",
         "x dGhpcyBpcyBhIHNlY3JldA+c29tZSBrZXkgZGF0YQ/bW9yZQ=== y",
         {}},
        // A long run between slashes is a generic token first, and the Base64 row no longer matches.
        {"x dGhpcyBpcy/BhIHNlY3JldA2c29tZSBrZXkgZGF0YQbW9yZQ1/abc+Zm9v/YmFy y",
         "x dGhpcyBpcy/[REDACTED:generic_token]/abc+Zm9v/YmFy y",
         {{"generic_token", "BhIHNlY3JldA2c29tZSBrZXkgZGF0YQbW9yZQ1"}}},
        // The lazy body stops at the first end line; the labels need not agree.
        {"-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----\nmiddle\n"
         "-----BEGIN ENCRYPTED PRIVATE KEY-----\nBBB\n-----END RSA PRIVATE KEY-----\n",
         "[REDACTED:private_key_pem]\nmiddle\n[REDACTED:private_key_pem]\n",
         {{"private_key_pem", "-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----"},
          {"private_key_pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nBBB\n-----END RSA PRIVATE KEY-----"}}},
        // Found is ordered by row, then by position.
        {"b xoxp-1111111111-abcdef and sk-ant-api03-AAAAAAAAAAAAAAAAAAAA then xoxs-2222222222-ghijkl",
         "b [REDACTED:slack] and [REDACTED:anthropic] then [REDACTED:slack]",
         {{"anthropic", "sk-ant-api03-AAAAAAAAAAAAAAAAAAAA"},
          {"slack", "xoxp-1111111111-abcdef"},
          {"slack", "xoxs-2222222222-ghijkl"}}},
    };
    for (const Case& c : cases) check(c);
}

TEST(Redaction, LengthCountsUtf16Units) {
    // U+1F511 is two UTF-16 units and U+00E9 one, whatever their UTF-8 sizes.
    const std::string block =
        "-----BEGIN PRIVATE KEY-----\n\U0001F511 caf\u00e9\n-----END PRIVATE KEY-----";
    auto r = redact_secrets("k " + block);
    EXPECT_EQ(r.redacted, "k [REDACTED:private_key_pem]");
    ASSERT_EQ(r.found.size(), 1u);
    EXPECT_EQ(r.found[0].length, 27u + 1 + 2 + 5 + 1 + 25);
}

TEST(Redaction, EngineErrorEndsThePassWhereItHappened) {
    // From the start of a run of letters longer than the backtracking budget, the generic-token
    // row's look-ahead scans the whole run for a digit and backtracks over it: the search fails
    // after that pass has already found the leading token. The token's redaction is kept, the rest
    // of the text stays as it is, and the later rows still run.
    const std::string run(1'200'000, 'a');
    const std::string text = "8f3a2c9d7e1b4f6a0c5d8e2b9a7f3c1d4e6b8a0f " + run + " password=Hunter2Secret9";
    auto r = redact_secrets(text);
    EXPECT_EQ(r.redacted, "[REDACTED:generic_token] " + run + " password=[REDACTED:context_secret]");
    EXPECT_EQ(r.found, (std::vector<SecretMatch>{{"generic_token", 40}, {"context_secret", 14}}));
    EXPECT_TRUE(contains_secret(text));

    // contains_secret goes on past a failed search too.
    EXPECT_TRUE(contains_secret(run + " password=Hunter2Secret9"));
    EXPECT_FALSE(contains_secret(run));
}

TEST(Redaction, RepetitiveTextsEndWithinTheBudget) {
    // Every "a" starts a word whose generic-token look-ahead rescans the rest of the run for a digit:
    // each start alone is cheap, together they exhaust the pass's budget and the text stays as it is.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "a-";
    const auto start = std::chrono::steady_clock::now();
    auto r = redact_secrets(text);
    EXPECT_FALSE(contains_secret(text));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(r.redacted, text);
    EXPECT_TRUE(r.found.empty());
}

TEST(Redaction, LinearRowsStayLinearOnManyStarts) {
    // Tens of thousands of begin lines and no end line: a backtracking search of the lazy body would
    // rescan the rest of the text from every begin line.
    const std::string secret_line = "aws_secret = " + std::string(40, 'A');
    std::string blocks;
    for (int i = 0; i < 40000; ++i) blocks += "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n";
    const std::string text = secret_line + "\n" + blocks;

    const auto start = std::chrono::steady_clock::now();
    auto r = redact_secrets(text);
    EXPECT_TRUE(contains_secret(text));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(r.redacted, "[REDACTED:aws_secret_key]\n" + blocks);
    EXPECT_EQ(r.found, (std::vector<SecretMatch>{{"aws_secret_key", secret_line.size()}}));

    // One end line at the very end closes the first block, which then spans all the others.
    const std::string closed = blocks + "-----END RSA PRIVATE KEY-----";
    r = redact_secrets(secret_line + "\n" + closed);
    EXPECT_EQ(r.redacted, "[REDACTED:aws_secret_key]\n[REDACTED:private_key_pem]");
    EXPECT_EQ(r.found, (std::vector<SecretMatch>{{"private_key_pem", closed.size()},
                                                 {"aws_secret_key", secret_line.size()}}));
}

TEST(Redaction, BuildReportsTheFirstBrokenRow) {
    std::vector<RawPattern> rows = {
        {"fine", "abc", "g", false},
        {"broken", "(abc", "g", false},
        {"also_broken", "[", "g", false},
    };
    auto built = build_patterns(rows);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind(), ErrorKind::RedactionPattern);
    EXPECT_EQ(built.error().message(), "broken");
    EXPECT_TRUE(built.error().display().starts_with("redaction regex compile failed for kind broken: "));

    auto ok = build_patterns({{"ci", "ab", "gi", true}, {"cs", "ab", "G I", false}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*(*ok)[0].regex.is_match("xAB"));
    EXPECT_FALSE(*(*ok)[1].regex.is_match("xAB"));
    EXPECT_TRUE((*ok)[0].group_only);
}
