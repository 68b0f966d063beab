// The stream manifests under tests/fixtures/streams (made by its make.sh
// with Debian's ffmpeg), read for the tests of the stream readers.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tarnix::testing {

inline std::string StreamFixture(const std::string& name) {
    std::ifstream file(std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/streams/" + name,
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace tarnix::testing
