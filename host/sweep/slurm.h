// Sweeps (and uncertainty studies) split over the tasks of a Slurm array
// job.
//
// `plumehost sweep FILE --out DIR --slurm` splits the inventory into
// blocks of consecutive rows and writes, in DIR:
//   split.json     what was split: the inventory as given and the folder
//                  it was given from, its size and digest, the blocks'
//                  row ranges, the jobs submitted;
//   sweep.sbatch   the array job, one task per block, each running
//                  `plumehost block DIR K` (block K, counted from 1);
//   blocks/K/      block K's own sweep out directory (results.csv,
//                  failures.log), made by its task;
//   logs/block-K.log  what the task printed.
// `plumehost gather DIR` joins the blocks into DIR/results.csv (and
// DIR/failures.log): the bytes a local sweep of the inventory writes.
//
// Nothing from the inventory reaches a command line or the script: the
// task reads its rows from the inventory itself. sbatch is started
// without a shell, with arguments made of this tool's own words, numbers
// and the folder's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace plumehost {

struct SlurmOptions {
    unsigned tasks = 8;        // blocks (at most one per row)
    unsigned cpusPerTask = 4;  // threads of each task
    std::string partition;     // empty: the cluster's default
    std::string time;          // empty: the partition's default limit
    bool dryRun = false;       // write the script, print the sbatch command
    bool tasksGiven = false;   // --tasks was on the command line
};

inline constexpr unsigned kMaxTasks = 1000;  // Slurm's default largest array
inline constexpr unsigned kMaxCpusPerTask = 4096;

// What is wrong with a partition name or a time limit; empty when it is
// good. A partition is one or more names of letters, digits, '_', '-' and
// '.' separated by commas ("short", "gpu,cpu"); a time limit is one of
// Slurm's forms: M, M:S, H:M:S, D-H, D-H:M, D-H:M:S ("90", "2:00:00",
// "1-12"), or "UNLIMITED".
std::string partitionProblem(std::string_view partition);
std::string timeLimitProblem(std::string_view time);

// Blocks of consecutive rows [first, end) for `rows` rows in at most
// `tasks` blocks: sizes differ by one at most, larger blocks first; one
// empty block for an empty inventory.
std::vector<std::pair<std::size_t, std::size_t>> splitRows(std::size_t rows, unsigned tasks);

// The blocks as Slurm's --array list: "1-3,5,7-8".
std::string arrayList(const std::vector<unsigned>& blocks);

// The text as one word for a POSIX shell, in single quotes when needed.
std::string shellWord(std::string_view text);

// The array job script for `dir` (absolute) running `program` (absolute).
std::string sbatchScript(const std::filesystem::path& program, const std::filesystem::path& dir, unsigned blocks,
                         const SlurmOptions& options, const std::string& jobName = "plumehost-sweep");

// `plumehost sweep FILE --out DIR --slurm ...`: splits (or, on a DIR split
// before from the same inventory, takes up), writes the script and submits
// the blocks that are neither complete nor queued. Returns the exit status.
int slurmSweep(const std::filesystem::path& inventory, const std::filesystem::path& dir, const SlurmOptions& options,
               std::ostream& out, std::ostream& err);

// `plumehost uncertainty FILE --out DIR --slurm ...`: the same for the
// samples of a study; each block runs its samples of the sample drawn
// from the seed, the gathering runs the scenario as written and writes
// the study's files from the blocks' runs.
int slurmUncertainty(const std::filesystem::path& scenario, const std::filesystem::path& dir, std::size_t samples,
                     std::uint64_t seed, bool plots, const SlurmOptions& options, std::ostream& out, std::ostream& err);

// Adds --slurm and its options to a command; they fill `options` and `on`.
CLI::Option* addSlurmOptions(CLI::App& command, SlurmOptions& options, bool& on);

// `plumehost block DIR K [--jobs N]`: runs block K in process.
int runBlock(const std::filesystem::path& dir, unsigned block, unsigned jobs, std::ostream& out, std::ostream& err);

// `plumehost gather DIR`: joins complete blocks, or says which are not.
int gatherBlocks(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);

}  // namespace plumehost
