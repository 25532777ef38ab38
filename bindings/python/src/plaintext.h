#pragma once
// Plaintexts between Python and the cipher without a copy outside storage that is wiped.
#include <string_view>

#include "crypto/plaintext.h"
#include "crypto/secret.h"
#include "py.h"

namespace zelvor::py {

// A str of a decrypted text, built so that the interpreter allocates the str's storage once, sized
// from the text's shape, and no unwiped copy of the text is made or freed on the way. The text's
// own buffer is wiped and let go of as soon as it has been read.
Ref text_from_decrypted(crypto::DecryptedText text);

// The UTF-8 of a str that is not all ASCII, read through its code points into storage that wipes
// itself (the interpreter's encoder would leave pieces of the text on its stack and in the buffers
// it frees). A str with a surrogate raises the interpreter's UnicodeEncodeError.
crypto::Secret<> secret_utf8(PyObject* str);

}  // namespace zelvor::py
