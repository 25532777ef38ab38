#pragma once
// Python functions of encryption to the organisation key that are more than a core function.
#include <cstdint>

#include "arg_kinds.h"

namespace zelvor::py::org_encryption {

// plaintext_byte_length + 62, as an exact int even beyond 64 bits.
Ref encrypted_length(std::uint64_t plaintext_byte_length);

}  // namespace zelvor::py::org_encryption
