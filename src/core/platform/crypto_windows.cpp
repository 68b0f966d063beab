// The stream cipher through Windows' own CNG: no OpenSSL to ship.
#include "core/platform/crypto.hpp"

#include <windows.h>

#include <bcrypt.h>

namespace tarnix {
namespace {

// Owns a CNG AES provider handle; a failed open leaves get() null, which callers test. A new
// provider is opened on each decrypt, so the chaining mode set on it affects that call alone.
class Algorithm {
  public:
    Algorithm() {
        if (::BCryptOpenAlgorithmProvider(&handle_, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0)
            handle_ = nullptr;
    }
    ~Algorithm() {
        if (handle_)
            ::BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns a CNG key made from the 16 key bytes; a failure leaves get() null. In DecryptAes128Cbc it
// is declared after the Algorithm, so it is destroyed before the provider is closed.
class Key {
  public:
    Key(BCRYPT_ALG_HANDLE algorithm, const Aes128Key& key) {
        if (::BCryptGenerateSymmetricKey(algorithm, &handle_, nullptr, 0,
                                         const_cast<PUCHAR>(key.data()),
                                         static_cast<ULONG>(key.size()), 0) < 0)
            handle_ = nullptr;
    }
    ~Key() {
        if (handle_)
            ::BCryptDestroyKey(handle_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    BCRYPT_KEY_HANDLE get() const { return handle_; }

  private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// sizeof of the wide string literal counts its closing NUL, so the property gets the whole string.
bool SetChainingMode(BCRYPT_ALG_HANDLE algorithm) {
    return ::BCryptSetProperty(
               algorithm, BCRYPT_CHAINING_MODE,
               reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
               sizeof(BCRYPT_CHAIN_MODE_CBC), 0) >= 0;
}

} // namespace

std::optional<std::string> DecryptAes128Cbc(const Aes128Key& key, const Aes128Iv& iv,
                                            std::string_view cipher) {
    // The lengths are passed as ULONG, and a 16-byte multiple is checked here as well as by CNG.
    if (cipher.empty() || cipher.size() % 16 != 0)
        return std::nullopt;
    Algorithm algorithm;
    if (!algorithm.get() || !SetChainingMode(algorithm.get()))
        return std::nullopt;
    Key handle(algorithm.get(), key);
    if (!handle.get())
        return std::nullopt;
    // CNG writes the chaining value back into the IV it is given.
    Aes128Iv chain = iv;
    // Once the padding is removed, the plain text is never longer than the cipher, so
    // cipher.size() bytes are enough.
    std::string plain(cipher.size(), '\0');
    ULONG written = 0;
    const NTSTATUS status =
        ::BCryptDecrypt(handle.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(cipher.data())),
                        static_cast<ULONG>(cipher.size()), nullptr, chain.data(),
                        static_cast<ULONG>(chain.size()), reinterpret_cast<PUCHAR>(plain.data()),
                        static_cast<ULONG>(plain.size()), &written, BCRYPT_BLOCK_PADDING);
    // A wrong padding is STATUS_DATA_ERROR or similar: any failure is no text.
    if (status < 0)
        return std::nullopt;
    // written counts the plain bytes without the padding; for example, 32 cipher bytes whose last
    // block is all padding give 16.
    plain.resize(written);
    return plain;
}

} // namespace tarnix
