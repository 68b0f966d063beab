// What the hand-written test servers share: a TCP socket listening on
// 127.0.0.1 at a free port, waiting for a descriptor to become readable
// while the server runs, and reading a request's head.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace tarnix::test {

class ListeningSocket {
  public:
    explicit ListeningSocket(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, backlog);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }

    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    ~ListeningSocket() { ::close(fd_); }

    int fd() const { return fd_; }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Whether `fd` has something to read (or a connection to accept) before
// `stop` is set; looks again every 50 ms.
inline bool WaitReadable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0)
            return true;
    }
    return false;
}

// What the client sent up to the blank line that ends a request's headers
// (less when it hangs up first or `stop` is set).
inline std::string ReadHead(int client, const std::atomic<bool>& stop) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(client, stop)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
        // A TLS handshake (0x16) to this plain server never ends its head:
        // it gets the plain answer at once, as it would from a real server.
        if (static_cast<unsigned char>(head[0]) < 0x20)
            break;
    }
    return head;
}

} // namespace tarnix::test
