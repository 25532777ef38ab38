#pragma once
// Decrypted plaintexts handed to Python without a copy outside the self-wiping buffer.
#include "crypto/secret.h"
#include "py.h"

namespace zelvor::py {

// A str of the UTF-8 text in `utf8` (already checked), built so that the interpreter allocates the
// str's storage once and no unwiped intermediate copy of the text is made or freed on the way.
Ref text_from_secret(const crypto::Secret<>& utf8);

}  // namespace zelvor::py
