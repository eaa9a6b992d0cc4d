// The baseline of the Python sweep benchmark: the rows of an inventory CSV
// run in memory on a pool of threads by the host library alone, as
// plume.sweep runs them, without Python.
//
//   plume_native_sweep INVENTORY.csv JOBS
//
// Prints the wall time in seconds and the number of rows that ran.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "plumehost/files.h"
#include "plumehost/run.h"
#include "plumehost/sweep.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plume_native_sweep INVENTORY.csv JOBS\n");
        return 2;
    }
    const auto text = plumehost::readFile(argv[1]);
    if (!text) return 2;
    const unsigned jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    const auto start = std::chrono::steady_clock::now();
    const plumehost::CsvTable table = plumehost::parseCsv(*text);
    const std::size_t n = table.rows.size();
    std::vector<nlohmann::ordered_json> maxima(n);
    std::atomic<std::size_t> next{0}, ok{0};
    plumehost::RunOptions o;
    o.echo = false;
    o.plots = false;
    auto work = [&] {
        for (std::size_t i; (i = next++) < n;) {
            plumehost::Parsed p = plumehost::readScenario(plumehost::rowDocument(table, i, {}), "row");
            if (!p.scenario) continue;
            plumehost::RunReport r = plumehost::runScenario(*p.scenario, {}, o);
            if (r.ok) maxima[i] = r.result["maxima"], ++ok;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < jobs; ++j) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f %zu\n", wall, ok.load());
    return 0;
}
