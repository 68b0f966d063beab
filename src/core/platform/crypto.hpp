// The one cipher streams need: AES-128 in CBC mode with PKCS#7 padding.
// Each system has its own side (OpenSSL here, the Windows CNG API there).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

using Aes128Key = std::array<std::uint8_t, 16>;
using Aes128Iv = std::array<std::uint8_t, 16>;

// The plain bytes of `cipher`, padding removed; nothing when the length is
// no multiple of 16 or the padding is wrong.
std::optional<std::string> DecryptAes128Cbc(const Aes128Key& key, const Aes128Iv& iv,
                                            std::string_view cipher);

} // namespace tarnix
