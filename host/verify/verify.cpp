#include "host/verify/verify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "engine/engine.h"
#include "host/core/files.h"
#include "host/core/launcher.h"
#include "platform/clock.h"
#include "platform/version.h"
#include "textdisplay/display.h"
#include "textdisplay/image.h"

extern char** environ;

namespace fs = std::filesystem;

namespace plumehost::verify {

namespace {

using Files = std::map<std::string, std::string>;

constexpr const char* kImage = "DISPLAY.IMG";
constexpr int kTimeoutSeconds = 120;

// What each model's harness fixes: the clock of the page headers, whether
// the terminal type is taken away, where the console bytes go.
struct Rules {
    engine::Model model;
    const char* clock;
};

Files regularFiles(const fs::path& dir) {
    Files out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = readFile(e.path()).value_or("");
    return out;
}

// Every entry of a run directory but those ignored (unless expected lists
// them); a folder or other entry stands as a note.
Files collected(const fs::path& dir, const std::set<std::string>& ignored, const Files& expected, bool regularOnly) {
    Files out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (ignored.count(name) && !expected.count(name)) continue;
        if (e.is_regular_file()) out[name] = readFile(e.path()).value_or("");
        else if (!regularOnly) out[name] = "(not a regular file)\n";
    }
    return out;
}

// The same over an in-process run: the inputs it did not rewrite, its
// files, the failure marker only when the run left it.
Files collected(const Files& inputs, const engine::Result& r, const std::set<std::string>& ignored,
                const Files& expected) {
    Files dir;
    for (const auto& [name, bytes] : inputs)
        if (name != "ERROR.OUT") dir[name] = bytes;
    for (const auto& f : r.files) dir[f.name] = f.bytes;
    Files out;
    for (const auto& [name, bytes] : dir)
        if (!ignored.count(name) || expected.count(name)) out[name] = bytes;
    return out;
}

std::string firstDifference(const std::string& want, const std::string& got) {
    std::size_t line = 1, i = 0;
    for (; i < want.size() && i < got.size() && want[i] == got[i]; ++i)
        if (want[i] == '\n') ++line;
    return fmt::format("line {}", line);
}

std::vector<std::string> compare(const Files& want, const Files& got) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        if (it == got.end()) out.push_back(name + ": expected, but the run did not leave it");
        else if (it->second != bytes) out.push_back(name + " differs at " + firstDifference(bytes, it->second));
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name)) out.push_back(name + ": left by the run, but not expected");
    return out;
}

// The rows of a display image, trailing blanks removed; `dropEmpty`:
// trailing empty rows left out too. Every shown character of a KTL screen
// must be bright white on cyan (`ktlColours`).
std::optional<std::string> displayText(const std::string* image, bool dropEmpty, bool ktlColours,
                                       std::vector<std::string>& problems) {
    textdisplay::Display d;
    if (!image || !textdisplay::decodeImage(*image, d)) return std::nullopt;
    std::vector<std::string> rows;
    for (int row = 1; row <= textdisplay::kRows; ++row) {
        std::string t = d.rowText(row);
        t.erase(t.find_last_not_of(' ') + 1);
        rows.push_back(t);
        if (ktlColours)
            for (int c = 1; c <= textdisplay::kColumns; ++c) {
                const textdisplay::Cell cell = d.cell(row, c);
                if (cell.ch != ' ' && cell.attr != textdisplay::attribute(15, 3))
                    problems.push_back(fmt::format("display row {} column {}: not in the screen's colours", row, c));
            }
    }
    while (dropEmpty && !rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    return text;
}

// Starts a program in `dir` with standard input from `in` (or /dev/null)
// and standard output into `out`, standard error dropped; its exit status,
// 128 + the signal that ended it, or -1 when it could not start.
int spawnProgram(const fs::path& program, const std::string& argv0, const fs::path& dir, const fs::path& in,
                 const fs::path& out, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::string a0 = argv0;
    char* argv[] = {a0.data(), nullptr};
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > until) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return 128 + SIGKILL;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> environmentFor(const char* clock, bool dropTerm) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "PLUME_FIXED_TIME" || (dropTerm && name == "TERM")) continue;
        env.push_back(entry);
    }
    env.push_back(std::string("PLUME_FIXED_TIME=") + clock);
    return env;
}

engine::Request request(engine::Model m, const Files& inputs, const char* clock) {
    engine::Request r;
    r.model = m;
    for (const auto& [name, bytes] : inputs)
        if (!(m == engine::Model::Valtor && name == "VALTOR.IN")) r.files.push_back({name, bytes});
    if (m == engine::Model::Valtor) {
        const auto it = inputs.find("VALTOR.IN");
        if (it != inputs.end()) r.standardInput = it->second;
    }
    if (!platform::parseLocalTime(clock, r.time)) throw std::logic_error("bad fixed clock");
    r.displayImage = true;
    return r;
}

int exitStatusOf(const engine::Result& r) {
    return r.status == engine::Status::Completed ? 0 : r.status == engine::Status::PrinterFailed ? 2 : 1;
}

bool spoolerInstalled() { return ::access("/usr/bin/lpr", X_OK) == 0; }

// ---- the three harnesses ----------------------------------------------------

// VALTOR: the answers on standard input, the console as console.txt, the
// exit status as exit_status; the terminal type taken away.
CaseOutcome valtorCase(const fs::path& program, const fs::path& dir, const fs::path& work) {
    constexpr const char* kClock = "2026-03-15 09:05:07";
    CaseOutcome c;
    c.name = dir.filename().string();
    if (c.name.rfind("hardcopy", 0) == 0 && spoolerInstalled()) {
        c.skipped = true, c.skipReason = "a print spooler is installed";
        return c;
    }
    const Files expected = regularFiles(dir / "expected");
    Files inputs = regularFiles(dir);
    std::set<std::string> ignored;
    for (const auto& [name, bytes] : inputs)
        if (name != "ERROR.OUT") ignored.insert(name);

    const fs::path run = work / ("valtor-" + c.name);
    fs::create_directories(run);
    for (const auto& [name, bytes] : inputs) writeRunFile(run / name, bytes);
    const int status = spawnProgram(program, "valtor", run, inputs.count("VALTOR.IN") ? run / "VALTOR.IN" : fs::path(),
                                    run / "console.txt", environmentFor(kClock, true));
    writeRunFile(run / "exit_status", std::to_string(status) + "\n");
    Files got = collected(run, ignored, expected, true);
    got.erase(kImage);
    c.program = compare(expected, got);

    const engine::Result r = engine::run(request(engine::Model::Valtor, inputs, kClock));
    Files mem = collected(inputs, r, ignored, expected);
    mem.erase(kImage);
    mem["console.txt"] = r.console;
    mem["exit_status"] = std::to_string(exitStatusOf(r)) + "\n";
    c.engine = compare(expected, mem);
    return c;
}

// PUFF: every file but the case file, the console as stdout, the exit
// status, the display rows as screen.txt; a failed run leaves the marker.
CaseOutcome puffCase(const fs::path& program, const fs::path& dir, const fs::path& work) {
    constexpr const char* kClock = "2026-03-04 05:06:07";
    CaseOutcome c;
    c.name = dir.filename().string();
    const Files expected = regularFiles(dir / "expected");
    const Files inputs = regularFiles(dir);
    const std::set<std::string> ignored = {"IPUF.DAT", kImage};

    const fs::path run = work / ("puff-" + c.name) / "run";
    fs::create_directories(run);
    for (const auto& [name, bytes] : inputs) writeRunFile(run / name, bytes);
    const fs::path out = run.parent_path() / "stdout";
    const int status = spawnProgram(program, "puff", run, {}, out, environmentFor(kClock, false));
    Files got = collected(run, ignored, {}, false);
    got["stdout"] = readFile(out).value_or("");
    got["exit_status"] = std::to_string(status) + "\n";
    const auto image = readFile(run / kImage);
    got["screen.txt"] = displayText(image ? &*image : nullptr, true, false, c.program).value_or("(no display image)\n");
    for (auto& p : compare(expected, got)) c.program.push_back(p);
    if (status != 0 && !got.count("ERROR.OUT")) c.program.push_back("a failed run without the failure marker");

    const engine::Result r = engine::run(request(engine::Model::Puff, inputs, kClock));
    Files mem = collected(inputs, r, ignored, {});
    // An input the run did not touch stays in the folder (the case file aside).
    mem["stdout"] = r.console;
    mem["exit_status"] = std::to_string(exitStatusOf(r)) + "\n";
    const engine::File* img = nullptr;
    for (const auto& f : r.files)
        if (f.name == kImage) img = &f;
    mem["screen.txt"] =
        displayText(img ? &img->bytes : nullptr, true, false, c.engine).value_or("(no display image)\n");
    if (!r.file("ERROR.OUT")) mem.erase("ERROR.OUT");
    for (auto& p : compare(expected, mem)) c.engine.push_back(p);
    return c;
}

// KTL: the message file beside the input, the console as stdout, the 25
// display rows as display.txt, the exit status of the case's "status" file.
CaseOutcome ktlCase(const fs::path& program, const fs::path& dir, const fs::path& work) {
    constexpr const char* kClock = "2026-03-04 09:30:00";
    CaseOutcome c;
    c.name = dir.filename().string();
    const Files expected = regularFiles(dir / "expected");
    if (expected.count("PRINTER.OUT") && spoolerInstalled()) {
        c.skipped = true, c.skipReason = "a print spooler is installed";
        return c;
    }
    Files inputs = regularFiles(dir);
    int wantStatus = 0;
    if (auto it = inputs.find("status"); it != inputs.end()) {
        wantStatus = std::atoi(it->second.c_str());
        inputs.erase(it);
    }
    if (!inputs.count("ErMsg.Dat")) inputs["ErMsg.Dat"] = std::string(engine::ktlMessageFile());
    std::set<std::string> ignored = {kImage};
    for (const auto& [name, bytes] : inputs)
        if (name != "ERROR.OUT") ignored.insert(name);

    const fs::path run = work / ("ktl-" + c.name);
    fs::create_directories(run);
    for (const auto& [name, bytes] : inputs) writeRunFile(run / name, bytes);
    const fs::path out = work / ("ktl-" + c.name + ".stdout");
    const int status = spawnProgram(program, "ktl", run, {}, out, environmentFor(kClock, false));
    Files got = collected(run, ignored, expected, false);
    got["stdout"] = readFile(out).value_or("");
    const auto image = readFile(run / kImage);
    got["display.txt"] = displayText(image ? &*image : nullptr, false, true, c.program).value_or("");
    if (status != wantStatus) c.program.push_back(fmt::format("exit status {}, expected {}", status, wantStatus));
    for (auto& p : compare(expected, got)) c.program.push_back(p);

    const engine::Result r = engine::run(request(engine::Model::Ktl, inputs, kClock));
    Files mem = collected(inputs, r, ignored, expected);
    mem["stdout"] = r.console;
    const engine::File* img = nullptr;
    for (const auto& f : r.files)
        if (f.name == kImage) img = &f;
    mem["display.txt"] = displayText(img ? &img->bytes : nullptr, false, true, c.engine).value_or("");
    if (exitStatusOf(r) != wantStatus)
        c.engine.push_back(fmt::format("exit status {}, expected {}", exitStatusOf(r), wantStatus));
    for (auto& p : compare(expected, mem)) c.engine.push_back(p);
    return c;
}

std::vector<fs::path> caseFolders(const fs::path& cases, const std::string& model) {
    fs::path dir = cases / model;
    if (fs::is_directory(dir / "cases")) dir /= "cases";
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_directory() && fs::is_directory(e.path() / "expected")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Every file under the cases folder, by relative path in name order.
std::string folderDigest(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) {
        const std::string bytes = readFile(f).value_or("");
        all += fs::relative(f, root).generic_string() + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
    }
    return sha256(all);
}

}  // namespace

std::size_t ModelOutcome::programIdentical() const {
    return std::count_if(cases.begin(), cases.end(),
                         [](const CaseOutcome& c) { return !c.skipped && c.program.empty(); });
}
std::size_t ModelOutcome::engineIdentical() const {
    return std::count_if(cases.begin(), cases.end(),
                         [](const CaseOutcome& c) { return !c.skipped && c.engine.empty(); });
}
std::size_t ModelOutcome::skipped() const {
    return std::count_if(cases.begin(), cases.end(), [](const CaseOutcome& c) { return c.skipped; });
}
bool ModelOutcome::identical() const {
    const std::size_t ran = cases.size() - skipped();
    return ran > 0 && programIdentical() == ran && engineIdentical() == ran;
}
bool Verification::identical() const {
    return !models.empty() && std::all_of(models.begin(), models.end(), [](const auto& m) { return m.identical(); });
}

std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot compute a SHA-256 digest");
    std::string out;
    for (unsigned int i = 0; i < n; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::optional<fs::path> installedCases(const fs::path& program) {
    std::error_code ec;
    const fs::path cases = program.parent_path().parent_path() / "share" / "plume" / "cases";
    if (fs::is_directory(cases, ec)) return cases;
    return std::nullopt;
}

Verification verifyCases(const fs::path& casesFolder) {
    Verification v;
    v.version = platform::version();
    v.commit = platform::versionCommit();
    v.casesFolder = casesFolder;
    v.casesDigest = folderDigest(casesFolder);
    char tmpl[] = "/tmp/plumehost-verify-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error(std::string("cannot make a work folder: ") + std::strerror(errno));
    const fs::path work = tmpl;
    struct Model {
        const char* name;
        CaseOutcome (*run)(const fs::path&, const fs::path&, const fs::path&);
    };
    const Model models[] = {{"valtor", valtorCase}, {"puff", puffCase}, {"ktl", ktlCase}};
    try {
        for (const Model& m : models) {
            ModelOutcome out;
            out.model = m.name;
            const auto program = findProgram(m.name, {});
            if (!program) throw std::runtime_error(fmt::format("the program {} is not found", m.name));
            out.programPath = fs::canonical(*program);
            out.programDigest = sha256(readFile(out.programPath).value_or(""));
            const auto folders = caseFolders(casesFolder, m.name);
            if (folders.empty())
                throw std::runtime_error(fmt::format("{} holds no {} case (a folder {}/<case>/expected)",
                                                     casesFolder.string(), m.name, m.name));
            for (const auto& f : folders) out.cases.push_back(m.run(out.programPath, f, work));
            v.models.push_back(std::move(out));
        }
    } catch (...) {
        std::error_code ec;
        fs::remove_all(work, ec);
        throw;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return v;
}

}  // namespace plumehost::verify
