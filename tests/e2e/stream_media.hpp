// The streams that tests/fixtures/streams/make_media.sh makes (HLS, DASH,
// encrypted and plain), shared by the tests that serve them.
#pragma once

#include "harness.hpp"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarnix::test {

// The streams of make_media.sh, made once per build and kept in the build
// folder under the script's fingerprint (a changed script makes them anew).
// Their keys are named relative to the playlists, so any server on any port
// serves them.
inline const std::string& MediaFolder() {
    namespace fs = std::filesystem;
    static const std::string folder = [] {
        const std::string script =
            std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/streams/make_media.sh";
        const std::string done = std::string(TARNIX_BUILD_DIR) + "/stream-media-" +
                                 std::to_string(std::hash<std::string>{}(ReadFileBytes(script)));
        if (fs::is_directory(done))
            return done;
        std::string making = std::string(TARNIX_BUILD_DIR) + "/stream-media-XXXXXX";
        if (::mkdtemp(making.data()) == nullptr)
            throw std::runtime_error("cannot make a folder for the stream media");
        const RunResult made =
            RunProgram("/bin/sh", {script, making, "."}, {}, std::chrono::seconds(120));
        if (made.status != 0)
            throw std::runtime_error("make_media.sh failed: " + made.output);
        // Another run may have finished first: its folder is as good.
        std::error_code error;
        fs::rename(making, done, error);
        if (error)
            fs::remove_all(making, error);
        return done;
    }();
    return folder;
}

} // namespace tarnix::test
