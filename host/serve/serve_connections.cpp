// Connections of the web server: headers awaited by one thread, requests
// handled by a bounded set of workers, every read within a deadline.
#include "host/serve/serve_connections.h"

#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace plumehost {

namespace {

using Clock = std::chrono::steady_clock;

// Runs each task at once on the caller's thread: the server's accept loop
// only hands each connection to the watcher.
class InlineQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// Waits until `fd` is ready for `events` or `deadline` has passed.
bool waitUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

std::string numericName(const sockaddr_storage& a, socklen_t len, int& port) {
    char host[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    port = std::atoi(serv);
    return host;
}

// One connection as the library reads and writes it. What it reads first
// is kept as received, so that the Host header can be given to the
// handlers without the library's decoding.
class Connection final : public httplib::Stream {
public:
    Connection(int fd, Clock::time_point readBy, std::chrono::milliseconds writeTime)
        : fd_(fd), readBy_(readBy), writeTime_(writeTime) {}

    bool is_readable() const override { return at_ < end_ || waitUntil(fd_, POLLIN, readBy_); }
    bool is_writable() const override { return waitUntil(fd_, POLLOUT, writeBy()); }

    ssize_t read(char* ptr, size_t size) override {
        if (at_ == end_ && !fill()) return eof_ ? 0 : -1;
        const std::size_t n = std::min(size, end_ - at_);
        std::memcpy(ptr, buffer_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntil(fd_, POLLOUT, writeBy())) continue;
            return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = numericName(a, len, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = numericName(a, len, port);
    }
    socket_t socket() const override { return fd_; }

    // Puts the Host lines as received in place of the library's decoded
    // ones. The header lines are read by the library's rules: a line
    // that does not end with CR LF is skipped, an empty one ends them,
    // a header with an empty value is not one.
    void restoreHost(httplib::Request& req) const {
        std::vector<std::string> hosts;
        std::string_view head(received_);
        auto next = head.find('\n');
        while (next != std::string_view::npos) {
            head.remove_prefix(next + 1);
            next = head.find('\n');
            if (next == std::string_view::npos) break;
            std::string_view line = head.substr(0, next);
            if (line.empty() || line.back() != '\r') continue;
            line.remove_suffix(1);
            if (line.empty()) break;
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            if (value.empty() || key.size() != 4 || ::strncasecmp(key.data(), "host", 4) != 0) continue;
            hosts.emplace_back(value);
        }
        req.headers.erase("Host");
        for (auto& h : hosts) req.headers.emplace("Host", std::move(h));
    }

private:
    bool fill() {
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
            if (n > 0) {
                at_ = 0, end_ = static_cast<std::size_t>(n);
                if (received_.size() < kKept) received_.append(buffer_, std::min(end_, kKept - received_.size()));
                return true;
            }
            if (n == 0) return eof_ = true, false;
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntil(fd_, POLLIN, readBy_)) continue;
            return false;
        }
    }

    Clock::time_point writeBy() const {
        if (!writing_) writing_ = true, writeBy_ = Clock::now() + writeTime_;
        return writeBy_;
    }

    static constexpr std::size_t kKept = 64 * 1024;
    int fd_;
    Clock::time_point readBy_;
    std::chrono::milliseconds writeTime_;
    mutable bool writing_ = false;
    mutable Clock::time_point writeBy_;
    char buffer_[4096];
    std::size_t at_ = 0, end_ = 0;
    bool eof_ = false;
    std::string received_;
};

// A short answer sent without waiting, then the connection closed.
void answerAndClose(int fd, int status, std::string_view reason, std::string_view message) {
    const std::string body = fmt::format("{{\"error\":\"{}\"}}", message);
    const std::string text = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
        reason, body.size(), body);
    [[maybe_unused]] const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

constexpr std::uint64_t kWakeId = 0;

// What the watcher looks at of a connection: the headers and the start of
// the body. A request whose body is longer goes to a worker once that much
// has come (it reads the rest within the request's deadline). Both stay
// well within what the kernel holds for a connection not yet read from.
constexpr std::size_t kPeekHead = 16 * 1024, kPeekBody = 16 * 1024;

// True when the bytes hold the request's headers and its body, or as much
// of the body as the watcher waits for.
bool requestArrived(std::string_view got) {
    if (got.size() >= kPeekHead + kPeekBody) return true;
    const auto end = got.find("\n\r\n");
    if (end == std::string_view::npos) return got.size() >= kPeekHead;
    const std::size_t bodyAt = end + 3;
    // The length the headers give, if any; a body sent in chunks is left
    // to the worker.
    std::size_t length = 0;
    const std::string_view head = got.substr(0, bodyAt);
    for (std::size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
        const std::string_view line = head.substr(at + 1, head.find('\n', at + 1) - at - 1);
        constexpr std::string_view name = "content-length:";
        if (line.size() <= name.size() || ::strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
        std::size_t i = name.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        length = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && length < kPeekBody; ++i)
            length = length * 10 + static_cast<std::size_t>(line[i] - '0');
        break;
    }
    return got.size() - bodyAt >= std::min(length, kPeekBody);
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
    new_task_queue = [] { return new InlineQueue; };
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) throw std::runtime_error(std::string("cannot watch connections: ") + strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    watcher_ = std::thread([this] { watch(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(limits_.workers, 1); ++i)
        workers_.emplace_back([this] { work(); });
}

GuardedServer::~GuardedServer() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
    readyCv_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    for (const auto& p : waiting_) ::close(p.fd);
    for (const auto& p : ready_) ::close(p.fd);
    ::close(epoll_);
    ::close(wake_);
}

void GuardedServer::widenBacklog(int backlog) {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, backlog);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    std::lock_guard lock(m_);
    if (stopping_) {
        ::close(sock);
        return false;
    }
    // Past the bound, the connection that has waited longest goes: a
    // request on this machine sends its headers in a moment.
    if (waiting_.size() >= std::max<std::size_t>(limits_.waiting, 1)) {
        const Pending oldest = waiting_.front();
        byId_.erase(oldest.id);
        waiting_.pop_front();
        answerAndClose(oldest.fd, 503, "Service Unavailable", "too many connections are waiting; try again");
    }
    const Pending p{sock, ++lastId_, Clock::now()};
    waiting_.push_back(p);
    byId_[p.id] = std::prev(waiting_.end());
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = p.id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &ev) != 0) {
        byId_.erase(p.id);
        waiting_.pop_back();
        ::close(sock);
        return false;
    }
    return true;
}

void GuardedServer::watch() {
    epoll_event events[64];
    std::vector<char> peek(kPeekHead + kPeekBody);
    for (;;) {
        int timeout = 1000;
        {
            std::lock_guard lock(m_);
            if (stopping_) return;
            if (!waiting_.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().arrived +
                                                                               limits_.headerTime - Clock::now());
                timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
            }
        }
        const int n = ::epoll_wait(epoll_, events, 64, timeout);
        std::lock_guard lock(m_);
        if (stopping_) return;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == kWakeId) continue;
            const auto found = byId_.find(id);
            if (found == byId_.end()) continue;
            const Pending p = *found->second;
            const ssize_t got = ::recv(p.fd, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
            const bool whole = got > 0 && requestArrived(std::string_view(peek.data(), static_cast<std::size_t>(got)));
            const bool hungUp = (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
            const bool again = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            if (!whole && !(got > 0 && hungUp) && (again || got > 0)) continue;
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, p.fd, nullptr);
            waiting_.erase(found->second);
            byId_.erase(found);
            if (got > 0) hand(p);  // a request, whole or cut short by the client: a worker answers it
            else ::close(p.fd);    // gone before sending anything
        }
        const auto now = Clock::now();
        while (!waiting_.empty() && waiting_.front().arrived + limits_.headerTime <= now) {
            const Pending p = waiting_.front();
            byId_.erase(p.id);
            waiting_.pop_front();
            answerAndClose(p.fd, 408, "Request Timeout",
                           fmt::format("the request did not arrive within {} s",
                                       std::chrono::duration<double>(limits_.headerTime).count()));
        }
    }
}

void GuardedServer::hand(const Pending& p) {
    if (ready_.size() >= std::max<std::size_t>(limits_.queued, 1))
        return answerAndClose(p.fd, 503, "Service Unavailable", "the server is busy; try again");
    ready_.push_back(p);
    readyCv_.notify_one();
}

void GuardedServer::work() {
    for (;;) {
        Pending p;
        {
            std::unique_lock lock(m_);
            readyCv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            if (stopping_) return;
            p = ready_.front();
            ready_.pop_front();
        }
        handle(p);
    }
}

void GuardedServer::handle(const Pending& p) {
    {
        Connection conn(p.fd, p.arrived + limits_.requestTime, limits_.writeTime);
        bool closed = false;
        process_request(conn, true, closed, [&conn](httplib::Request& req) { conn.restoreHost(req); });
    }
    // The answer is sent; what the client still sends is read and dropped
    // for a moment, so that closing does not reset the connection before
    // the client has read the answer.
    ::shutdown(p.fd, SHUT_WR);
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    char sink[4096];
    std::size_t dropped = 0;
    while (dropped < (1u << 20) && waitUntil(p.fd, POLLIN, until)) {
        const ssize_t n = ::recv(p.fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) break;
        if (n > 0) dropped += static_cast<std::size_t>(n);
    }
    ::close(p.fd);
}

}  // namespace plumehost
