// A passive-mode FTP server on 127.0.0.1 that gives one file to anyone: just
// enough of the dialogue for libcurl to fetch it, so that a test can show
// that an ftp:// address would be answered if the program allowed the scheme.
#pragma once

#include "support/listening_socket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace tarnix::test {

// The server thread starts in the constructor and serves control connections one at a time; data_
// is the port that passive transfers connect to.
class FtpServer {
  public:
    explicit FtpServer(std::string content) : content_(std::move(content)) {
        thread_ = std::thread([this] { Serve(); });
    }

    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // With stop_ set, each WaitReadable loop returns within one 50 ms poll, so join does not hang
    // even while a client is still connected.
    ~FtpServer() {
        stop_ = true;
        thread_.join();
    }

    std::string Url(const std::string& path = "/page.txt") const {
        return "ftp://127.0.0.1:" + std::to_string(control_.port()) + path;
    }

    // Connections accepted on the control port so far.
    int connections() const { return connections_; }

  private:
    // MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE; the result of send is
    // ignored.
    static void Say(int fd, const std::string& line) {
        const std::string wire = line + "\r\n";
        ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    }

    // Only one conversation runs at a time; a second client waits in the backlog of 4 until the
    // first one ends.
    void Serve() {
        while (WaitReadable(control_.fd(), stop_)) {
            const int client = ::accept(control_.fd(), nullptr, nullptr);
            if (client < 0)
                continue;
            ++connections_;
            Converse(client);
            ::close(client);
        }
    }

    // Bytes are buffered until a CRLF arrives; the command is the text before the first space (for
    // example "RETR /page.txt" gives "RETR") and is matched case-sensitively. EPSV names data_'s
    // port, and any unknown command gets 502.
    void Converse(int client) {
        Say(client, "220 ready");
        std::string pending;
        char buffer[1024];
        while (WaitReadable(client, stop_)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<size_t>(n));
            for (auto end = pending.find("\r\n"); end != std::string::npos;
                 end = pending.find("\r\n")) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                const std::string command = line.substr(0, line.find(' '));
                if (command == "USER")
                    Say(client, "331 any password");
                else if (command == "PASS")
                    Say(client, "230 welcome");
                else if (command == "PWD")
                    Say(client, "257 \"/\"");
                else if (command == "EPSV")
                    Say(client, "229 passive (|||" + std::to_string(data_.port()) + "|)");
                else if (command == "TYPE" || command == "CWD")
                    Say(client, "200 ok");
                else if (command == "SIZE")
                    Say(client, "213 " + std::to_string(content_.size()));
                else if (command == "RETR")
                    SendFile(client);
                else if (command == "QUIT") {
                    Say(client, "221 bye");
                    // Leaving here lets Serve close the control socket.
                    return;
                } else
                    Say(client, "502 not here");
            }
        }
    }

    // 150 goes out before the client connects to data_; the whole content is sent in one call, and
    // closing the data socket marks the end of the file. 226 follows even when accept fails, but
    // not when stop_ ends the wait.
    void SendFile(int client) {
        Say(client, "150 sending");
        if (!WaitReadable(data_.fd(), stop_))
            return;
        const int transfer = ::accept(data_.fd(), nullptr, nullptr);
        if (transfer >= 0) {
            ::send(transfer, content_.data(), content_.size(), MSG_NOSIGNAL);
            ::close(transfer);
        }
        Say(client, "226 done");
    }

    std::string content_;
    ListeningSocket control_{4};
    ListeningSocket data_{4};
    std::atomic<bool> stop_{false};
    // Atomic because the test reads it while the server thread counts.
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace tarnix::test
