#include "crypto/libcrypto_init.h"

#include <openssl/crypto.h>

#include <mutex>

#include "error/error.h"

namespace zelvor::crypto {

void init_libcrypto() {
    static std::once_flag done;
    std::call_once(done, [] {
        // Once this has run, libcrypto's own implicit initialisation finds its configuration step
        // done and loads nothing either. No exit handler either (only the first initialisation
        // decides that): this private copy holds nothing the system needs back, and its clean-up
        // at exit frees the per-thread state that the thread-exit clean-up of threads the
        // interpreter ends at the same moment still uses.
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
            ZELVOR_INTERNAL_FAILURE("libcrypto could not be initialised");
    });
}

}  // namespace zelvor::crypto
