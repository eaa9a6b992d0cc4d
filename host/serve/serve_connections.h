// The connections of plumehost serve. A connection is handed to a worker
// only once its request has arrived (its headers and its body, or the
// first 16 KiB of a longer body): until then one thread watches every
// connection at once, so clients that send slowly (or not at all) hold no
// worker, and the others are answered as usual. Each connection carries
// one request, read whole within a deadline counted from its arrival; one
// that has not arrived in time is answered 408 and closed. The connections
// still arriving and the requests waiting for a worker are bounded: past
// the first bound the connection waiting longest is dropped (503), past
// the second a request is answered 503 at once.
//
// The request's Host header reaches the handlers exactly as received (the
// HTTP library would percent-decode it), every Host line of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace plumehost {

struct ConnectionLimits {
    std::chrono::milliseconds headerTime{5000};    // from arrival to the hand-over to a worker
    std::chrono::milliseconds requestTime{20000};  // from arrival to the end of the body
    std::chrono::milliseconds writeTime{30000};    // for the whole answer
    std::size_t waiting = 1024;                    // connections whose request is still coming
    std::size_t workers = 16;                      // requests handled at the same time
    std::size_t queued = 256;                      // requests waiting for a worker
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits = {});
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    // Once bound: lets the kernel hold up to `backlog` connections not yet
    // accepted (the library asks for 5, which a burst of connections
    // overruns: their clients then wait seconds to retry).
    void widenBacklog(int backlog = 1024);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        int fd = -1;
        std::uint64_t id = 0;  // 0 is the watcher's own wake-up
        Clock::time_point arrived;
    };

    // Called by the library for each accepted connection, on the thread
    // that accepts: the connection joins those waiting for their headers.
    bool process_and_close_socket(socket_t sock) override;

    void watch();                   // the thread that waits for requests to arrive
    void work();                    // a worker
    void handle(const Pending& p);  // one request on a worker
    void hand(const Pending& p);    // to a worker, or 503

    ConnectionLimits limits_;
    int epoll_ = -1, wake_ = -1;
    std::mutex m_;  // guards what follows
    std::list<Pending> waiting_;
    std::map<std::uint64_t, std::list<Pending>::iterator> byId_;
    std::uint64_t lastId_ = 0;
    std::deque<Pending> ready_;
    std::condition_variable readyCv_;
    bool stopping_ = false;
    std::thread watcher_;
    std::vector<std::thread> workers_;
};

}  // namespace plumehost
