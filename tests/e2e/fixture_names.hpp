// Where the fake sites server finds the answer to a request: the folder of
// the Host (without port) and a file named after the request target (path
// and query), every byte outside A-Z a-z 0-9 . _ - escaped as %XX.
#pragma once

#include <string>
#include <string_view>

namespace tarnix::test {

inline std::string FixtureFileName(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : target) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0x0F];
        }
    }
    return name;
}

inline std::string HostFolderName(std::string_view hostHeader) {
    return std::string(hostHeader.substr(0, hostHeader.find(':')));
}

} // namespace tarnix::test
