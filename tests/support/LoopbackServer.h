/*
 * Serves canned HTTP replies from one background thread, which takes connections one at a time, so
 * a delayed or stalled reply also holds up the next client. A connection carries a single request:
 * it is read up to the blank line, logged, matched by its exact path, answered and closed. The
 * reply table and the request logs are shared with the test's thread under one mutex, while the
 * stop flag and the delay are atomics.
 */
#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for tests of downloads: it serves set replies by path,
// records the requests with their headers, and can misbehave: announce more bytes than it sends,
// send headers and then nothing, or wait before each body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvella::testsupport {

using namespace std::chrono_literals;

class LoopbackServer {
public:
    struct Reply {
        int Status = 200;
        std::string Body;
        // A 10-byte body declared as 100 leaves the client waiting for 90 bytes when the
        // connection closes.
        int64_t DeclaredLength = -1;  // Content-Length; -1: the body's length
        bool Stall = false;           // headers, then silence until the client gives up
    };

    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("loopback server could not listen");
        }
        // Binding to port 0 let the kernel pick a free port, so the number has to be read back
        // before Url can name it.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, since Run uses the listener at once. The socket already listens, so a
        // client connecting before the thread runs waits in the backlog.
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        // The flag comes before the join, which would otherwise never return, and the listener is
        // closed after it because Run still polls that descriptor.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    // Replaces an earlier reply for the path; a request already past its lookup keeps the copy it
    // took.
    void Set(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The header lines of every request, in order ("Name: value" each, lower-cased names).
    std::vector<std::vector<std::string>> RequestHeaders() {
        std::lock_guard lock(mutex_);
        return headers_;
    }
    // Replies that wait this long before their body (a test's chance to cancel mid-way).
    void SetDelay(std::chrono::milliseconds delay) { delay_ = delay; }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 20 ms timeout brings the loop back to check the stop flag even when nobody
            // connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Serve(client);
            ::close(client);
        }
    }

    void Serve(int client) {
        std::string request;
        char buffer[4096];
        // Headers may arrive in several pieces, so reading goes on until the blank line or about
        // 16 KB. A client silent for 2 s is dropped and not logged.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        // In "GET /a.fits HTTP/1.1" the path starts at 4 and the next space is at 11, giving 7
        // characters. A query string stays in the path, so Set must be given it too.
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(path);
            headers_.push_back(HeaderLines(request));
            auto it = replies_.find(path);
            // Copied under the lock so that the slow sending below runs without it, and the test
            // can read the logs meanwhile.
            if (it != replies_.end()) reply = it->second;
            else reply = {404, "not found"};
        }
        const int64_t declared = reply.DeclaredLength >= 0 ? reply.DeclaredLength : static_cast<int64_t>(reply.Body.size());
        const std::string head = "HTTP/1.1 " + std::to_string(reply.Status) + " X\r\nContent-Length: " +
                                 std::to_string(declared) + "\r\nConnection: close\r\n\r\n";
        Send(client, head);
        if (const auto delay = delay_.load(); delay.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + delay;
            while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        }
        if (reply.Stall) {
            // Silent until the client hangs up (or the test ends).
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!stop_ && std::chrono::steady_clock::now() < until) {
                pollfd p{client, POLLIN, 0};
                // A result of 0 from recv means the client hung up; bytes it still sends are
                // discarded and the silence goes on.
                if (::poll(&p, 1, 20) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0) return;
            }
            return;
        }
        Send(client, reply.Body);
    }

    static std::vector<std::string> HeaderLines(const std::string& request) {
        std::vector<std::string> lines;
        // Starts at the break that ends the request line, which is thereby left out. Two breaks in
        // a row mark the end of the headers.
        size_t at = request.find("\r\n");
        while (at != std::string::npos) {
            const size_t next = request.find("\r\n", at + 2);
            if (next == std::string::npos || next == at + 2) break;
            std::string line = request.substr(at + 2, next - at - 2);
            const size_t colon = line.find(':');
            for (size_t i = 0; i < colon && i < line.size(); ++i) line[i] = char(std::tolower((unsigned char)line[i]));
            lines.push_back(std::move(line));
            at = next;
        }
        return lines;
    }

    static void Send(int client, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a client that has gone into an error instead of a SIGPIPE, which would end the test
            // program.
            const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> requests_;
    std::vector<std::vector<std::string>> headers_;
    std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds(0)};
};

}  // namespace orvella::testsupport
