// A TCP server on 127.0.0.1 whose every answer a test writes by hand: status,
// headers, how much of the body goes out before the connection is cut. Each
// connection is served on its own thread, one request per connection, and
// every request is logged (its Range and If-Range headers included).
#pragma once

#include "support/listening_socket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnix::test {

struct RangeRequest {
    std::string target;
    std::string range;   // the Range header's value, empty when none
    std::string ifRange; // the If-Range header's value
    int openAtOnce = 0;  // connections open when this one came, itself included
    std::string head;    // the request line and header lines, as they came
};

struct RangeReply {
    int status = 200;
    std::vector<std::string> headers; // "Name: value"
    std::string body;
    bool sendLength = true;         // a Content-Length of the body's size
    std::optional<std::size_t> cut; // hang up after this many body bytes
    bool silentAfterCut = false;    // ...or, instead, send nothing more until the client leaves
    std::size_t pace = 0;           // send at most this many bytes every 10 ms (0: at once)
};

// The answer of a server that serves byte ranges of `file` with `etag`: 206
// for a Range whose If-Range (if any) names the current version, else 200.
inline RangeReply ServeFile(const std::string& file, const RangeRequest& request,
                            const std::string& etag, bool announceRanges = true) {
    RangeReply reply;
    if (announceRanges)
        reply.headers.push_back("Accept-Ranges: bytes");
    if (!etag.empty())
        reply.headers.push_back("ETag: " + etag);
    const bool sameVersion = request.ifRange.empty() || request.ifRange == etag;
    if (request.range.rfind("bytes=", 0) == 0 && sameVersion) {
        const std::string bytes = request.range.substr(6);
        const std::size_t dash = bytes.find('-');
        const std::size_t first = std::stoull(bytes.substr(0, dash));
        std::size_t last = file.size() - 1;
        if (dash + 1 < bytes.size())
            last = std::min<std::size_t>(last, std::stoull(bytes.substr(dash + 1)));
        reply.status = 206;
        reply.headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" +
                                std::to_string(last) + "/" + std::to_string(file.size()));
        reply.body = file.substr(first, last - first + 1);
        return reply;
    }
    reply.body = file;
    return reply;
}

class RangeServer {
  public:
    using Handler = std::function<RangeReply(const RangeRequest&, int number)>;

    explicit RangeServer(Handler handler) : handler_(std::move(handler)) {
        acceptor_ = std::thread([this] { Accept(); });
    }

    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;

    ~RangeServer() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& thread : clients_)
            thread.join();
    }

    std::string Url(const std::string& path = "/clip.flv") const {
        return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
    }

    std::vector<RangeRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // The most connections that were open at the same time.
    int MostAtOnce() const { return mostAtOnce_; }

  private:
    static std::string HeaderValue(const std::string& head, const std::string& name) {
        std::size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (head.size() >= at + name.size() + 1 &&
                std::equal(name.begin(), name.end(), head.begin() + static_cast<long>(at),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }) &&
                head[at + name.size()] == ':') {
                std::size_t start = at + name.size() + 1;
                while (start < head.size() && head[start] == ' ')
                    ++start;
                return head.substr(start, head.find("\r\n", start) - start);
            }
        }
        return {};
    }

    void Accept() {
        while (WaitReadable(listener_.fd(), stop_)) {
            const int client = ::accept(listener_.fd(), nullptr, nullptr);
            if (client >= 0)
                clients_.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(int client) {
        const int open = ++open_;
        int most = mostAtOnce_;
        while (open > most && !mostAtOnce_.compare_exchange_weak(most, open)) {
        }
        const std::string head = ReadHead(client, stop_);
        RangeRequest request;
        const std::size_t space = head.find(' ');
        if (space != std::string::npos)
            request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        request.range = HeaderValue(head, "Range");
        request.ifRange = HeaderValue(head, "If-Range");
        request.openAtOnce = open;
        request.head = head;
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            number = static_cast<int>(requests_.size());
        }
        const RangeReply reply = handler_(request, number);
        std::string out =
            "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n";
        for (const std::string& header : reply.headers)
            out += header + "\r\n";
        if (reply.sendLength)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "\r\n";
        out +=
            reply.cut ? reply.body.substr(0, std::min(*reply.cut, reply.body.size())) : reply.body;
        std::size_t sent = 0;
        while (sent < out.size() && !stop_) {
            const std::size_t step = reply.pace > 0 ? reply.pace : out.size();
            const ssize_t n =
                ::send(client, out.data() + sent, std::min(step, out.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
            // No pause after the last bytes: a client that has them all
            // may ask again at once, and must not find this one still open.
            if (reply.pace > 0 && sent < out.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (reply.silentAfterCut) {
            char buffer[4096];
            while (WaitReadable(client, stop_) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
        }
        --open_;
        ::close(client);
    }

    Handler handler_;
    ListeningSocket listener_{32};
    std::atomic<bool> stop_{false};
    std::atomic<int> open_{0};
    std::atomic<int> mostAtOnce_{0};
    mutable std::mutex mutex_;
    std::vector<RangeRequest> requests_;
    std::thread acceptor_;
    std::vector<std::thread> clients_;
};

} // namespace tarnix::test
