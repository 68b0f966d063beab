// The header lines of the answers to one request, redirects included, as
// libcurl hands them over one line at a time.
#include "core/net/http_request.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = tarnix::fuzz::AsText(bytes, size);
    tarnix::HeaderReader headers;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t newline = input.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
        const std::string_view line = input.substr(at, end - at);
        at = end;

        const bool complete = headers.Feed(line);
        // Only the empty line after an answer's headers ends them.
        if (complete)
            FUZZ_CHECK(line == "\r\n" || line == "\n");
        FUZZ_CHECK(headers.contentLength >= 0);
        // A status line starts a new answer from scratch.
        if (line.starts_with("HTTP/"))
            FUZZ_CHECK(headers.contentLength == 0 && !headers.hasLocation);
    }
    return 0;
}
