// Times a sweep of point-source scenarios (full meteorology, automated
// distances 1 to 50000 m) of the model programs, each row in its run
// directory (--processes --keep-files), with one worker and with one
// worker per core, and splits the time of a scenario into the host's own
// work (reading and checking the row, writing the input files, reading the
// results, writing result.json and curve.csv) and the model's run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/core/input_files.h"
#include "host/core/results.h"
#include "host/sweep/sweep.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    char tmpl[] = "/tmp/plumehost-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;

    // Stacks from 20 to 119 m and emission rates from 10 to 1000 g/s.
    std::string csv =
        "model,title,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,source.ZR,source.IOPT,"
        "meteorology.IMET,automated.1.XMIN,automated.1.XMAX\n";
    for (int i = 0; i < rows; ++i)
        csv += "valtor,BENCH STACK " + std::to_string(i) + ",point," + std::to_string(10 + (i * 37) % 991) + "," +
               std::to_string(20 + i % 100) + ",2,10,420,293,0," + std::to_string(1 + i % 2) + ",1,1,50000\n";
    std::ofstream(dir / "inventory.csv") << csv;

    auto sweep = [&](unsigned jobs, const std::string& name) {
        plumehost::SweepOptions o;
        o.outDir = dir / name;
        o.jobs = jobs;
        o.progress = false;
        o.run.binDir = PLUMEHOST_MODEL_DIR;
        o.run.inProcess = false;  // the model programs, each row in its run directory
        o.keepFiles = true;
        o.run.plots = false;
        const auto t = Clock::now();
        plumehost::SweepSummary s = plumehost::runSweep(dir / "inventory.csv", o);
        const double wall = std::chrono::duration<double>(Clock::now() - t).count();
        const double host = s.hostSeconds, model = s.modelSeconds;
        std::printf("%-22s %2u worker(s): %7.2f s wall, %6.2f ms per scenario; %zu ok, %zu failed\n", name.c_str(),
                    jobs, wall, wall / rows * 1000, s.ok, s.failed);
        std::printf("%-22s   per scenario: host %.3f ms, model run %.3f ms (host/model %.1f%%)\n", "",
                    host / rows * 1000, model / rows * 1000, model > 0 ? 100 * host / model : 0.0);
        return wall;
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("%d point-source scenarios, full meteorology, automated distances 1..50000 m\n", rows);
    const double one = sweep(1, "one-worker");
    const double all = sweep(cores, "all-workers");
    std::printf("speed-up with %u workers: %.1fx\n", cores, one / all);

    // The host's work alone, in-process: check a row, write its input
    // files in memory, read the results of a finished run back.
    const fs::path done = dir / "one-worker" / "row-0001";
    plumehost::CsvTable t = plumehost::parseCsv(csv);
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < rows; ++i) {
        plumehost::Parsed p = plumehost::readScenario(plumehost::rowDocument(t, static_cast<std::size_t>(i), {}),
                                                      "bench");
        if (!p.scenario) return 1;
        for (const auto& f : plumehost::modelInput(*p.scenario).files) bytes += f.content.size();
        plumehost::Results r = plumehost::readResults(*p.scenario, done);
        bytes += plumehost::curveCsv(r.table).size();
    }
    const double each = std::chrono::duration<double>(Clock::now() - start).count() / rows;
    std::printf("host work in-process (check, inputs, read-back): %.3f ms per scenario (%zu bytes)\n", each * 1000,
                bytes);
    fs::remove_all(dir);
    return 0;
}
