#pragma once
// Start-up of the libcrypto linked into the module.

namespace zelvor::crypto {

// Initialises libcrypto without reading any configuration file, so that neither the file named at
// OpenSSL's build nor one that OPENSSL_CONF names (with the provider modules it may load) changes
// what the module computes. Must run before any other use of libcrypto; later calls do nothing. A
// failure is an internal failure and leaves it to the next call to try again.
void init_libcrypto();

}  // namespace zelvor::crypto
