// The thread pipeline of a sweep's rows: read in order, run on a pool of
// workers, handed over in order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/sweep/result_columns.h"

namespace plumehost::sweeping {

// Runs rows read by `next` on `jobs` threads, handing each outcome to
// `sink` in row order, under one lock. At most `window` rows are between
// being read and being handed over, whatever their run times.
struct Item {
    std::size_t index = 0;
    std::vector<std::string> cells;
};

template <class Next, class Work, class Sink>
void pipeline(unsigned jobs, Next&& next, Work&& work, Sink&& sink) {
    const std::size_t window = std::max<std::size_t>(64, std::size_t{jobs} * 32);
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

    auto worker = [&](unsigned self) {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(m);
                work_cv.wait(lock, [&] { return claimed < read || eof || stop; });
                if (stop || claimed >= read) return;
                i = claimed++;
            }
            Slot& s = ring[i % window];
            RowOutcome out = work(s.item, self);
            std::unique_lock lock(m);
            s.out = std::move(out);
            s.done = true;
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
            if (stop) work_cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < std::max(1u, jobs); ++j) pool.emplace_back(worker, j);
    try {
        for (;;) {
            {
                std::unique_lock lock(m);
                space_cv.wait(lock, [&] { return read - written < window || stop; });
                if (stop) break;
            }
            // The slot is free: written > read - window.
            Slot& s = ring[read % window];
            if (!next(s.item)) break;
            {
                std::lock_guard lock(m);
                ++read;
            }
            work_cv.notify_one();
        }
    } catch (...) {
        {
            std::lock_guard lock(m);
            eof = stop = true;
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
