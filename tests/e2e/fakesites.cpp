// The fake video sites of the end-to-end tests: answers every request from
// fixture files, chosen by Host header and request target.
//
//   fakesites ROOT [PORT]
//
// ROOT/HOST/NAME holds the body (NAME from FixtureFileName of path + query);
// an optional ROOT/HOST/NAME.meta holds one switch per line:
//   status N           answer with status N
//   header NAME: VALUE an extra header
//   redirect URL       a 302 to URL
//   nosize             chunked, without a size header
//   drop N             announce the full size, send N bytes, then hang up
//   stall N            send N bytes, then send nothing more
//   trickle MS         chunked, one byte of the body every MS milliseconds
// Every request is appended to ROOT/requests.log as "HOST TARGET".
#include "fixture_names.hpp"

#include <httplib.h>
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

constexpr std::uintmax_t kStreamAbove = 8 * 1024 * 1024;

struct Switches {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string redirect;
    bool noSize = false;
    long drop = -1;
    long stall = -1;
    long trickle = -1;
};

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

Switches ReadSwitches(const std::string& path) {
    Switches switches;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "status") {
            words >> switches.status;
        } else if (word == "header") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            const auto colon = rest.find(':');
            if (colon != std::string::npos)
                switches.headers.emplace_back(rest.substr(0, colon),
                                              rest.substr(rest.find_first_not_of(' ', colon + 1)));
        } else if (word == "redirect") {
            words >> switches.redirect;
        } else if (word == "nosize") {
            switches.noSize = true;
        } else if (word == "drop") {
            words >> switches.drop;
        } else if (word == "stall") {
            words >> switches.stall;
        } else if (word == "trickle") {
            words >> switches.trickle;
        }
    }
    return switches;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: fakesites ROOT [PORT]\n";
        return 2;
    }
    // The server lives no longer than the test run that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string root = argv[1];
    const int port = argc > 2 ? std::atoi(argv[2]) : 80;
    std::mutex logMutex;

    httplib::Server server;
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string host = tarnix::test::HostFolderName(req.get_header_value("Host"));
        {
            std::lock_guard lock(logMutex);
            std::ofstream(root + "/requests.log", std::ios::app)
                << host << ' ' << req.target << '\n';
        }
        const std::string file =
            root + "/" + host + "/" + tarnix::test::FixtureFileName(req.target);
        const Switches switches = ReadSwitches(file + ".meta");
        for (const auto& [name, value] : switches.headers)
            res.set_header(name, value);
        if (!switches.redirect.empty()) {
            res.set_redirect(switches.redirect);
            return;
        }
        // Big media is streamed from the file as it is read.
        std::error_code sizeError;
        const auto fileSize = std::filesystem::file_size(file, sizeError);
        if (!sizeError && fileSize > kStreamAbove && switches.drop < 0 && switches.stall < 0 &&
            !switches.noSize) {
            auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
            res.status = switches.status;
            res.set_content_provider(
                fileSize, "application/octet-stream",
                [in](size_t offset, size_t length, httplib::DataSink& sink) {
                    static thread_local std::vector<char> buffer(1 << 20);
                    in->seekg(static_cast<std::streamoff>(offset));
                    in->read(buffer.data(),
                             static_cast<std::streamsize>(std::min(length, buffer.size())));
                    const auto got = static_cast<size_t>(in->gcount());
                    return got > 0 && sink.write(buffer.data(), got);
                });
            return;
        }
        auto body = ReadFile(file);
        if (!body) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.status = switches.status;
        auto shared = std::make_shared<std::string>(std::move(*body));
        if (switches.trickle >= 0) {
            const auto pause = std::chrono::milliseconds(switches.trickle);
            res.set_chunked_content_provider(
                "text/html", [shared, pause](size_t offset, httplib::DataSink& sink) {
                    if (offset >= shared->size()) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(pause);
                    return sink.write(shared->data() + offset, 1);
                });
            return;
        }
        if (switches.noSize) {
            res.set_chunked_content_provider(
                "application/octet-stream", [shared](size_t offset, httplib::DataSink& sink) {
                    const size_t n = std::min<size_t>(65536, shared->size() - offset);
                    if (n > 0)
                        sink.write(shared->data() + offset, n);
                    if (offset + n >= shared->size())
                        sink.done();
                    return true;
                });
            return;
        }
        if (switches.drop < 0 && switches.stall < 0) {
            res.set_content(*shared, "application/octet-stream");
            return;
        }
        const long cut = switches.drop >= 0 ? switches.drop : switches.stall;
        const bool stall = switches.stall >= 0;
        res.set_content_provider(
            shared->size(), "application/octet-stream",
            [shared, cut, stall](size_t offset, size_t length, httplib::DataSink& sink) {
                const size_t limit = std::min<size_t>(static_cast<size_t>(cut), shared->size());
                if (offset < limit) {
                    sink.write(shared->data() + offset, std::min(length, limit - offset));
                    return true;
                }
                if (stall) {
                    // Keep the connection open, silent, while the client waits.
                    for (int i = 0; i < 1200 && sink.is_writable(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return false; // hang up
            });
    });

    if (!server.bind_to_port("0.0.0.0", port)) {
        std::cerr << "fakesites: cannot listen on port " << port << "\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    server.listen_after_bind();
    return 0;
}
