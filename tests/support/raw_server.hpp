// A one-answer-fits-all TCP server on 127.0.0.1 for tests that need exact
// control over the bytes on the wire (header spelling, stalls, cut-offs).
#pragma once

#include "support/listening_socket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tarnix::test {

// A whole 200 answer carrying `body`, for a RawServer to send.
inline std::string OkAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

class RawServer {
  public:
    // `response` is written after the request headers have arrived; with
    // `stallAfterResponse`, the connection then stays open without sending.
    explicit RawServer(std::string response, bool stallAfterResponse = false)
        : response_(std::move(response)), stall_(stallAfterResponse) {
        thread_ = std::thread([this] { Serve(); });
    }

    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    ~RawServer() {
        stop_ = true;
        thread_.join();
    }

    int port() const { return listener_.port(); }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

  private:
    void Serve() {
        while (WaitReadable(listener_.fd(), stop_)) {
            const int client = ::accept(listener_.fd(), nullptr, nullptr);
            if (client < 0)
                continue;
            ReadHead(client, stop_);
            ::send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
            if (stall_) {
                char buffer[4096];
                while (!stop_ && WaitReadable(client, stop_)) {
                    if (::recv(client, buffer, sizeof buffer, 0) <= 0)
                        break;
                }
            }
            ::close(client);
        }
    }

    std::string response_;
    bool stall_;
    ListeningSocket listener_{8};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace tarnix::test
