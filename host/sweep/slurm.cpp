// Sweeps split over the tasks of a Slurm array job: the split, the
// script, the submission, one block's run and the gathering.
#include "host/sweep/slurm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/analysis/uncertainty.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/outdir.h"
#include "host/core/text.h"
#include "host/sweep/spreadsheet_copy.h"
#include "host/sweep/sweep.h"

extern char** environ;

namespace plumehost {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kSplitFile = "split.json";
constexpr const char* kScriptFile = "sweep.sbatch";
constexpr double kSlurmCommandSeconds = 120;  // sbatch or squeue that does not answer

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only, 1 to `most` of them.
bool number(std::string_view s, std::size_t most) {
    return !s.empty() && s.size() <= most && std::all_of(s.begin(), s.end(), isDigit);
}

}  // namespace

std::string partitionProblem(std::string_view partition) {
    if (partition.empty()) return "the partition name is empty";
    if (partition.size() > 200) return "the partition list is longer than 200 characters";
    std::size_t from = 0;
    for (;;) {
        const auto comma = partition.find(',', from);
        const std::string_view name = partition.substr(from, comma == std::string_view::npos ? comma : comma - from);
        if (name.empty()) return "a partition name in the list is empty";
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
                return "a partition name is letters, digits, '_', '-' and '.' (names separated by commas)";
        if (name[0] == '-') return "a partition name does not start with '-'";
        if (comma == std::string_view::npos) return {};
        from = comma + 1;
    }
}

std::string timeLimitProblem(std::string_view time) {
    const std::string bad =
        "a time limit is minutes, M:S, H:M:S, D-H, D-H:M, D-H:M:S or UNLIMITED (digits only, e.g. 90, 2:00:00, 1-12)";
    if (time == "UNLIMITED") return {};
    std::string_view rest = time;
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        // Days, then hours with optional minutes and seconds.
        if (!number(rest.substr(0, dash), 4)) return bad;
        rest.remove_prefix(dash + 1);
        std::size_t parts = 0;
        for (;;) {
            const auto colon = rest.find(':');
            if (!number(rest.substr(0, colon), 2) || ++parts > 3) return bad;
            if (colon == std::string_view::npos) return {};
            rest.remove_prefix(colon + 1);
        }
    }
    std::size_t parts = 0;
    for (;;) {
        const auto colon = rest.find(':');
        // The first part (minutes or hours) may be long, the rest are two digits.
        if (!number(rest.substr(0, colon), parts == 0 ? 7 : 2) || ++parts > 3) return bad;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

CLI::Option* addSlurmOptions(CLI::App& command, SlurmOptions& options, bool& on) {
    auto* slurm = command.add_flag("--slurm", on, "split into blocks and submit them as a Slurm array job");
    command.add_option("--tasks", options.tasks, "with --slurm: blocks, one array task each (default 8)")
        ->check(CLI::Range(1u, kMaxTasks))
        ->needs(slurm);
    command.add_option("--cpus-per-task", options.cpusPerTask, "with --slurm: threads of each task (default 4)")
        ->check(CLI::Range(1u, kMaxCpusPerTask))
        ->needs(slurm);
    auto word = [](std::string (*problem)(std::string_view), const char* name) {
        return CLI::Validator([problem](std::string& text) { return problem(text); }, name);
    };
    command.add_option("--partition", options.partition, "with --slurm: the partition (default: the cluster's)")
        ->check(word(partitionProblem, "PARTITION"))
        ->needs(slurm);
    command.add_option("--time", options.time, "with --slurm: each task's time limit, e.g. 90 or 2:00:00")
        ->check(word(timeLimitProblem, "TIME"))
        ->needs(slurm);
    command.add_flag("--dry-run", options.dryRun, "with --slurm: write the script and print the sbatch command only")
        ->needs(slurm);
    return slurm;
}

std::vector<std::pair<std::size_t, std::size_t>> splitRows(std::size_t rows, unsigned tasks) {
    const std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(std::max(1u, tasks), rows));
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t size = rows / n + (k < rows % n ? 1 : 0);
        out.emplace_back(at, at + size);
        at += size;
    }
    return out;
}

std::string arrayList(const std::vector<unsigned>& blocks) {
    std::string out;
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += j == i ? std::to_string(blocks[i]) : fmt::format("{}-{}", blocks[i], blocks[j]);
        i = j + 1;
    }
    return out;
}

std::string shellWord(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("/._-+=:,@%", c);
    });
    if (plain) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string sbatchScript(const fs::path& program, const fs::path& dir, unsigned blocks, const SlurmOptions& options,
                         const std::string& jobName) {
    std::string s =
        "#!/bin/sh\n"
        "# A sweep's rows or a study's samples split into blocks, one array task\n"
        "# per block: each task runs its block in process on its CPUs, into\n"
        "# blocks/<task>/. Submit it (again) with the same plumehost command and\n"
        "# --slurm, which sends only the blocks not yet complete; join the\n"
        "# blocks with plumehost gather.\n";
    s += fmt::format("#SBATCH --job-name={}\n", jobName);
    s += fmt::format("#SBATCH --array=1-{}\n", blocks);
    s += "#SBATCH --ntasks=1\n";
    s += fmt::format("#SBATCH --cpus-per-task={}\n", options.cpusPerTask);
    if (!options.partition.empty()) s += fmt::format("#SBATCH --partition={}\n", options.partition);
    if (!options.time.empty()) s += fmt::format("#SBATCH --time={}\n", options.time);
    s += "#SBATCH --output=logs/block-%a.log\n";
    s += "set -eu\n";
    s += fmt::format("exec {} block {} \"$SLURM_ARRAY_TASK_ID\" --jobs \"${{SLURM_CPUS_PER_TASK:-{}}}\"\n",
                     shellWord(program.string()), shellWord(dir.string()), options.cpusPerTask);
    return s;
}

namespace {

// ---- programs started without a shell ---------------------------------------

struct CommandRun {
    int status = -1;  // exit status, 128 + signal, -1 not started
    std::string out, err;
    std::string problem;  // why it did not start or did not end
};

std::optional<fs::path> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    for (;;) {
        const auto colon = rest.find(':');
        const std::string_view d = rest.substr(0, colon);
        if (!d.empty()) {
            fs::path p = fs::path(std::string(d)) / name;
            std::error_code ec;
            if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Starts `args[0]` (looked up on PATH) with the arguments as they are,
// standard input from /dev/null, and collects its output; killed after
// `seconds`.
CommandRun runCommand(const std::vector<std::string>& args, double seconds) {
    CommandRun r;
    const auto program = onPath(args.at(0));
    if (!program) {
        r.problem = args[0] + " is not found on PATH";
        return r;
    }
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        r.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        return r;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        r.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(outPipe[0]), ::close(outPipe[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def, none;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGXFSZ);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> words = args;
    words[0] = program->string();
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(outPipe[1]), ::close(errPipe[1]);
    if (rc != 0) {
        r.problem = fmt::format("cannot start {}: {}", program->string(), std::strerror(rc));
        ::close(outPipe[0]), ::close(errPipe[0]);
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0 && sinks[i]->size() < (1u << 20)) sinks[i]->append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    if (killed) r.problem = fmt::format("{} did not end within {} s and was stopped", args[0], seconds);
    return r;
}

// ---- the split ----------------------------------------------------------------

// FNV-1a over the bytes of a file, with its size: tells whether the
// inventory changed since it was split.
struct FileDigest {
    std::uint64_t bytes = 0;
    std::string digest;
    bool operator==(const FileDigest&) const = default;
};

FileDigest digestOf(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    std::uint64_t h = 1469598103934665603ULL, n = 0;
    std::vector<unsigned char> buf(1 << 16);
    for (std::size_t got; (got = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
        for (std::size_t i = 0; i < got; ++i) h = (h ^ buf[i]) * 1099511628211ULL;
        n += got;
    }
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) throw std::runtime_error("cannot read " + file.string());
    return {n, fmt::format("{:016x}", h)};
}

// What was split: a sweep's inventory (its rows) or an uncertainty
// study's scenario (its samples).
struct Split {
    std::string kind;  // "sweep" or "uncertainty"
    std::string file;  // as given
    fs::path from;     // the folder it was given from
    FileDigest digest;
    std::size_t count = 0;   // rows or samples
    std::uint64_t seed = 1;  // uncertainty
    bool plots = true;       // uncertainty
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::vector<std::string> jobs;

    fs::path path() const { return from / file; }
    bool sweep() const { return kind == "sweep"; }
    const char* units() const { return sweep() ? "rows" : "samples"; }
};

Json toJson(const Split& s) {
    Json j;
    j["kind"] = s.kind;
    j["file"] = s.file;
    j["from"] = s.from.string();
    j["bytes"] = s.digest.bytes;
    j["digest"] = s.digest.digest;
    j["count"] = s.count;
    if (!s.sweep()) j["seed"] = s.seed, j["plots"] = s.plots;
    j["blocks"] = Json::array();
    for (const auto& [a, b] : s.blocks) j["blocks"].push_back({a, b});
    j["jobs"] = s.jobs;
    return j;
}

Split readSplit(const fs::path& dir) {
    const fs::path p = dir / kSplitFile;
    const auto text = readFile(p);
    if (!text) throw std::runtime_error(dir.string() + " holds no split sweep or study (no " + kSplitFile + ")");
    try {
        const Json j = Json::parse(*text);
        Split s;
        s.kind = j.at("kind").get<std::string>();
        if (s.kind != "sweep" && s.kind != "uncertainty") throw std::runtime_error("an unknown kind " + s.kind);
        s.file = j.at("file").get<std::string>();
        s.from = j.at("from").get<std::string>();
        s.digest.bytes = j.at("bytes").get<std::uint64_t>();
        s.digest.digest = j.at("digest").get<std::string>();
        s.count = j.at("count").get<std::size_t>();
        if (!s.sweep()) s.seed = j.at("seed").get<std::uint64_t>(), s.plots = j.at("plots").get<bool>();
        std::size_t at = 0;
        for (const auto& b : j.at("blocks")) {
            const auto first = b.at(0).get<std::size_t>(), end = b.at(1).get<std::size_t>();
            if (first != at || end < first) throw std::runtime_error("blocks out of order");
            s.blocks.emplace_back(first, end);
            at = end;
        }
        if (at != s.count || s.blocks.empty() || s.blocks.size() > kMaxTasks)
            throw std::runtime_error("blocks do not cover the whole");
        for (const auto& id : j.at("jobs")) s.jobs.push_back(id.get<std::string>());
        return s;
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("{} is not a split of this tool: {}", p.string(), e.what()));
    }
}

// The rows of an inventory under a usable header, by the sweep's reader.
std::size_t countRows(const fs::path& csv) {
    CsvReader reader(csv);
    std::vector<std::string> cells;
    if (!reader.next(cells)) throw std::runtime_error("the inventory has no header row");
    for (auto& h : cells) {
        const auto b = h.find_first_not_of(' '), e = h.find_last_not_of(' ');
        h = b == std::string::npos ? std::string() : h.substr(b, e - b + 1);
    }
    const auto problems = headerProblems(cells);
    if (!problems.empty()) {
        std::string all;
        for (const auto& p : problems) all += (all.empty() ? "" : "; ") + p;
        throw std::runtime_error(all);
    }
    std::size_t rows = 0;
    while (reader.next(cells)) ++rows;
    return rows;
}

// ---- an uncertainty study's samples ------------------------------------------------

constexpr const char* kRunsFile = "runs.json";

// The study of a split scenario, planned (its whole sample drawn) but not
// run. Throws StudyProblems or std::runtime_error.
UncertaintyStudy planSplitStudy(const Split& split, unsigned jobs) {
    const auto text = readFile(split.file);
    if (!text) throw std::runtime_error(split.file + " cannot be opened");
    toml::table doc;
    try {
        doc = parseToml(*text, split.file);
    } catch (const toml::parse_error& e) {
        throw std::runtime_error(
            fmt::format("{}:{} is not valid TOML: {}", split.file, e.source().begin.line, e.description()));
    }
    UncertaintyOptions o;
    o.samples = split.count;
    o.seed = split.seed;
    o.jobs = jobs;
    o.progress = false;
    return planUncertainty(doc, split.file, o);
}

std::string problemsText(const std::vector<Problem>& problems) {
    std::string all;
    for (const auto& p : problems) all += (all.empty() ? "" : "\n") + describe(p);
    return all;
}

// A number as text that reads back as the same double (inf and nan too).
std::string exactNumber(double v) { return fmt::format("{}", v); }

Json runsJson(const UncertaintyStudy& study, std::pair<std::size_t, std::size_t> range) {
    Json j;
    j["first"] = range.first;
    j["end"] = range.second;
    j["seconds"] = study.seconds;
    j["runs"] = Json::array();
    for (const auto& r : study.runs) {
        Json cells = Json::array();
        for (const auto& c : r.cells)
            cells.push_back({c.column, c.text, c.number ? Json(exactNumber(*c.number)) : Json()});
        j["runs"].push_back({{"ok", r.ok},
                             {"refused_by", r.refusedBy},
                             {"message", r.message},
                             {"layout_as_written", r.layoutAsWritten},
                             {"cells", std::move(cells)}});
    }
    return j;
}

// A block's sample runs, or why they cannot be had.
std::vector<SampleRun> readRuns(const fs::path& file, std::pair<std::size_t, std::size_t> range, double& seconds,
                                std::string& problem) {
    std::vector<SampleRun> out;
    const auto text = readFile(file);
    if (!text) {
        problem = "no " + std::string(kRunsFile);
        return out;
    }
    try {
        const Json j = Json::parse(*text);
        if (j.at("first").get<std::size_t>() != range.first || j.at("end").get<std::size_t>() != range.second ||
            j.at("runs").size() != range.second - range.first)
            throw std::runtime_error("it holds other samples than the block's");
        seconds = j.at("seconds").get<double>();
        for (const auto& r : j.at("runs")) {
            SampleRun s;
            s.ok = r.at("ok").get<bool>();
            s.refusedBy = r.at("refused_by").get<std::string>();
            s.message = r.at("message").get<std::string>();
            s.layoutAsWritten = r.at("layout_as_written").get<bool>();
            for (const auto& c : r.at("cells")) {
                MaximumCell m{c.at(0).get<std::string>(), c.at(1).get<std::string>(), std::nullopt};
                if (!c.at(2).is_null()) m.number = std::strtod(c.at(2).get<std::string>().c_str(), nullptr);
                s.cells.push_back(std::move(m));
            }
            out.push_back(std::move(s));
        }
    } catch (const std::exception& e) {
        out.clear();
        problem = std::string(kRunsFile) + " cannot be read: " + e.what();
    }
    return out;
}

// ---- the state of a block ---------------------------------------------------------

enum class BlockKind { Complete, Incomplete, Running, Missing };

struct BlockState {
    BlockKind kind = BlockKind::Missing;
    std::size_t done = 0;  // complete lines so far (incomplete)
    std::string problem;   // why a results.csv there is not taken
    std::vector<std::string> header;
    std::uint64_t headerBytes = 0;
    std::size_t ok = 0, notOk = 0;
};

fs::path blockDir(const fs::path& dir, std::size_t block) { return dir / "blocks" / std::to_string(block); }

// The inventory's rows in order, for checking the blocks' lines against
// them block after block.
struct InventoryCursor {
    InventoryRows rows;
    std::size_t at = 0;  // the index of the row next() gives
    std::string id;
    std::vector<std::string> cells;

    explicit InventoryCursor(const fs::path& csv) : rows(csv) {}
    // Row `index` into id and cells; false when the inventory ends first.
    bool row(std::size_t index) {
        if (index < at) return false;  // blocks are read in order
        for (; at <= index; ++at)
            if (!rows.next(id, cells)) return false;
        return true;
    }
};

// A file of a block folder: a file of its own, never followed through a
// symbolic link to somewhere else.
void refuseLink(const fs::path& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw std::runtime_error(file.filename().string() + " is not a plain file (" +
                                 (S_ISLNK(st.st_mode) ? "a symbolic link" : "a folder or device") + ")");
}

// Reads a block's results.csv: complete when it holds the block's rows,
// numbered as in the whole inventory and with their ids and cells, each
// line ended.
void readResults(const fs::path& file, std::pair<std::size_t, std::size_t> range, BlockState& s,
                 InventoryCursor* inventory) {
    refuseLink(file);
    CsvReader reader(file);
    std::vector<std::string> cells;
    if (!reader.next(cells) || !reader.complete()) {
        s.problem = "results.csv has no header line";
        return;
    }
    s.header = cells;
    s.headerBytes = reader.offset();
    std::size_t row = range.first;
    while (reader.next(cells)) {
        if (!reader.complete() || cells.size() != s.header.size() || row >= range.second ||
            cells[0] != std::to_string(row + 1)) {
            s.problem = fmt::format("results.csv line {} is not row {} of the inventory", row - range.first + 2,
                                    row + 1);
            return;
        }
        if (inventory) {
            bool same = inventory->row(row) && cells[1] == inventory->id && inventory->cells.size() + 4 <= cells.size();
            for (std::size_t k = 0; same && k < inventory->cells.size(); ++k)
                same = cells[4 + k] == inventory->cells[k];
            if (!same) {
                s.problem = fmt::format("results.csv line {} does not hold the id and cells of row {} of the inventory",
                                        row - range.first + 2, row + 1);
                return;
            }
        }
        if (!rowStatusNamed(cells[2])) {
            s.problem = fmt::format("results.csv line {} has no status", row - range.first + 2);
            return;
        }
        (rowStatusNamed(cells[2]) == RowStatus::Ok ? s.ok : s.notOk)++;
        ++row;
    }
    if (row != range.second) {
        s.problem = fmt::format("results.csv holds {} of the block's {} rows", row - range.first,
                                range.second - range.first);
        return;
    }
    s.kind = BlockKind::Complete;
}

BlockState blockState(const Split& split, const fs::path& dir, std::size_t block,
                      InventoryCursor* inventory = nullptr) {
    BlockState s;
    const auto range = split.blocks[block - 1];
    const fs::path d = blockDir(dir, block);
    std::error_code ec;
    if (!fs::is_directory(d, ec)) return s;
    if (fs::is_symlink(d, ec)) {
        s.kind = BlockKind::Incomplete;
        s.problem = "its folder is a symbolic link, not the tool's own";
        return s;
    }
    s.kind = BlockKind::Incomplete;
    if (!split.sweep()) {
        if (fs::exists(d / kRunsFile, ec)) {
            double seconds = 0;
            std::string problem;
            const auto runs = readRuns(d / kRunsFile, range, seconds, problem);
            if (problem.empty()) {
                s.kind = BlockKind::Complete;
                for (const auto& r : runs) (r.ok ? s.ok : s.notOk)++;
                return s;
            }
            s.problem = problem;
        }
    } else if (fs::exists(d / "results.csv", ec)) {
        try {
            refuseLink(d / "failures.log");
            readResults(d / "results.csv", range, s, inventory);
        } catch (const std::exception& e) {
            s.problem = e.what();
        }
        if (s.kind == BlockKind::Complete) return s;
    }
    // A task that holds the block's lock is running it now.
    if (madeByTool(d) && fs::exists(d / kLockFile, ec)) {
        try {
            DirectoryLock::take(d);
        } catch (const std::exception&) {
            s.kind = BlockKind::Running;
        }
    }
    // How far an interrupted sweep came: the complete lines of its partial file.
    if (split.sweep()) try {
            CsvReader partial(d / ".results.csv.partial");
            std::vector<std::string> cells;
            std::size_t lines = 0;
            while (partial.next(cells) && partial.complete()) ++lines;
            s.done = lines ? lines - 1 : 0;
        } catch (const std::exception&) {
        }
    return s;
}

// The blocks of `jobs` that squeue lists as queued or running, or why it
// cannot say.
std::set<unsigned> queuedBlocks(const std::vector<std::string>& jobs, std::string& problem) {
    std::set<unsigned> out;
    if (jobs.empty()) return out;
    const CommandRun r = runCommand({"squeue", "--noheader", "--array", "--format=%i",
                                     "--user=" + std::to_string(::getuid())},
                                    kSlurmCommandSeconds);
    if (!r.problem.empty() || r.status != 0) {
        problem = !r.problem.empty() ? r.problem : fmt::format("squeue ended with status {}: {}", r.status, r.err);
        return out;
    }
    std::size_t from = 0;
    while (from < r.out.size()) {
        auto nl = r.out.find('\n', from);
        if (nl == std::string::npos) nl = r.out.size();
        const std::string line = r.out.substr(from, nl - from);
        from = nl + 1;
        const auto under = line.find('_');
        if (under == std::string::npos) continue;
        const std::string job = line.substr(0, under), task = line.substr(under + 1);
        if (std::find(jobs.begin(), jobs.end(), job) != jobs.end() && number(task, 6))
            out.insert(static_cast<unsigned>(std::stoul(task)));
    }
    return out;
}

// A path that is put into the script: no control characters.
void checkScriptPath(const fs::path& p, const char* what) {
    for (unsigned char c : p.string())
        if (c < 0x20 || c == 0x7F)
            throw std::runtime_error(fmt::format("the {} path holds a control character; give one without", what));
}

fs::path selfProgram() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot tell where this program is: " + ec.message());
    return self;
}

// "block 3" or "blocks 1-2,5".
std::string blocksText(const std::vector<unsigned>& blocks) {
    return (blocks.size() == 1 ? "block " : "blocks ") + arrayList(blocks);
}

std::string rowsText(std::pair<std::size_t, std::size_t> r, const char* units = "rows") {
    return r.second > r.first ? fmt::format("{} {}-{}", units, r.first + 1, r.second) : std::string("no ") + units;
}

// Appends `file` from byte `from` to `to`.
void appendFrom(std::FILE* to, const fs::path& file, std::uint64_t from, const fs::path& target) {
    // Never through a link: a block's files are its own.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = fd < 0 ? errno : EINVAL;
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot open " + file.string() + ": " +
                                 (e == ELOOP ? std::string("it is a symbolic link") : std::strerror(e)));
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        throw std::runtime_error("cannot open " + file.string());
    }
    if (from && std::fseek(f, static_cast<long>(from), SEEK_SET) != 0) {
        std::fclose(f);
        throw std::runtime_error("cannot read " + file.string());
    }
    std::vector<char> buf(1 << 16);
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;)
        if (std::fwrite(buf.data(), 1, n, to) != n) {
            const int e = errno;
            std::fclose(f);
            throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(e ? e : EIO));
        }
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) throw std::runtime_error("cannot read " + file.string());
}

// Writes `target` from parts of files, whole or not at all.
void joinFiles(const fs::path& target, const std::vector<std::pair<fs::path, std::uint64_t>>& parts) {
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".gather");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        throw std::runtime_error("cannot write " + temp.string());
    }
    try {
        for (const auto& [file, from] : parts) appendFrom(f, file, from, target);
    } catch (...) {
        std::fclose(f);
        ::unlink(temp.c_str());
        throw;
    }
    const bool bad = std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0;
    const int e = errno;
    if (std::fclose(f) != 0 || bad) {
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(e ? e : EIO));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot replace " + target.string() + ": " + std::strerror(err));
    }
}

// Throws std::runtime_error naming the first option of --slurm that is
// out of range.
void checkSlurmOptions(const SlurmOptions& options) {
    if (options.tasks < 1 || options.tasks > kMaxTasks)
        throw std::runtime_error(fmt::format("--tasks is 1 to {}", kMaxTasks));
    if (options.cpusPerTask < 1 || options.cpusPerTask > kMaxCpusPerTask)
        throw std::runtime_error(fmt::format("--cpus-per-task is 1 to {}", kMaxCpusPerTask));
    if (!options.partition.empty())
        if (auto p = partitionProblem(options.partition); !p.empty()) throw std::runtime_error("--partition: " + p);
    if (!options.time.empty())
        if (auto p = timeLimitProblem(options.time); !p.empty()) throw std::runtime_error("--time: " + p);
}

// The split DIR holds, taken up: it must be the one `fresh` would make
// (the same kind, file, folder and bytes; a study's options; the tasks
// when given). Throws std::runtime_error saying what differs.
Split takeUpSplit(const fs::path& dir, const Split& fresh, const SlurmOptions& options) {
    Split split = readSplit(dir);
    if (split.kind != fresh.kind || split.file != fresh.file || split.from != fresh.from)
        throw std::runtime_error(
            fmt::format("{} holds the blocks of plumehost {} {} given from the folder {}; run "
                        "that from there, or give another --out",
                        dir.string(), split.kind, split.file, split.from.string()));
    if (!(split.digest == fresh.digest))
        throw std::runtime_error(
            fmt::format("{} changed since it was split into {}; give another --out", fresh.file, dir.string()));
    if (!split.sweep() && (split.count != fresh.count || split.seed != fresh.seed || split.plots != fresh.plots))
        throw std::runtime_error(fmt::format("{} is a study of {} samples with seed {}{}; give the same options",
                                             dir.string(), split.count, split.seed,
                                             split.plots ? "" : " and no plots"));
    if (options.tasksGiven && options.tasks != split.blocks.size() &&
        !(split.count < options.tasks && split.blocks.size() == std::max<std::size_t>(1, split.count)))
        throw std::runtime_error(
            fmt::format("{} is split into {} blocks, not {}", dir.string(), split.blocks.size(), options.tasks));
    return split;
}

// A new split of `fresh` into DIR (which must hold nothing of another
// command), its count from `count`, written to the split file.
template <class Count>
Split newSplit(const fs::path& dir, const Split& fresh, Count&& count, const SlurmOptions& options) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != kMarkerFile && e.path().filename() != kLockFile)
            throw std::runtime_error(dir.string() + " already holds files of another command; give a new --out");
    Split split = fresh;
    split.count = count();
    split.blocks = splitRows(split.count, options.tasks);
    writeFile(dir / kSplitFile, toJson(split).dump(1) + "\n");
    return split;
}

// Submits the blocks of `split` that are neither complete nor queued (or,
// with --dry-run, shows the command that would); the exit status.
int submitBlocks(Split& split, const fs::path& dir, const SlurmOptions& options, const std::string& me,
                 std::ostream& out, std::ostream& err) {
    std::string queueProblem;
    const std::set<unsigned> queued = queuedBlocks(split.jobs, queueProblem);
    std::vector<unsigned> send, running, complete;
    for (std::size_t k = 1; k <= split.blocks.size(); ++k) {
        const BlockState s = blockState(split, dir, k);
        const auto n = static_cast<unsigned>(k);
        if (s.kind == BlockKind::Complete) complete.push_back(n);
        else if (s.kind == BlockKind::Running || queued.count(n)) running.push_back(n);
        else send.push_back(n);
    }
    out << split.count << " " << split.units() << " of " << shownText(split.file, 300) << " in " << split.blocks.size()
        << " blocks; script " << (dir / kScriptFile).string() << "\n";
    if (!complete.empty()) out << "Complete: " << blocksText(complete) << "\n";
    if (!running.empty()) out << "Queued or running: " << blocksText(running) << "\n";
    if (!queueProblem.empty())
        err << me << "cannot ask squeue which blocks are queued (" << shownText(queueProblem, 300, false)
            << "); blocks not complete and not running are submitted\n";
    if (send.empty()) {
        out << "Nothing to submit; join the blocks with: plumehost gather " << shellWord(dir.string()) << "\n";
        return 0;
    }
    const std::vector<std::string> command = {"sbatch", "--parsable", "--chdir=" + dir.string(),
                                              "--array=" + arrayList(send), (dir / kScriptFile).string()};
    std::string shown;
    for (const auto& w : command) shown += (shown.empty() ? "" : " ") + shellWord(w);
    if (options.dryRun) {
        out << "To submit " << blocksText(send) << ":\n" << shown << "\n";
        return 0;
    }
    const CommandRun r = runCommand(command, kSlurmCommandSeconds);
    std::string job = r.out.substr(0, r.out.find_first_of(";\r\n"));
    if (!r.problem.empty() || r.status != 0 || !number(job, 20)) {
        err << me << "sbatch failed"
            << (r.problem.empty() ? fmt::format(" (status {})", r.status) : " (" + r.problem + ")") << ": "
            << shownText(r.err + r.out, 2000, false) << "\n"
            << "The command was: " << shown << "\n";
        return 1;
    }
    split.jobs.push_back(job);
    writeFile(dir / kSplitFile, toJson(split).dump(1) + "\n");
    out << "Submitted job " << job << ": " << blocksText(send) << "\n"
        << "When it has ended: plumehost gather " << shellWord(dir.string()) << "\n";
    return 0;
}

// Splits (or, on a DIR split before from the same file, takes up), writes
// the script and submits the blocks that are neither complete nor queued.
// `fresh` has the split's kind, file and options; its count and blocks are
// filled here on a new DIR by `count`.
template <class Count>
int submit(Split fresh, Count&& count, const fs::path& dirGiven, const SlurmOptions& options, std::ostream& out,
           std::ostream& err) {
    const std::string me = fmt::format("plumehost {} --slurm: ", fresh.kind);
    try {
        checkSlurmOptions(options);
        const fs::path dir = fs::absolute(dirGiven).lexically_normal();
        const fs::path program = selfProgram();
        checkScriptPath(dir, "--out");
        checkScriptPath(program, "plumehost program");
        fresh.from = fs::current_path();
        fresh.digest = digestOf(fresh.file);

        DirectoryLock lock = claimOutDirectory(dir);
        std::error_code ec;
        Split split = fs::exists(dir / kSplitFile, ec) ? takeUpSplit(dir, fresh, options)
                                                       : newSplit(dir, fresh, std::forward<Count>(count), options);
        fs::create_directories(dir / "blocks");
        fs::create_directories(dir / "logs");
        writeFile(dir / kScriptFile, sbatchScript(program, dir, static_cast<unsigned>(split.blocks.size()), options,
                                                  "plumehost-" + split.kind));
        return submitBlocks(split, dir, options, me, out, err);
    } catch (const StudyProblems& e) {
        err << problemsText(e.problems) << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << me << shownText(e.what(), 2000, false) << "\n";
        return 2;
    }
}

}  // namespace

int slurmSweep(const fs::path& inventory, const fs::path& dir, const SlurmOptions& options, std::ostream& out,
               std::ostream& err) {
    Split s;
    s.kind = "sweep";
    s.file = inventory.string();
    return submit(
        s, [&] { return countRows(inventory); }, dir, options, out, err);
}

int slurmUncertainty(const fs::path& scenario, const fs::path& dir, std::size_t samples, std::uint64_t seed, bool plots,
                     const SlurmOptions& options, std::ostream& out, std::ostream& err) {
    Split s;
    s.kind = "uncertainty";
    s.file = scenario.string();
    s.count = samples;
    s.seed = seed;
    s.plots = plots;
    // The scenario and its [uncertainty] table are checked before anything
    // is submitted.
    return submit(
        s, [&] { return planSplitStudy(s, 1).samples; }, dir, options, out, err);
}

int runBlock(const fs::path& dirGiven, unsigned block, unsigned jobs, std::ostream& out, std::ostream& err) {
    const std::string me = fmt::format("plumehost block {}: ", block);
    try {
        const fs::path dir = fs::absolute(dirGiven).lexically_normal();
        const Split split = readSplit(dir);
        if (block < 1 || block > split.blocks.size())
            throw std::runtime_error(fmt::format("{} has blocks 1 to {}", dir.string(), split.blocks.size()));
        // The file is read as it was given, from where it was given, so
        // that messages read as in a run on one machine.
        std::error_code ec;
        fs::current_path(split.from, ec);
        if (ec) throw std::runtime_error("cannot go to " + split.from.string() + ": " + ec.message());
        if (!(digestOf(split.file) == split.digest))
            throw std::runtime_error(split.path().string() +
                                     " changed since it was split; split it again into a new folder");
        const auto range = split.blocks[block - 1];
        out << "Block " << block << " of " << split.blocks.size() << ": " << rowsText(range, split.units()) << " of "
            << shownText(split.path().string(), 300) << "\n"
            << std::flush;
        if (!split.sweep()) {
            UncertaintyStudy study = planSplitStudy(split, jobs);
            // The block's samples of the whole drawn sample.
            for (auto& v : study.values)
                v = std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(range.first),
                                        v.begin() + static_cast<std::ptrdiff_t>(range.second));
            study.samples = range.second - range.first;
            DirectoryLock lock = claimOutDirectory(blockDir(dir, block));
            UncertaintyOptions o;
            o.samples = study.samples;
            o.seed = split.seed;
            o.jobs = jobs;
            o.progress = false;
            runStudy(study, o);
            writeFile(blockDir(dir, block) / kRunsFile, runsJson(study, range).dump() + "\n");
            out << fmt::format("{} samples: {} ok, {} refused ({} by the checks, {} by the model) in {:.2f} s\n",
                               study.samples, study.ok, study.refusedByCheck + study.refusedByModel,
                               study.refusedByCheck, study.refusedByModel, study.seconds)
                << "Runs: " << (blockDir(dir, block) / kRunsFile).string() << "\n";
            return 0;
        }
        SweepOptions o;
        o.outDir = blockDir(dir, block);
        o.jobs = jobs;
        o.progress = false;
        o.firstRow = range.first;
        o.endRow = range.second;
        const SweepSummary s = runSweep(split.file, o);
        out << countsLine(s) << "\n";
        if (s.rerun > 0)
            out << "  " << s.rerun << (s.rerun == 1 ? " line" : " lines")
                << " of the earlier run not kept but run again: " << s.rerunReason << "\n";
        if (!s.writeError.empty()) {
            err << me << shownText(s.writeError, 2000, false) << "\n";
            return 1;
        }
        if (!s.failureLog.empty()) out << "Failures: " << s.failureLog.string() << "\n";
        out << "Results: " << s.results.string() << "\n";
        return 0;
    } catch (const StudyProblems& e) {
        err << me << problemsText(e.problems) << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << me << shownText(e.what(), 2000, false) << "\n";
        return 2;
    }
}

namespace {

// The study of a split scenario with the runs of its blocks: the files a
// study on one machine writes.
int gatherStudy(const Split& split, const fs::path& dir, std::ostream& out) {
    std::error_code ec;
    fs::current_path(split.from, ec);
    if (ec) throw std::runtime_error("cannot go to " + split.from.string() + ": " + ec.message());
    if (!(digestOf(split.file) == split.digest))
        throw std::runtime_error(split.path().string() +
                                 " changed since it was split; split it again into a new folder");
    UncertaintyStudy study = planSplitStudy(split, 1);
    // The scenario as written runs here; the samples ran in the blocks.
    study.samples = 0;
    UncertaintyOptions o;
    o.samples = split.count;
    o.seed = split.seed;
    o.progress = false;
    runStudy(study, o);
    study.samples = split.count;
    study.runs.clear();
    double seconds = 0;
    for (std::size_t k = 1; k <= split.blocks.size(); ++k) {
        double s = 0;
        std::string problem;
        auto runs = readRuns(blockDir(dir, k) / kRunsFile, split.blocks[k - 1], s, problem);
        if (!problem.empty()) throw std::runtime_error(fmt::format("block {}: {}", k, problem));
        seconds += s;
        for (auto& r : runs) study.runs.push_back(std::move(r));
    }
    study.seconds = seconds;
    study.ok = study.refusedByCheck = study.refusedByModel = 0;
    for (const auto& r : study.runs) {
        if (r.ok) ++study.ok;
        else if (r.refusedBy == "check") ++study.refusedByCheck;
        else ++study.refusedByModel;
    }
    const auto summary = summarize(study);
    const auto files = writeStudy(study, summary, dir, split.plots);
    const std::size_t refused = study.refusedByCheck + study.refusedByModel;
    out << fmt::format(
        "{} samples in {} blocks: {} ok, {} refused ({} by the checks, {} by the model), {:.2f} s of runs\n",
        study.samples, split.blocks.size(), study.ok, refused, study.refusedByCheck, study.refusedByModel, seconds);
    std::string list;
    for (const auto& f : files) list += (list.empty() ? "" : ", ") + f;
    out << "Results in " << shownText(dir.string(), 300) << ": " << list << "\n";
    return refused ? 1 : 0;
}

}  // namespace

int gatherBlocks(const fs::path& dirGiven, std::ostream& out, std::ostream& err) {
    const std::string me = "plumehost gather: ";
    try {
        const fs::path dir = fs::absolute(dirGiven).lexically_normal();
        if (!madeByTool(dir)) throw std::runtime_error(dir.string() + " is not a folder of this tool");
        DirectoryLock lock = DirectoryLock::take(dir);
        const Split split = readSplit(dir);
        std::vector<BlockState> states;
        std::vector<std::string> notReady;
        // The lines of a sweep's blocks are checked against the inventory's
        // rows, so that lines of another inventory are not joined.
        std::optional<InventoryCursor> inventory;
        if (split.sweep()) inventory.emplace(split.path());
        for (std::size_t k = 1; k <= split.blocks.size(); ++k) {
            states.push_back(blockState(split, dir, k, inventory ? &*inventory : nullptr));
            const BlockState& s = states.back();
            const std::size_t size = split.blocks[k - 1].second - split.blocks[k - 1].first;
            const std::string what = rowsText(split.blocks[k - 1], split.units());
            switch (s.kind) {
                case BlockKind::Complete: break;
                case BlockKind::Missing: notReady.push_back(fmt::format("block {} ({}): missing", k, what)); break;
                case BlockKind::Running:
                    notReady.push_back(
                        split.sweep() ? fmt::format("block {} ({}): running, {} of {} rows done", k, what, s.done, size)
                                      : fmt::format("block {} ({}): running", k, what));
                    break;
                case BlockKind::Incomplete:
                    notReady.push_back(
                        fmt::format("block {} ({}): incomplete{}{}", k, what,
                                    split.sweep() ? fmt::format(", {} of {} rows done", s.done, size) : "",
                                    s.problem.empty() ? "" : "; " + s.problem));
                    break;
            }
        }
        if (!notReady.empty()) {
            out << notReady.size() << " of " << split.blocks.size() << " blocks are not complete:\n";
            for (const auto& l : notReady) out << "  " << shownText(l, 500, false) << "\n";
            out << "Submit them again with: plumehost " << split.kind << " " << shellWord(split.file) << " --out "
                << shellWord(dir.string()) << " --slurm  (from " << shellWord(split.from.string()) << ")\n";
            return 3;
        }
        if (!split.sweep()) return gatherStudy(split, dir, out);
        std::vector<std::pair<fs::path, std::uint64_t>> results, failures;
        std::size_t ok = 0, notOk = 0;
        for (std::size_t k = 1; k <= states.size(); ++k) {
            if (states[k - 1].header != states[0].header)
                throw std::runtime_error(fmt::format("block {} has another header than block 1", k));
            results.emplace_back(blockDir(dir, k) / "results.csv", k == 1 ? 0 : states[k - 1].headerBytes);
            if (states[k - 1].notOk) failures.emplace_back(blockDir(dir, k) / "failures.log", 0);
            ok += states[k - 1].ok;
            notOk += states[k - 1].notOk;
        }
        joinFiles(dir / "results.csv", results);
        if (const std::string e = writeSpreadsheetCopy(dir / "results.csv", dir / kSpreadsheetResults); !e.empty())
            throw std::runtime_error(e);
        std::error_code ec;
        if (!failures.empty()) joinFiles(dir / "failures.log", failures);
        else fs::remove(dir / "failures.log", ec);
        out << split.count << " rows in " << states.size() << " blocks: " << ok << " ok, " << notOk << " not ok\n";
        if (!failures.empty()) out << "Failures: " << (dir / "failures.log").string() << "\n";
        out << "Results: " << (dir / "results.csv").string() << "\n";
        return notOk ? 1 : 0;
    } catch (const StudyProblems& e) {
        err << me << problemsText(e.problems) << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << me << shownText(e.what(), 2000, false) << "\n";
        return 2;
    }
}

}  // namespace plumehost
