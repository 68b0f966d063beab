// The stream cipher on POSIX systems: OpenSSL's EVP interface.
#include "core/platform/crypto.hpp"

#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace tarnix {

std::optional<std::string> DecryptAes128Cbc(const Aes128Key& key, const Aes128Iv& iv,
                                            std::string_view cipher) {
    // EVP takes int lengths, hence the cap. An empty input is refused because PKCS#7 always leaves
    // at least one block.
    if (cipher.empty() || cipher.size() % 16 != 0 ||
        cipher.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1)
        return std::nullopt;
    // OpenSSL checks and removes the PKCS#7 padding itself (EVP_DecryptFinal_ex
    // fails on a wrong one).
    std::string plain(cipher.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    // The extra 16 bytes of the buffer make room for Update's output plus the block that Final
    // writes at out + written.
    if (EVP_DecryptUpdate(context.get(), out, &written,
                          reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1)
        return std::nullopt;
    int last = 0;
    if (EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1)
        return std::nullopt;
    // For example, 32 cipher bytes whose last block is sixteen 0x10 padding bytes give written 16
    // and last 0, so the result holds 16 bytes.
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

} // namespace tarnix
