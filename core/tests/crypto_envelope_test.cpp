// The text envelope. The Base64 text was computed with Python's base64.b64encode(bytes(range(62))).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto_ecies/ecies.h"
#include "crypto_envelope/envelope.h"

namespace zelvor::crypto_envelope {
namespace {

// A 33-byte compressed key as 66 hex digits. Its tag is the first 16 digits, and the upper-case
// copy checks that tags come out in lower case.
const std::string kOrgPub = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645";
const std::string kOrgPubUpper = "032C8C31FC9F990C6B55E3865A184A4CE50E09481F2EAEB3E60EC1CEA13A6AE645";
const std::string kClaimHash(64, 'c');

std::vector<std::uint8_t> range62() {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 62; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

// The four fields are joined by dots. The 62 bytes encode to 4 * ceil(62 / 3) = 84 Base64
// characters.
TEST(Envelope, PacksFourFields) {
    const std::string b64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0=";
    EXPECT_EQ(pack_envelope(range62(), "032c8c31fc9f990c", kClaimHash),
              "zlv1.032c8c31fc9f990c." + kClaimHash + "." + b64);
    // An empty claim leaves an empty field, so two dots stand together.
    EXPECT_EQ(pack_envelope(range62(), "032c8c31fc9f990c", ""), "zlv1.032c8c31fc9f990c.." + b64);
}

TEST(Envelope, EnvelopesOfRealPayloads) {
    const std::string tag = org_key_tag(kOrgPub);
    auto empty = crypto_ecies::encrypt_for_org("", kOrgPub, "id:action", crypto_ecies::EciesDomain::Toolcall).value();
    std::string action = pack_envelope(empty, tag, kClaimHash);
    // The prefix is 5 + 16 + 1 + 64 + 1 = 87 characters. Even an empty plaintext seals to a
    // 62-byte payload, which gives 84 characters.
    ASSERT_EQ(action.size(), 87u + 84u);
    EXPECT_EQ(action.substr(0, 87), "zlv1.032c8c31fc9f990c." + kClaimHash + ".");
    // 62 mod 3 = 2, so exactly one padding character.
    EXPECT_TRUE(action.ends_with("=") && !action.ends_with("=="));

    auto payload = crypto_ecies::encrypt_for_org("ls -la", kOrgPub, "id:context", crypto_ecies::EciesDomain::Toolcall);
    std::string context = pack_envelope(*payload, tag, "");
    EXPECT_EQ(context.substr(0, 23), "zlv1.032c8c31fc9f990c..");
    // Sealing adds 62 bytes to the 6 plaintext bytes. 68 bytes round up to 23 groups, which is 92
    // characters after the 23-character prefix.
    EXPECT_EQ(context.size(), 23u + 4 * ((6 + 62 + 2) / 3));
    // The payload adds no dot, so splitting on '.' still yields four fields.
    EXPECT_EQ(context.find('.', 23), std::string::npos);
}

TEST(Envelope, OrgKeyTag) {
    struct Case {
        std::string key, tag;
    };
    // Cleaning trims whitespace and the multi-byte characters around the key, strips every leading
    // 0x or 0X, lower-cases, and keeps at most 16 characters. Short or empty input passes through
    // whole.
    for (const auto& c : std::vector<Case>{{kOrgPub, "032c8c31fc9f990c"},
                                           {"0x" + kOrgPubUpper + "\n", "032c8c31fc9f990c"},
                                           {"0X" + kOrgPub, "032c8c31fc9f990c"},
                                           {" \t0x0x0X" + kOrgPubUpper, "032c8c31fc9f990c"},
                                           {"\xe2\x80\x83" + kOrgPub + "\xe3\x80\x80", "032c8c31fc9f990c"},
                                           {"0AB", "0ab"},
                                           {"", ""}})
        EXPECT_EQ(org_key_tag(c.key), c.tag) << c.key;
    // Characters, not bytes, are counted.
    EXPECT_EQ(org_key_tag(std::string(15, 'a') + "\xc3\xa9zz"), std::string(15, 'a') + "\xc3\xa9");
}

}  // namespace
}  // namespace zelvor::crypto_envelope
