// A cpp-httplib server on 127.0.0.1 with a free port, running on its own
// thread for the life of the object. Tests register handlers on `server`
// before calling Start().
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace tarnix::test {

class LocalServer {
  public:
    httplib::Server server;

    LocalServer() = default;
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    ~LocalServer() {
        server.stop();
        if (thread_.joinable())
            thread_.join();
    }

    void Start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }

    int port() const { return port_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& pathAndQuery) const {
        return "http://" + Host() + pathAndQuery;
    }

  private:
    int port_ = 0;
    std::thread thread_;
};

} // namespace tarnix::test
