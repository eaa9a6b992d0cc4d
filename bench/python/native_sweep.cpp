// The baseline of the Python sweep benchmark: the rows of an inventory CSV
// run in memory by the host library's own sweep of rows (runRows), on the
// same number of threads as plume.sweep, without Python.
//
//   plume_native_sweep INVENTORY.csv JOBS
//
// Prints the wall time in seconds (from the parsed CSV to the outcomes)
// and the number of rows that ran to "ok".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/core/files.h"
#include "host/sweep/sweep.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plume_native_sweep INVENTORY.csv JOBS\n");
        return 2;
    }
    const auto text = plumehost::readFile(argv[1]);
    if (!text) return 2;
    const unsigned jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    const plumehost::CsvTable table = plumehost::parseCsv(*text);
    plumehost::RowsOptions o;
    o.jobs = jobs;
    o.run.echo = false;
    o.run.plots = false;
    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = plumehost::runRows(table.header, table.rows, o);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto ok = std::count_if(outcomes.begin(), outcomes.end(),
                                  [](const auto& r) { return r.status == plumehost::RowStatus::Ok; });
    std::printf("%.4f %zu\n", wall, static_cast<std::size_t>(ok));
    return 0;
}
