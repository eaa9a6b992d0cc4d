// Times whole program runs side by side, for bench/programs.sh.
//
//   program_timer ROUNDS WORKDIR JOBFILE
//
// JOBFILE has one job per line, fields separated by tabs:
//   name  program  inputs-folder  stdin  mode
// `inputs-folder` is copied into the job's run directory before each run
// ("-" for none; the files of its expected/ folder are left out); `stdin`
// names a file of the run directory ("-" for /dev/null); `mode` is
// "fresh" (a new, empty run directory every run) or "same" (the inputs
// copied again over the outputs of the previous run, as when a run is
// repeated where it ran before). Standard output goes to the file "stdout"
// of the run directory.
//
// In "fresh" mode no run directory is removed before the last round: each
// run has one of its own (the job's name and the round), and all of them go
// at the end, so that the timer's own removals do not weigh on the runs it
// times. This file system (ext4 here, without a journal) steps over the
// inodes freed in the last minutes whenever it allocates one. With a job's
// previous directory removed just before its next run, valtor (which
// creates eight files) measured 0.13-0.29 of a ratio higher in runs made
// soon after many files had been removed, and the same at other times; the
// empty programs, which create none, the same always. A run of N rounds
// keeps some N times 60 KB per job until it ends.
//
// Each round runs every job once, so that the jobs share whatever the
// machine is doing at that moment, in an order shuffled afresh each round
// (from a fixed seed, so a run can be repeated): a fixed order would give
// each job the same neighbours every round, and a job's time depends on
// what ran just before it (caches, the file system's recent work), which
// biased a fixed position by up to a tenth of a ratio. Only the time
// from fork to the end of wait is measured; preparing and removing run
// directories is not. One untimed round comes first. One line per run on
// standard output:
//   round  name  wall-us  cpu-us  max-rss-kB  exit-status
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Job {
    std::string name, program, inputs, input, mode;
};

struct Sample {
    long wallUs = 0, cpuUs = 0, rssKb = 0;
    int status = -1;
};

std::vector<Job> readJobs(const char* path) {
    std::ifstream in(path);
    std::vector<Job> jobs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Job j;
        if (!std::getline(fields, j.name, '\t') || !std::getline(fields, j.program, '\t') ||
            !std::getline(fields, j.inputs, '\t') || !std::getline(fields, j.input, '\t') ||
            !std::getline(fields, j.mode, '\t')) {
            std::cerr << "program_timer: bad job line: " << line << "\n";
            std::exit(2);
        }
        jobs.push_back(j);
    }
    return jobs;
}

void copyInputs(const Job& job, const fs::path& dir) {
    if (job.inputs == "-") return;
    for (const auto& entry : fs::directory_iterator(job.inputs)) {
        if (!entry.is_regular_file()) continue;
        fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

long micros(const timespec& a, const timespec& b) {
    return (b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000L;
}

Sample runOnce(const Job& job, const fs::path& dir) {
    Sample s;
    const std::string input = job.input == "-" ? std::string("/dev/null") : (dir / job.input).string();
    const std::string output = (dir / "stdout").string();
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
        close(in);
        close(out);
        execl(job.program.c_str(), job.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        std::perror("program_timer: fork");
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    s.wallUs = micros(start, end);
    s.cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
              usage.ru_stime.tv_usec;
    s.rssKb = usage.ru_maxrss;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: program_timer ROUNDS WORKDIR JOBFILE\n";
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const fs::path work = fs::absolute(argv[2]);
    const std::vector<Job> jobs = readJobs(argv[3]);
    fs::create_directories(work);
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937 shuffler(20261225);
    for (int round = 0; round <= rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (const std::size_t j : order) {
            const Job& job = jobs[j];
            const bool same = job.mode == "same";
            const fs::path dir = same ? work / job.name : work / (job.name + "." + std::to_string(round));
            if (!same || round == 0) fs::create_directories(dir);
            copyInputs(job, dir);
            const Sample s = runOnce(job, dir);
            if (round == 0) continue;  // the untimed warm-up round
            std::printf("%d\t%s\t%ld\t%ld\t%ld\t%d\n", round, job.name.c_str(), s.wallUs, s.cpuUs, s.rssKb, s.status);
        }
    }
    fs::remove_all(work);
    return 0;
}
