#include "org_encryption.h"

#include "crypto_ecies/ecies.h"

namespace zelvor::py::org_encryption {

Ref encrypted_length(std::uint64_t plaintext_byte_length) {
    if (auto n = crypto_ecies::encrypted_length(plaintext_byte_length)) return check(PyLong_FromUnsignedLongLong(*n));
    // The payload length has no 64-bit value here; Python's int still holds it exactly.
    Ref length = check(PyLong_FromUnsignedLongLong(plaintext_byte_length));
    Ref overhead = check(PyLong_FromSize_t(crypto_ecies::kPayloadOverhead));
    return check(PyNumber_Add(length.get(), overhead.get()));
}

}  // namespace zelvor::py::org_encryption
