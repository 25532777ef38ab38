// The module reads no environment, and neither do the libraries linked into it: the link sends
// their calls of getenv and secure_getenv here (CMakeLists.txt). libcrypto would otherwise read
// OPENSSL_ia32cap when the module loads, which can switch off its hardware AES and constant-time
// code paths, and OPENSSL_CONF, OPENSSL_MODULES and others later.

extern "C" {
char* __wrap_getenv(const char*) { return nullptr; }         // NOLINT: name fixed by the linker
char* __wrap_secure_getenv(const char*) { return nullptr; }  // NOLINT
}
