#include "crypto/libcrypto_init.h"

#include <openssl/crypto.h>

#include <mutex>

#include "error/error.h"

namespace zelvor::crypto {

void init_libcrypto() {
    static std::once_flag done;
    std::call_once(done, [] {
        // Once this has run, libcrypto's own implicit initialisation finds its configuration step
        // done and loads nothing either.
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1)
            ZELVOR_INTERNAL_FAILURE("libcrypto could not be initialised");
    });
}

}  // namespace zelvor::crypto
