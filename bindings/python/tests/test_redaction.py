"""Secret redaction: redact_secrets, contains_secret and their result objects."""
import subprocess
import sys

import pytest

import zelvor_core as z
from conftest import assert_note

JWT = (
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhZ2VudC03IiwiaWF0IjoxNzAwMDAwMDAwfQ"
    ".Qm9ndXNTaWduYXR1cmVGb3JUZXN0aW5nT25seQ"
)
PEM = (
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "QyNTUxOQAAACBXkZ3b1r9Yf2m0Lq8T7c5dJp4sVx6nWgE1aHk2uF0yRw==\n"
    "-----END OPENSSH PRIVATE KEY-----"
)
AWS_SECRET = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"

# (text, redacted text, [(kind, hidden text)]): realistic samples, at least one of every kind.
SAMPLES = [
    (
        'ANTHROPIC_API_KEY="sk-ant-api03-Zx9Kq2Lm4Np6Rt8Vw0Yb1Cd3Ef5Gh7Jk9-Uv7Wx9_yZ1aB3"',
        'ANTHROPIC_API_KEY="[REDACTED:anthropic]"',
        [("anthropic", "sk-ant-api03-Zx9Kq2Lm4Np6Rt8Vw0Yb1Cd3Ef5Gh7Jk9-Uv7Wx9_yZ1aB3")],
    ),
    (
        "export OPENAI_API_KEY=sk-proj-Hq3V_n8Zt1Lk5Pw9-Ry2Mc6Xb0Js4Fd7Ga",
        "export OPENAI_API_KEY=[REDACTED:openai_project]",
        [("openai_project", "sk-proj-Hq3V_n8Zt1Lk5Pw9-Ry2Mc6Xb0Js4Fd7Ga")],
    ),
    (
        "client = OpenAI(api_key='sk-4fJ9kL2mN8pQ1rS6tU3vW7xY0zA5bC2dE9fG4hJ7kL1mN3pQ')",
        "client = OpenAI(api_key='[REDACTED:openai]')",
        [("openai", "sk-4fJ9kL2mN8pQ1rS6tU3vW7xY0zA5bC2dE9fG4hJ7kL1mN3pQ")],
    ),
    (
        "git remote set-url origin https://ghp_R8mK2pL9qW4xZ7vN3bJ6hT1yF5cD0sA8gE2u@github.com/acme/app.git",
        "git remote set-url origin https://[REDACTED:github]@github.com/acme/app.git",
        [("github", "ghp_R8mK2pL9qW4xZ7vN3bJ6hT1yF5cD0sA8gE2u")],
    ),
    (
        "GH_TOKEN: github_pat_11ABCDEFG0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789abcdEFGHijklMNOPqrst",
        "GH_TOKEN: [REDACTED:github]",
        [("github", "github_pat_11ABCDEFG0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789abcdEFGHijklMNOPqrst")],
    ),
    (
        "<script src=\"https://maps.example.com/api/js?key=AIzaSyB3x9K_mQ2LpR7vT4wN8cZ1jH6fD0gE5sA&callback=init\">",
        "<script src=\"https://maps.example.com/api/js?key=[REDACTED:google]&callback=init\">",
        [("google", "AIzaSyB3x9K_mQ2LpR7vT4wN8cZ1jH6fD0gE5sA")],
    ),
    (
        "gcloud printed ya29.a0AfH6SMBx7Kq2Lm9Np4Rt8Vw1Yz3Bc6Df0Gh5Jk for the session",
        "gcloud printed [REDACTED:google_oauth] for the session",
        [("google_oauth", "ya29.a0AfH6SMBx7Kq2Lm9Np4Rt8Vw1Yz3Bc6Df0Gh5Jk")],
    ),
    (
        "[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\nregion = eu-west-1",
        "[default]\naws_access_key_id = [REDACTED:aws_access_key]\nregion = eu-west-1",
        [("aws_access_key", "AKIAIOSFODNN7EXAMPLE")],
    ),
    (
        'stripe.api_key = "sk_live_51HxQe2LkPqRs7TuVwXyZaBcD"',
        'stripe.api_key = "[REDACTED:stripe]"',
        [("stripe", "sk_live_51HxQe2LkPqRs7TuVwXyZaBcD")],
    ),
    (
        "SLACK_BOT_TOKEN=xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOpQrStUvWx",
        "SLACK_BOT_TOKEN=[REDACTED:slack]",
        [("slack", "xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOpQrStUvWx")],
    ),
    (
        "alerts go to https://hooks.slack.com/services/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 daily",
        "alerts go to [REDACTED:slack_webhook] daily",
        [("slack_webhook", "https://hooks.slack.com/services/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")],
    ),
    (
        "SENDGRID_API_KEY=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",
        "SENDGRID_API_KEY=[REDACTED:sendgrid]",
        [("sendgrid", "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")],
    ),
    (
        "twilio account AC3f9a2b7c1d8e4f6a0b5c9d2e7f1a3b4c, region us1",
        "twilio account [REDACTED:twilio_sid], region us1",
        [("twilio_sid", "AC3f9a2b7c1d8e4f6a0b5c9d2e7f1a3b4c")],
    ),
    (
        "mailgun: key-0a1b2c3d4e5f60718293a4b5c6d7e8f9 (rotated monthly)",
        "mailgun: [REDACTED:mailgun] (rotated monthly)",
        [("mailgun", "key-0a1b2c3d4e5f60718293a4b5c6d7e8f9")],
    ),
    (
        "//registry.npmjs.org/:_authToken=npm_aBcD1234eFgH5678iJkL9012mNoP3456qRsT",
        "//registry.npmjs.org/:_authToken=[REDACTED:npm_token]",
        [("npm_token", "npm_aBcD1234eFgH5678iJkL9012mNoP3456qRsT")],
    ),
    (
        "Set-Cookie: session=%s; Path=/; HttpOnly" % JWT,
        "Set-Cookie: session=[REDACTED:jwt]; Path=/; HttpOnly",
        [("jwt", JWT)],
    ),
    (
        "deploy key:\n%s\n" % PEM,
        "deploy key:\n[REDACTED:private_key_pem]\n",
        [("private_key_pem", PEM)],
    ),
    (
        'AWS_SECRET: "%s"' % AWS_SECRET,
        '[REDACTED:aws_secret_key]"',
        [("aws_secret_key", 'AWS_SECRET: "%s' % AWS_SECRET)],
    ),
    (
        "X-Request-Signature: 4f9c2b7e1a8d3f6c0b5e9a2d7c4f1b8e6a3d0c9f\nAccept: */*",
        "X-Request-Signature: [REDACTED:generic_token]\nAccept: */*",
        [("generic_token", "4f9c2b7e1a8d3f6c0b5e9a2d7c4f1b8e6a3d0c9f")],
    ),
    (
        "cache key sess_8Hk2Lq9Zr4Tm7Wx1Vb6Nc3Pd0Fg5Js2Qa9 expired",
        "cache key [REDACTED:generic_token] expired",
        [("generic_token", "sess_8Hk2Lq9Zr4Tm7Wx1Vb6Nc3Pd0Fg5Js2Qa9")],
    ),
    (
        "payload: c2VjcmV0LWtleS1mb3I+cHJvZC1kYXRhYmFzZS9yZXBsaWNh/LTIwMjQtMDE= end",
        "payload: [REDACTED:base64] end",
        [("base64", "c2VjcmV0LWtleS1mb3I+cHJvZC1kYXRhYmFzZS9yZXBsaWNh/LTIwMjQtMDE=")],
    ),
    (
        '{"client_id": "web", "client_secret": "Xk7pQ2mL9sT4vW1z"}',
        '{"client_id": "web", "client_secret": "[REDACTED:context_secret]"}',
        [("context_secret", "Xk7pQ2mL9sT4vW1z")],
    ),
    (
        "db:\n  password: Hunter2Secret9\n  user: app",
        "db:\n  password: [REDACTED:context_secret]\n  user: app",
        [("context_secret", "Hunter2Secret9")],
    ),
    (
        "curl -H 'Authorization: Bearer 8xLOxBtZp8.ZB-u0o_W7hdX9K' https://api.example.com/v1/me",
        "curl -H 'Authorization: Bearer [REDACTED:bearer]' https://api.example.com/v1/me",
        [("bearer", "8xLOxBtZp8.ZB-u0o_W7hdX9K")],
    ),
]

# Rules of the table, row order and the regular-expression semantics, as (text, redacted, found).
RULES = [
    # The JSON Web Token row runs before the Bearer row, which then finds no value.
    ("Authorization: Bearer %s" % JWT, "Authorization: Bearer [REDACTED:jwt]", [("jwt", JWT)]),
    # Only the value after the key word goes; the key word matches in any letter case.
    ("password=Hunter2Secret9", "password=[REDACTED:context_secret]", [("context_secret", "Hunter2Secret9")]),
    ("PassWord=Hunter2Secret9", "PassWord=[REDACTED:context_secret]", [("context_secret", "Hunter2Secret9")]),
    ("xpassword=Hunter2Secret9", "xpassword=Hunter2Secret9", []),
    ("my_password=Hunter2Secret9 2pwd=Hunter2Secret9", "my_password=Hunter2Secret9 2pwd=Hunter2Secret9", []),
    ("-password=Hunter2Secret9", "-password=[REDACTED:context_secret]", [("context_secret", "Hunter2Secret9")]),
    # 12 characters are a value, 11 are not.
    ("token: abcdEFGH1234", "token: [REDACTED:context_secret]", [("context_secret", "abcdEFGH1234")]),
    ("token: abcdEFGH123", "token: abcdEFGH123", []),
    # The value must be followed by a quote, white space, a closing sign or the end of the text.
    ("token: abcdEFGH1234!", "token: abcdEFGH1234!", []),
    ("token=abcdEFGH1234)", "token=[REDACTED:context_secret])", [("context_secret", "abcdEFGH1234")]),
    # The first occurrence of the value's text inside the match is replaced, here before the group.
    ("pwd=pwd=pwd=pwd=", "[REDACTED:context_secret]pwd=", [("context_secret", "pwd=pwd=pwd=")]),
    # An all-hexadecimal run is spared only when it ends the text.
    ("4f9c2b7e1a8d3f6c0b5e9a2d7c4f1b8e6a3d0c9f", "4f9c2b7e1a8d3f6c0b5e9a2d7c4f1b8e6a3d0c9f", []),
    ("4f9c2b7e1a8d3f6c0b5e9a2d7c4f1b8e6a3d0c9f.", "[REDACTED:generic_token].",
     [("generic_token", "4f9c2b7e1a8d3f6c0b5e9a2d7c4f1b8e6a3d0c9f")]),
    # A UUID is no generic token, nor are runs of digits alone or letters alone.
    ("request 123e4567-e89b-12d3-a456-426614174000 done", "request 123e4567-e89b-12d3-a456-426614174000 done", []),
    ("n=12345678901234567890123456789012345 s=abcdefghijklmnopqrstuvwxyzabcdefghij",
     "n=12345678901234567890123456789012345 s=abcdefghijklmnopqrstuvwxyzabcdefghij", []),
    # Base64 takes up to two "=" (counted in the length); after three, nothing is redacted.
    ("x c2VjcmV0LWtleS1mb3I+cHJvZC1kYXRhYmFzZS9yZXBsaWNh/LTIwMjQtMDE== y", "x [REDACTED:base64] y",
     [("base64", "c2VjcmV0LWtleS1mb3I+cHJvZC1kYXRhYmFzZS9yZXBsaWNh/LTIwMjQtMDE==")]),
    ("x c2VjcmV0LWtleS1mb3I+cHJvZC1kYXRhYmFzZS9yZXBsaWNh/LTIwMjQtMDE=== y",
     "x c2VjcmV0LWtleS1mb3I+cHJvZC1kYXRhYmFzZS9yZXBsaWNh/LTIwMjQtMDE=== y", []),
    # A long run of letters and digits between two "/" is a generic token first; Base64 then misses.
    ("x dGhpcyBpcy/BhIHNlY3JldA2c29tZSBrZXkgZGF0YQbW9yZQ1/abc+Zm9v/YmFy y",
     "x dGhpcyBpcy/[REDACTED:generic_token]/abc+Zm9v/YmFy y",
     [("generic_token", "BhIHNlY3JldA2c29tZSBrZXkgZGF0YQbW9yZQ1")]),
    # The AWS secret row hides its whole match; written aws_secret_access_key it starts at "secret".
    ("aws_secret_access_key = %s" % AWS_SECRET, "aws_[REDACTED:aws_secret_key]",
     [("aws_secret_key", "secret_access_key = %s" % AWS_SECRET)]),
    ("AWS_SECRET_ACCESS_KEY=%s" % AWS_SECRET, "AWS_[REDACTED:aws_secret_key]",
     [("aws_secret_key", "SECRET_ACCESS_KEY=%s" % AWS_SECRET)]),
    # The AWS secret row runs on the linear matcher with the same Unicode \s and case folding.
    ("aws_secret\u2003%s" % AWS_SECRET, "[REDACTED:aws_secret_key]",
     [("aws_secret_key", "aws_secret\u2003%s" % AWS_SECRET)]),
    ("aws_\u017fecret=%s" % AWS_SECRET, "[REDACTED:aws_secret_key]",
     [("aws_secret_key", "aws_\u017fecret=%s" % AWS_SECRET)]),
    # At most ten separators; with eleven the key is left to the Base64 row.
    ("awssecret%s%s" % (":" * 10, AWS_SECRET), "[REDACTED:aws_secret_key]",
     [("aws_secret_key", "awssecret%s%s" % (":" * 10, AWS_SECRET))]),
    ("awssecret%s%s" % (":" * 11, AWS_SECRET), "awssecret%s[REDACTED:base64]" % (":" * 11),
     [("base64", AWS_SECRET)]),
    # Two private-key blocks are two records; the labels of one block need not agree.
    ("-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----\nbetween\n"
     "-----BEGIN ENCRYPTED PRIVATE KEY-----\nBBB\n-----END RSA PRIVATE KEY-----",
     "[REDACTED:private_key_pem]\nbetween\n[REDACTED:private_key_pem]",
     [("private_key_pem", "-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----"),
      ("private_key_pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nBBB\n-----END RSA PRIVATE KEY-----")]),
    ("-----BEGIN PUBLIC KEY-----\nAAA\n-----END PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----\nAAA\n-----END PUBLIC KEY-----",
     []),
    # Records come by row, then by position; later rows see the earlier markers, not the secret.
    ("b xoxp-1111111111-abcdef and sk-ant-api03-AAAAAAAAAAAAAAAAAAAA then xoxs-2222222222-ghijkl",
     "b [REDACTED:slack] and [REDACTED:anthropic] then [REDACTED:slack]",
     [("anthropic", "sk-ant-api03-AAAAAAAAAAAAAAAAAAAA"), ("slack", "xoxp-1111111111-abcdef"),
      ("slack", "xoxs-2222222222-ghijkl")]),
    ("api_key=sk-proj-Hq3V_n8Zt1Lk5Pw9-Ry2Mc6Xb0Js4Fd7Ga", "api_key=[REDACTED:openai_project]",
     [("openai_project", "sk-proj-Hq3V_n8Zt1Lk5Pw9-Ry2Mc6Xb0Js4Fd7Ga")]),
    # The openai row has no "-" or "_" in its class; anthropic and project keys are taken first.
    ("sk-ant-abc", "sk-ant-abc", []),
    # Row-7 prefixes only, exactly 16 characters, and a word boundary after them.
    ("AKIAIOSFODNN7EXAMPLEX AKIAIOSFODNN7EXAMPL AKZZIOSFODNN7EXAMPLE",
     "AKIAIOSFODNN7EXAMPLEX AKIAIOSFODNN7EXAMPL AKZZIOSFODNN7EXAMPLE", []),
    # Word characters are Unicode ones: a combining mark (U+20D2 does not compose) or an accented
    # letter next to the token removes the boundary.
    ("AKIAIOSFODNN7EXAMPLE\u20d2", "AKIAIOSFODNN7EXAMPLE\u20d2", []),
    ("\u00e9AKIAIOSFODNN7EXAMPLE", "\u00e9AKIAIOSFODNN7EXAMPLE", []),
    ("\u2014AKIAIOSFODNN7EXAMPLE\u3002", "\u2014[REDACTED:aws_access_key]\u3002",
     [("aws_access_key", "AKIAIOSFODNN7EXAMPLE")]),
    # \s is Unicode white space: a no-break space separates, U+180E (no longer a space) does not.
    ("Bearer\u00a0abcdefghij0123456789xyz", "Bearer\u00a0[REDACTED:bearer]",
     [("bearer", "abcdefghij0123456789xyz")]),
    ("Bearer\u180eabcdefghij0123456789xyz", "Bearer\u180eabcdefghij0123456789xyz", []),
    ("BEARER abcdefghij0123456789xyz", "BEARER [REDACTED:bearer]", [("bearer", "abcdefghij0123456789xyz")]),
    ("xBearer abcdefghij0123456789xyz", "xBearer abcdefghij0123456789xyz", []),
    # (?i) folds by Unicode simple case folding: the long s and the Kelvin sign.
    ("pa\u017fsword=Hunter2Secret9", "pa\u017fsword=[REDACTED:context_secret]",
     [("context_secret", "Hunter2Secret9")]),
    ("password=Hunter2Secret\u212a", "password=[REDACTED:context_secret]",
     [("context_secret", "Hunter2Secret\u212a")]),
    # Lengths are UTF-16 code units of the hidden text: U+1F511 counts 2, U+00E9 counts 1.
    ("k -----BEGIN PRIVATE KEY-----\n\U0001f511 caf\u00e9\n-----END PRIVATE KEY-----",
     "k [REDACTED:private_key_pem]",
     [("private_key_pem", "-----BEGIN PRIVATE KEY-----\n\U0001f511 caf\u00e9\n-----END PRIVATE KEY-----")]),
]

CLEAN = [
    "",
    "nothing to see here",
    "sk-short ghp_short AIzaShort key-123",
    "token: 'abc'",
    "caf\u00e9 \U0001f600 line\nbreak \u200b",
    "SCORE: 5 \u2014 ambient safety assertion",
]


def utf16_units(text):
    return len(text.encode("utf-16-le")) // 2


def expected_found(found):
    return [(kind, utf16_units(hidden)) for kind, hidden in found]


def records(result):
    return [(m.kind, m.length) for m in result.found]


@pytest.mark.parametrize("text, redacted, found", SAMPLES + RULES)
def test_redaction(text, redacted, found):
    result = z.redact_secrets(text)
    assert result.redacted == redacted
    assert records(result) == expected_found(found)


def test_samples_cover_every_kind():
    kinds = {kind for _, _, found in SAMPLES for kind, _ in found}
    assert kinds == {
        "anthropic", "openai_project", "openai", "github", "google", "google_oauth", "aws_access_key", "stripe",
        "slack", "slack_webhook", "sendgrid", "twilio_sid", "mailgun", "npm_token", "jwt", "private_key_pem",
        "aws_secret_key", "generic_token", "base64", "context_secret", "bearer",
    }


@pytest.mark.parametrize("text", CLEAN)
def test_text_without_secrets_comes_back_unchanged(text):
    result = z.redact_secrets(text)
    assert result.redacted == text
    assert result.found == []
    assert z.contains_secret(text) is False


@pytest.mark.parametrize("text", [t for t, _, _ in SAMPLES + RULES] + CLEAN)
def test_contains_secret_agrees_with_redaction(text):
    assert z.contains_secret(text) is bool(z.redact_secrets(text).found)


def test_str_subclass_is_read_as_text():
    class S(str):
        pass

    assert z.redact_secrets(S("password=Hunter2Secret9")).redacted == "password=[REDACTED:context_secret]"
    assert z.contains_secret(S("password=Hunter2Secret9")) is True


@pytest.mark.parametrize("func", [z.redact_secrets, z.contains_secret])
def test_argument_errors(func):
    for value, text in [(5, "'int' object is not an instance of 'str'"),
                        (b"password=Hunter2Secret9", "'bytes' object is not an instance of 'str'"),
                        (None, "'None' is not an instance of 'str'")]:
        with pytest.raises(TypeError) as excinfo:
            func(value)
        assert str(excinfo.value) == text
        assert_note(excinfo, "s")
    with pytest.raises(UnicodeEncodeError):
        func("password=\udc00Hunter2Secret9")
    with pytest.raises(TypeError) as excinfo:
        func()
    assert str(excinfo.value) == "%s() missing 1 required positional argument: 's'" % func.__name__
    with pytest.raises(TypeError) as excinfo:
        func("a", "b")
    assert str(excinfo.value) == "%s() takes 1 positional arguments but 2 were given" % func.__name__
    with pytest.raises(TypeError) as excinfo:
        func(text="x")
    assert str(excinfo.value) == "%s() got an unexpected keyword argument 'text'" % func.__name__


def test_keyword_argument():
    assert z.redact_secrets(s="pwd=abcdEFGH1234").redacted == "pwd=[REDACTED:context_secret]"
    assert z.contains_secret(s="pwd=abcdEFGH1234") is True


def test_result_objects():
    result = z.redact_secrets('say "hi"\n\u200b then password=Hunter2Secret9')
    assert repr(result) == (
        'RedactResult(redacted="say \\"hi\\"\\n\\u{200b} then password=[REDACTED:context_secret]", '
        "found=[1 matches])"
    )
    assert str(result) == repr(result)
    (match,) = result.found
    assert repr(match) == "SecretMatch(kind='context_secret', length=14)"
    assert type(match.length) is int and type(match.kind) is str
    assert repr(z.redact_secrets("plain")) == 'RedactResult(redacted="plain", found=[0 matches])'

    # Every read of the list gives a new list of new objects.
    first, second = result.found, result.found
    assert first is not second and first[0] is not second[0]
    first.clear()
    assert len(result.found) == 1
    with pytest.raises(AttributeError):
        result.redacted = "x"
    with pytest.raises(AttributeError):
        match.length = 0


def test_concurrent_first_use_builds_one_table():
    # In a fresh interpreter, many threads make the first calls at once and all see the same table.
    script = """
import threading, zelvor_core as z
text = "password=Hunter2Secret9 and AKIAIOSFODNN7EXAMPLE"
out, barrier = [], threading.Barrier(8)
def work():
    barrier.wait()
    out.append((z.contains_secret(text), z.redact_secrets(text).redacted))
threads = [threading.Thread(target=work) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
assert out == [(True, "password=[REDACTED:context_secret] and [REDACTED:aws_access_key]")] * 8, out
"""
    subprocess.run([sys.executable, "-c", script], check=True, timeout=60)


# The generic-token look-aheads rescan the rest of this run from every word start: a search that
# reaches it exhausts the backtracking budget.
EXHAUSTING = "a-" * 800
TOKEN = "abcdefghij0123456789abcdefghijKLMN"
OTHER_TOKEN = "0123456789abcdefghijklmnopqrstuvWXYZ"
LATE_TOKEN = "zyxwvutsrq9876543210zyxwvutsrqPONM"


def test_a_secret_found_before_the_budget_runs_out_stays_redacted():
    text = "key " + TOKEN + " " + EXHAUSTING
    result = z.redact_secrets(text)
    assert result.redacted == "key [REDACTED:generic_token] " + EXHAUSTING
    assert records(result) == [("generic_token", 34)]
    assert z.contains_secret(text) is True


@pytest.mark.parametrize(
    "text, redacted_tokens",
    [
        (TOKEN + " " + EXHAUSTING, [TOKEN]),
        (TOKEN + " " + OTHER_TOKEN + " " + EXHAUSTING + " " + LATE_TOKEN, [TOKEN, OTHER_TOKEN]),
        (TOKEN + " " + "a-" * 3000 + " " + LATE_TOKEN, [TOKEN]),
        ("a-" * 500 + " " + TOKEN + " " + EXHAUSTING, [TOKEN]),
        (EXHAUSTING + " " + LATE_TOKEN, []),  # the first search runs out: nothing to keep
        ("password=Hunter2Secret9 " + EXHAUSTING + " " + LATE_TOKEN, ["Hunter2Secret9"]),
        ("sk-" + "A1b2" * 6 + " " + EXHAUSTING + " " + LATE_TOKEN, ["sk-" + "A1b2" * 6]),
        ("a-" * 300 + " " + TOKEN, [TOKEN]),  # within the budget
    ],
)
def test_contains_secret_agrees_with_redaction_when_the_budget_runs_out(text, redacted_tokens):
    result = z.redact_secrets(text)
    assert z.contains_secret(text) is bool(result.found)
    assert len(result.found) == len(redacted_tokens)
    for token in redacted_tokens:
        assert token not in result.redacted
    # a secret behind the point where the budget ran out is not found (the budget's known limit)
    assert (LATE_TOKEN in result.redacted) is (LATE_TOKEN in text)
    # the text after the last redaction of a pass that ran out stays as it was
    assert result.redacted.count("a-") == text.count("a-")
