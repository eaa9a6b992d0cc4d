// The thread pipeline of a sweep's rows: read in order, run on a pool of
// workers, handed over in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/sweep/result_columns.h"

namespace plumehost::sweeping {

// Runs rows read by `next` on `jobs` threads, handing each outcome to
// `sink` in row order, under one lock. Rows are read, claimed and handed
// over in batches of up to kBatch; at most `window` rows are between being
// read and being handed over, whatever their run times. Once `sink`
// returns false no further row is started, but those already done in
// order are handed over.
struct Item {
    std::size_t index = 0;
    std::vector<std::string> cells;
};

template <class Next, class Work, class Sink>
void pipeline(unsigned jobs, Next&& next, Work&& work, Sink&& sink) {
    // One job runs on the calling thread: a build without threads (the
    // WebAssembly one) sweeps this way, and one job needs no other thread.
    if (jobs <= 1) {
        Item item;
        while (next(item))
            if (!sink(work(item, 0u))) break;
        return;
    }
    const std::size_t workers = std::max(1u, jobs);
    // Rows are read, claimed and handed over a batch at a time: the lock is
    // taken and threads are woken once a batch, not once a row.
    constexpr std::size_t kBatch = 32;
    const std::size_t window = std::max<std::size_t>(64, workers * kBatch);
    struct Slot {
        Item item;
        RowOutcome out;
        bool done = false;
    };
    std::vector<Slot> ring(window);
    std::mutex m;
    std::condition_variable work_cv, space_cv;
    std::size_t read = 0, claimed = 0, written = 0;
    bool eof = false, stop = false;
    std::atomic<bool> halted{false};  // `stop`, for the rows of a batch between locks

    auto worker = [&](unsigned self) {
        for (;;) {
            std::size_t from, count;
            {
                std::unique_lock lock(m);
                work_cv.wait(lock, [&] { return claimed < read || eof || stop; });
                if (stop || claimed >= read) return;
                // A fair share of the rows waiting, at most a batch.
                count = std::clamp<std::size_t>((read - claimed) / workers, 1, kBatch);
                from = claimed;
                claimed += count;
            }
            // The slots from..from+count are this worker's alone until they
            // are marked done (under the lock).
            std::size_t ran = 0;
            for (; ran < count && !halted.load(std::memory_order_relaxed); ++ran)
                ring[(from + ran) % window].out = work(ring[(from + ran) % window].item, self);
            std::unique_lock lock(m);
            for (std::size_t i = from; i < from + ran; ++i) ring[i % window].done = true;
            bool moved = false;
            while (written < read && ring[written % window].done) {
                Slot& w = ring[written % window];
                w.done = false;
                if (!sink(std::move(w.out))) stop = true;
                w.out = RowOutcome{};
                ++written;
                moved = true;
            }
            if (moved) space_cv.notify_one();
            if (stop) {
                halted = true;
                space_cv.notify_one();
                work_cv.notify_all();
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < workers; ++j) pool.emplace_back(worker, j);
    try {
        for (bool more = true; more;) {
            std::size_t room;
            {
                std::unique_lock lock(m);
                space_cv.wait(lock, [&] { return read - written < window || stop; });
                if (stop) break;
                room = std::min(kBatch, window - (read - written));
            }
            // The slots from read on are the reader's alone: no worker
            // claims them and the sink has handed them over.
            std::size_t got = 0;
            while (got < room && (more = next(ring[(read + got) % window].item))) ++got;
            if (got == 0) break;
            {
                std::lock_guard lock(m);
                read += got;
            }
            work_cv.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard lock(m);
            eof = stop = true;
            halted = true;
        }
        work_cv.notify_all();
        for (auto& t : pool) t.join();
        throw;
    }
    {
        std::lock_guard lock(m);
        eof = true;
    }
    work_cv.notify_all();
    for (auto& t : pool) t.join();
}

// The threads of `jobs` (0: one per core).
inline unsigned jobsOf(unsigned jobs) { return jobs ? jobs : std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace plumehost::sweeping
