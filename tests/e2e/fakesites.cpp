// The fake video sites of the end-to-end tests: answers every request from
// fixture files, chosen by Host header and request target.
//
//   fakesites ROOT [PORT] [--tls PORT CERT KEY]...
//
// Each --tls serves the same answers over HTTPS on PORT with the
// certificate chain CERT (PEM) and its key KEY.
// ROOT/HOST/NAME holds the body (NAME from FixtureFileName of path + query);
// an optional ROOT/HOST/NAME.meta holds one switch per line:
//   status N           answer with status N
//   header NAME: VALUE an extra header
//   redirect URL       a 302 to URL
//   nosize             chunked, without a size header
//   drop N             announce the full size, send N bytes, then hang up
//   stall N            send N bytes, then send nothing more
//   trickle MS         chunked, one byte of the body every MS milliseconds
//   trickleafter N     trickle only from the (N+1)th request of this target on
//   require NAME: VALUE answer 403 unless the request carries this header
//   type VALUE         the Content-Type (application/octet-stream unless set)
// Switches of the resuming tests (answers counted per file):
//   ranges             serve byte ranges (206), honouring If-Range against the ETag
//   etag VALUE         an ETag header
//   dropevery N        every answer hangs up after N bytes of its body
//   dropfirst K N      the first K answers hang up after N bytes
//   stallfirst K N     the first K answers go silent at byte N of the file
//                      (a range from there on sends nothing), the
//                      connection open while the client stays
//   version2 VALUE     from the second answer on, serve NAME.v2 with ETag VALUE
//   busyafter K S      answers after the K-th are 503 with Retry-After S
//   rate N             send at most N bytes a second on each connection
// Ranged requests are also appended to ROOT/ranges.log as "HOST TARGET RANGE".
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
#include <map>
#include <memory>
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
    long trickleAfter = 0;
    std::vector<std::pair<std::string, std::string>> required;
    std::string type = "application/octet-stream";
};

// "NAME: VALUE" split at the colon, blanks after it dropped.
std::optional<std::pair<std::string, std::string>> HeaderOfLine(const std::string& line) {
    const auto colon = line.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto value = line.find_first_not_of(' ', colon + 1);
    return std::make_pair(line.substr(0, colon),
                          value == std::string::npos ? std::string() : line.substr(value));
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

// Calls `apply` with the first word of each line of a .meta file and a
// stream of the rest of the line.
template <typename Apply> void ForEachSwitch(const std::string& path, Apply apply) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        apply(word, words);
    }
}

Switches ReadSwitches(const std::string& path) {
    Switches switches;
    ForEachSwitch(path, [&switches](const std::string& word, std::istringstream& words) {
        if (word == "status") {
            words >> switches.status;
        } else if (word == "header") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            if (const auto header = HeaderOfLine(rest))
                switches.headers.push_back(*header);
        } else if (word == "type") {
            std::getline(words >> std::ws, switches.type);
        } else if (word == "require") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            if (const auto header = HeaderOfLine(rest))
                switches.required.push_back(*header);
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
        } else if (word == "trickleafter") {
            words >> switches.trickleAfter;
        }
    });
    return switches;
}

// ---------------------------------------------------------------- resuming

struct ResumeSwitches {
    bool any = false;
    bool ranges = false;
    std::string etag;
    long dropEvery = -1;
    int dropFirst = 0;
    long dropFirstAt = -1;
    int stallFirst = 0;
    long stallFirstAt = -1;
    std::string version2;
    int busyAfter = -1;
    int busyWait = 0;
    long rate = 0;
};

ResumeSwitches ReadResumeSwitches(const std::string& path) {
    ResumeSwitches switches;
    ForEachSwitch(path, [&switches](const std::string& word, std::istringstream& words) {
        bool known = true;
        if (word == "ranges")
            switches.ranges = true;
        else if (word == "etag")
            words >> switches.etag;
        else if (word == "dropevery")
            words >> switches.dropEvery;
        else if (word == "dropfirst")
            words >> switches.dropFirst >> switches.dropFirstAt;
        else if (word == "stallfirst")
            words >> switches.stallFirst >> switches.stallFirstAt;
        else if (word == "version2")
            words >> switches.version2;
        else if (word == "busyafter")
            words >> switches.busyAfter >> switches.busyWait;
        else if (word == "rate")
            words >> switches.rate;
        else
            known = false;
        switches.any = switches.any || known;
    });
    return switches;
}

// Answers by the resuming switches; false when the file has none of them.
// Byte ranges are cut by cpp-httplib from the provider's full size, so a
// Range the answer must ignore is dropped from the request first.
bool ServeResuming(const std::string& root, const std::string& host, const std::string& file,
                   const httplib::Request& req, httplib::Response& res, std::mutex& logMutex) {
    const ResumeSwitches switches = ReadResumeSwitches(file + ".meta");
    if (!switches.any)
        return false;
    static std::map<std::string, int> answers;
    int number = 0;
    {
        std::lock_guard lock(logMutex);
        number = ++answers[file];
        if (req.has_header("Range"))
            std::ofstream(root + "/ranges.log", std::ios::app)
                << host << ' ' << req.target << ' ' << req.get_header_value("Range") << '\n';
    }
    if (switches.busyAfter >= 0 && number > switches.busyAfter) {
        const_cast<httplib::Request&>(req).ranges.clear(); // not a part of the file
        res.status = 503;
        res.set_header("Retry-After", std::to_string(switches.busyWait));
        res.set_content("busy", "text/plain");
        return true;
    }
    const bool second = !switches.version2.empty() && number > 1;
    auto body = ReadFile(second ? file + ".v2" : file);
    if (!body) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return true;
    }
    const std::string etag = second ? switches.version2 : switches.etag;
    if (!etag.empty())
        res.set_header("ETag", etag);
    const bool sameVersion =
        !req.has_header("If-Range") || req.get_header_value("If-Range") == etag;
    if (switches.ranges)
        res.set_header("Accept-Ranges", "bytes");
    if (!switches.ranges || !sameVersion)
        const_cast<httplib::Request&>(req).ranges.clear(); // the whole file instead
    long cut = switches.dropEvery;
    if (number <= switches.dropFirst)
        cut = switches.dropFirstAt;
    const long stallAt = number <= switches.stallFirst ? switches.stallFirstAt : -1;
    auto shared = std::make_shared<std::string>(std::move(*body));
    auto sent = std::make_shared<std::size_t>(0);
    const long rate = switches.rate;
    res.set_content_provider(
        shared->size(), "application/octet-stream",
        [shared, sent, cut, rate, stallAt](size_t offset, size_t length, httplib::DataSink& sink) {
            if (stallAt >= 0 && offset >= static_cast<size_t>(stallAt)) {
                // Silent while the client waits, for two minutes at most.
                for (int i = 0; i < 1200 && sink.is_writable(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return false; // hang up
            }
            if (stallAt >= 0)
                length = std::min(length, static_cast<size_t>(stallAt) - offset);
            if (cut >= 0 && *sent >= static_cast<size_t>(cut))
                return false; // hang up
            size_t n = std::min<size_t>({length, 64 * 1024, shared->size() - offset});
            if (cut >= 0)
                n = std::min(n, static_cast<size_t>(cut) - *sent);
            if (rate > 0)
                std::this_thread::sleep_for(
                    std::chrono::microseconds(static_cast<long long>(n) * 1000000 / rate));
            *sent += n;
            return sink.write(shared->data() + offset, n);
        });
    return true;
}

} // namespace

struct TlsListener {
    int port = 0;
    std::string cert;
    std::string key;
};

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: fakesites ROOT [PORT] [--tls PORT CERT KEY]...\n";
        return 2;
    }
    // The server lives no longer than the test run that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string root = argv[1];
    int port = 80;
    std::vector<TlsListener> tlsListeners;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tls" && i + 3 < argc) {
            tlsListeners.push_back({std::atoi(argv[i + 1]), argv[i + 2], argv[i + 3]});
            i += 3;
        } else {
            port = std::atoi(argv[i]);
        }
    }
    std::mutex logMutex;
    std::map<std::string, long> requestCounts; // by fixture file, under logMutex

    const auto answer = [&](const httplib::Request& req, httplib::Response& res) {
        const std::string host = tarnix::test::HostFolderName(req.get_header_value("Host"));
        {
            std::lock_guard lock(logMutex);
            std::ofstream(root + "/requests.log", std::ios::app)
                << host << ' ' << req.target << '\n';
        }
        const std::string file =
            root + "/" + host + "/" + tarnix::test::FixtureFileName(req.target);
        const Switches switches = ReadSwitches(file + ".meta");
        long earlierRequests = 0;
        {
            std::lock_guard lock(logMutex);
            earlierRequests = requestCounts[file]++;
        }
        for (const auto& [name, value] : switches.required)
            if (!req.has_header(name.c_str()) || req.get_header_value(name.c_str()) != value) {
                res.status = 403;
                res.set_content("forbidden: " + name + " missing", "text/plain");
                return;
            }
        for (const auto& [name, value] : switches.headers)
            res.set_header(name, value);
        if (!switches.redirect.empty()) {
            res.set_redirect(switches.redirect);
            return;
        }
        if (ServeResuming(root, host, file, req, res, logMutex))
            return;
        // Big media is streamed from the file as it is read.
        std::error_code sizeError;
        const auto fileSize = std::filesystem::file_size(file, sizeError);
        if (!sizeError && fileSize > kStreamAbove && switches.drop < 0 && switches.stall < 0 &&
            !switches.noSize) {
            auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
            res.status = switches.status;
            res.set_content_provider(
                fileSize, switches.type,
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
        if (switches.trickle >= 0 && earlierRequests >= switches.trickleAfter) {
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
                switches.type, [shared](size_t offset, httplib::DataSink& sink) {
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
            res.set_content(*shared, switches.type);
            return;
        }
        const long cut = switches.drop >= 0 ? switches.drop : switches.stall;
        const bool stall = switches.stall >= 0;
        res.set_content_provider(
            shared->size(), switches.type,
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
    };

    httplib::Server server;
    server.Get(".*", answer);
    if (!server.bind_to_port("0.0.0.0", port)) {
        std::cerr << "fakesites: cannot listen on port " << port << "\n";
        return 1;
    }
    std::vector<std::unique_ptr<httplib::SSLServer>> tlsServers;
    std::vector<std::thread> tlsThreads;
    for (const TlsListener& listener : tlsListeners) {
        auto tls =
            std::make_unique<httplib::SSLServer>(listener.cert.c_str(), listener.key.c_str());
        if (!tls->is_valid()) {
            std::cerr << "fakesites: cannot use the certificate " << listener.cert << "\n";
            return 1;
        }
        tls->Get(".*", answer);
        if (!tls->bind_to_port("0.0.0.0", listener.port)) {
            std::cerr << "fakesites: cannot listen on port " << listener.port << "\n";
            return 1;
        }
        tlsThreads.emplace_back([server = tls.get()] { server->listen_after_bind(); });
        tlsServers.push_back(std::move(tls));
    }
    std::cout << "ready" << std::endl;
    server.listen_after_bind();
    for (auto& tls : tlsServers)
        tls->stop();
    for (auto& thread : tlsThreads)
        thread.join();
    return 0;
}
