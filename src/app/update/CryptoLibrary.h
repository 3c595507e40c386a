#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

// OpenSSL's libcrypto, opened the first time a cipher or a signature is needed rather than with
// the program: its symbols were a third of what the loader bound before main, for a library that
// most runs never call.
#define ORV_CRYPTO_FUNCTIONS(F)                                                                                        \
    F(EVP_CIPHER_CTX_new)                                                                                              \
    F(EVP_CIPHER_CTX_free)                                                                                             \
    F(EVP_CIPHER_CTX_ctrl)                                                                                             \
    F(EVP_aes_256_gcm)                                                                                                 \
    F(EVP_aes_256_cbc)                                                                                                 \
    F(EVP_EncryptInit_ex)                                                                                              \
    F(EVP_EncryptUpdate)                                                                                               \
    F(EVP_EncryptFinal_ex)                                                                                             \
    F(EVP_DecryptInit_ex)                                                                                              \
    F(EVP_DecryptUpdate)                                                                                               \
    F(EVP_DecryptFinal_ex)                                                                                             \
    F(EVP_CipherInit_ex)                                                                                               \
    F(EVP_CipherUpdate)                                                                                                \
    F(EVP_CipherFinal_ex)                                                                                              \
    F(EVP_PKEY_new_raw_public_key)                                                                                     \
    F(EVP_PKEY_free)                                                                                                   \
    F(EVP_MD_CTX_new)                                                                                                  \
    F(EVP_MD_CTX_free)                                                                                                 \
    F(EVP_DigestVerifyInit)                                                                                            \
    F(EVP_DigestVerify)                                                                                                \
    F(EVP_sha256)                                                                                                      \
    F(EVP_DigestInit_ex)                                                                                               \
    F(EVP_DigestUpdate)                                                                                                \
    F(EVP_DigestFinal_ex)                                                                                              \
    F(RAND_bytes)                                                                                                      \
    F(ERR_get_error)                                                                                                   \
    F(ERR_error_string_n)

struct CryptoLibrary {
#define ORV_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    ORV_CRYPTO_FUNCTIONS(ORV_CRYPTO_MEMBER)
#undef ORV_CRYPTO_MEMBER

    // The functions, or null when the library or one of them is missing (logged once); every
    // caller then fails as a failed OpenSSL call would.
    static const CryptoLibrary* get();
};

// A cipher context of the library's, freed by it. Only a loaded library makes one.
struct CryptoCipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { CryptoLibrary::get()->EVP_CIPHER_CTX_free(context); }
};
using CryptoCipherContext = std::unique_ptr<EVP_CIPHER_CTX, CryptoCipherContextFree>;
