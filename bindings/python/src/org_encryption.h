#pragma once
// Python functions of encryption to the organisation key, and the encrypted tool-call columns.
#include <cstdint>
#include <string>

#include "crypto_ecies/ecies.h"
#include "frame.h"

namespace zelvor::py::org_encryption {

// The domain named by `domain`, compared exactly; otherwise raises ValueError with the
// unknown-domain message (no kind prefix). Called only after every argument is converted.
crypto_ecies::EciesDomain parse_ecies_domain(const std::string& domain);

Result<Bytes> encrypt_for_org(std::string plaintext, std::string org_pub_key_hex, std::string aad,
                              std::string domain);
Result<std::string> decrypt_for_org(BytesArg payload, PrivateKeyArg org_priv_key_hex, std::string aad,
                                    std::string domain);
// plaintext_byte_length + 62, as an exact int even beyond 64 bits.
Ref encrypted_length(std::uint64_t plaintext_byte_length);
Result<Record> build_encrypted_toolcall_args(std::string tool_call_id, std::string action, std::string context,
                                             std::string tool_name, std::string tool_args_json,
                                             std::string org_encryption_pub_key_hex);

}  // namespace zelvor::py::org_encryption
