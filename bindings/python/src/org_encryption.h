#pragma once
// Python functions of encryption to the organisation key, and the encrypted tool-call columns.
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto_ecies/ecies.h"
#include "frame.h"

namespace zelvor::py::org_encryption {

// The domain named by `domain`, compared exactly; otherwise raises ValueError with the
// unknown-domain message (no kind prefix). Called only after every argument is converted.
crypto_ecies::EciesDomain parse_ecies_domain(std::string_view domain);

Result<Bytes> encrypt_for_org(std::string_view plaintext, std::string_view org_pub_key_hex, std::string_view aad,
                              std::string_view domain);
Result<Ref> decrypt_for_org(BytesArg payload, PrivateKeyArg org_priv_key_hex, std::string_view aad,
                                    std::string_view domain);
// plaintext_byte_length + 62, as an exact int even beyond 64 bits.
Ref encrypted_length(std::uint64_t plaintext_byte_length);
Result<Record> build_encrypted_toolcall_args(std::string_view tool_call_id, std::string_view action,
                                             std::string_view context, std::string_view tool_name,
                                             std::string_view tool_args_json,
                                             std::string_view org_encryption_pub_key_hex);

}  // namespace zelvor::py::org_encryption
