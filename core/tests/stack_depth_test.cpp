// How deep below their caller the operations that handle secrets write on the stack, measured by
// painting the stack and reading back what changed; the call frame's clear must reach past each,
// with room for the binding's own frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "chain_encrypted_toolcall/action_hash.h"
#include "chain_encrypted_toolcall/encrypted_toolcall.h"
#include "crypto/memory_content.h"
#include "crypto/random.h"
#include "crypto/stack_clear.h"
#include "crypto_ecies/ecies.h"
#include "identity/identity.h"
#include "redaction/redaction.h"
#include "signing/sign_encrypted_tool_call.h"
#include "signing/sign_ledger_ops.h"

namespace zelvor {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// A sanitized build's frames are larger, so the first test is skipped and the depth bound in the
// second is not checked.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Depths beyond this many bytes cannot be seen; depth_written returns at most kPainted.
constexpr std::size_t kPainted = 96 * 1024;
// A write of exactly this byte looks unchanged, so every measured depth is a lower bound.
constexpr unsigned char kPaint = 0xA5;
// The binding's frames between the interpreter's call and the core operation, and its converters.
constexpr std::size_t kBindingFrames = 4 * 1024;

// noinline keeps the buffer in its own frame below the caller, where the measured operation's
// frames will fall. The empty asm with a memory clobber keeps the memset from being dropped as a
// dead store.
[[gnu::noinline, gnu::no_sanitize_address]] void paint() {
    unsigned char frames[kPainted];
    std::memset(frames, kPaint, sizeof frames);
    __asm__ __volatile__("" : : "r"(frames) : "memory");
}

// The bytes below this frame's buffer top that no longer hold the paint, counted from the deepest.
[[gnu::noinline, gnu::no_sanitize_address]] std::size_t depth_written() {
    // Same size and call depth as paint, so this buffer covers the same addresses. The "+m" asm
    // makes the compiler treat its contents as set.
    unsigned char frames[kPainted];
    __asm__ __volatile__("" : "+m"(frames));
    // Index 0 is the deepest byte, so the first changed byte gives the depth: a change first seen
    // at i = 90000 returns 98304 - 90000 = 8304.
    for (std::size_t i = 0; i < kPainted; ++i)
        if (frames[i] != kPaint) return kPainted - i;
    return 0;
}

// paint, the operation and depth_written must each start at the same stack pointer, so they run as
// three sibling calls from here.
std::size_t depth_of(const std::function<void()>& operation) {
    paint();
    operation();
    return depth_written();
}

const char kKey[] = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const char kOrgPub[] = "02796d98a5fbe9fcf2533ec08e63474b5e41dff419c2171ce9e8a886c64458050e";
const char kRid[] = "5A2F3C8E1B7D4096E0C1A3B5D7F9E2C4A6B8D0F1E3C5A7B9D2F4E6A8C0B1D3F5";

TEST(StackDepth, SecretOperationsStayWithinTheCallClear) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's frames are larger";
    // The args are nested 126 arrays deep, so operations given this text see deeply nested input.
    std::string deep = "{\"task_id\":1,\"args\":" + std::string(126, '[') + "\"x\"" + std::string(126, ']') + "}";
    // Holds two secret-shaped tokens for the redaction calls, padded to make the input long.
    std::string text = "key sk-A1b2C3d4E5f6G7h8I9j0K1l2 and password=Sup3rSecretValu3 " + std::string(2000, 'x');
    auto memory_key = crypto::derive_memory_key(kKey).value();
    auto sealed = crypto::encrypt_memory_content("remember", memory_key.span()).value();
    auto payload = crypto_ecies::encrypt_for_org("note", kOrgPub, "aad", crypto_ecies::EciesDomain::Raw).value();
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"random_bytes", [] { crypto::random_array<32>(); }},
        {"is_valid_private_key", [] { identity::is_valid_private_key(kKey); }},
        {"load_agent", [] { (void)identity::load_agent(kKey); }},
        {"generate_keypair", [] { identity::generate_keypair(); }},
        {"derive_memory_key", [] { (void)crypto::derive_memory_key(kKey); }},
        {"encrypt_memory_content", [&] { (void)crypto::encrypt_memory_content(text, memory_key.span()); }},
        {"decrypt_memory_content",
         [&] { (void)crypto::decrypt_memory_content(sealed.ciphertext, sealed.nonce, memory_key.span()); }},
        {"encrypt_for_org",
         [&] { (void)crypto_ecies::encrypt_for_org(text, kOrgPub, "aad", crypto_ecies::EciesDomain::Raw); }},
        {"decrypt_for_org",
         [&] { (void)crypto_ecies::decrypt_for_org(payload, kKey, "aad", crypto_ecies::EciesDomain::Raw); }},
        {"sign_judge_action", [] { (void)signing::sign_judge_action("j", "a", "c", "e", kKey, kRid); }},
        {"sign_encrypted_tool_call",
         [&] { (void)signing::sign_encrypted_tool_call("id", deep, text, "tool", "{}", kOrgPub, kKey, kRid); }},
        {"build_encrypted_toolcall_args",
         [&] { (void)chain_encrypted_toolcall::build_encrypted_toolcall_args("id", deep, text, "t", "{}", kOrgPub); }},
        {"normalize_action_for_hash", [&] { chain_encrypted_toolcall::normalize_action_for_hash(deep); }},
        {"compute_claim_hash", [&] { chain_encrypted_toolcall::compute_claim_hash("t", deep, text, "{}"); }},
        {"redact_secrets", [&] { redaction::redact_secrets(text); }},
        {"contains_secret", [&] { redaction::contains_secret(text); }},
    };
    for (const auto& [name, operation] : operations) {
        operation();  // tables built and symbols bound first, as after the first call
        const std::size_t depth = depth_of(operation);
        // For example, a measured depth of 20000 passes only if kSecretCallDepth is at least
        // 24096.
        EXPECT_LE(depth + kBindingFrames, crypto::kSecretCallDepth) << name;
        // The depth goes into the test's recorded properties and is also printed, one line per
        // operation.
        RecordProperty(name, static_cast<int>(depth));
        std::printf("%-30s %6zu bytes\n", name, depth);
    }
}

TEST(StackDepth, TheCallClearReachesPastASignalFrame) {
    EXPECT_GE(crypto::signal_frame_reach(), 128 + 1024 + 512);
    paint();
    crypto::clear_stack_and_signal_frames(4096);
    const std::size_t depth = depth_written();
    if (!kSanitized) EXPECT_GE(depth, 4096 + crypto::signal_frame_reach());
}

}  // namespace
}  // namespace zelvor
