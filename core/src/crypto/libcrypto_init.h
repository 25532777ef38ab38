#pragma once
// Start-up of the libcrypto linked into the module, and the fetching of its implementations.
#include <openssl/types.h>

#include "error/error.h"

namespace zelvor::crypto {

// Initialises libcrypto without reading any configuration file, so that neither the file named at
// OpenSSL's build nor one that OPENSSL_CONF names (with the provider modules it may load) changes
// what the module computes, and without the exit handler that would free libcrypto's state at
// process exit. Must run before any other use of libcrypto (whichever initialisation comes first
// decides both); later calls do nothing. A failure is an internal failure and leaves it to the next
// call to try again.
void init_libcrypto();

// libcrypto's implementation `name`, fetched with `fetch` (EVP_MD_fetch, EVP_CIPHER_fetch) once
// libcrypto is initialised; `missing` is the internal failure when there is none. Kept in a
// function-local static, it is looked up once (an algorithm given by its built-in, EVP_sha256(),
// is looked up in the provider store again at every use), and a failure is tried again next time.
template <class T>
const T* fetch_implementation(T* (*fetch)(OSSL_LIB_CTX*, const char*, const char*), const char* name,
                              const char* missing) {
    init_libcrypto();
    T* fetched = fetch(nullptr, name, nullptr);
    if (fetched == nullptr) ZELVOR_INTERNAL_FAILURE(missing);
    return fetched;
}

}  // namespace zelvor::crypto
