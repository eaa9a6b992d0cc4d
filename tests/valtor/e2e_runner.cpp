// Runs the built valtor program on one case folder and compares its output
// files byte for byte with the folder's expected/ files.
//
//   valtor_e2e_runner <valtor> <case folder> <work folder> [--update]
//
// Every file of the case folder (expected/ aside) is copied into a fresh
// work folder; valtor runs there with standard input from VALTOR.IN,
// standard output captured as console.txt and the clock fixed. The exit
// status is kept as exit_status. Every file the run leaves (inputs aside,
// unless expected/ lists them; a supplied "ERROR.OUT" always counts) must
// match expected/, and every expected file must be there. The display image belongs to the display layer and
// is not compared. On a difference the work folder is kept and the first
// differing line of each file is printed. Cases named hardcopy* are
// skipped (status 77) when a print spooler is installed. --update copies the actual
// outputs into expected/ instead (for freezing a checked case).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFixedTime = "2026-03-15 09:05:07";
constexpr int kTimeoutSeconds = 120;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs valtor in `work`; returns its exit status, or -1 when it was killed
// (signal or time-out).
int runProgram(const fs::path& exe, const fs::path& work, std::string& why) {
    pid_t pid = fork();
    if (pid < 0) {
        why = "fork failed";
        return -1;
    }
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(126);
        int in = open("VALTOR.IN", O_RDONLY);
        if (in < 0) in = open("/dev/null", O_RDONLY);
        int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        close(in);
        close(out);
        setenv("PLUME_FIXED_TIME", kFixedTime, 1);
        unsetenv("TERM");
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            why = "valtor did not end within the time limit";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) {
        why = "valtor was killed by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}

// 1-based number and text of the first line where a and b differ.
void firstDifference(const std::string& a, const std::string& b, std::size_t& line, std::string& la,
                     std::string& lb) {
    std::size_t i = 0;
    line = 1;
    std::size_t start = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
        ++i;
    }
    auto lineAt = [start](const std::string& s) {
        std::size_t end = s.find('\n', start);
        return start >= s.size() ? std::string("<end of file>") : s.substr(start, end - start);
    };
    la = lineAt(a);
    lb = lineAt(b);
}

std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: valtor_e2e_runner <valtor> <case folder> <work folder> [--update]\n";
        return 2;
    }
    const fs::path exe = fs::absolute(argv[1]);
    const fs::path caseDir = fs::absolute(argv[2]);
    const fs::path work = fs::absolute(argv[3]);
    const bool update = argc > 4 && std::string(argv[4]) == "--update";
    const fs::path expectedDir = caseDir / "expected";

    // A printer copy must not reach a real spooler from a test run.
    if (caseDir.filename().string().rfind("hardcopy", 0) == 0 && access("/usr/bin/lpr", X_OK) == 0) {
        std::cout << caseDir.filename().string() << ": skipped, a print spooler is installed\n";
        return 77;
    }

    fs::remove_all(work);
    fs::create_directories(work);
    std::set<std::string> inputs;
    for (const auto& e : fs::directory_iterator(caseDir)) {
        if (!e.is_regular_file()) continue;
        fs::copy_file(e.path(), work / e.path().filename());
        inputs.insert(e.path().filename().string());
    }

    std::string why;
    int status = runProgram(exe, work, why);
    if (status < 0) {
        std::cerr << caseDir.filename().string() << ": " << why << "; output kept in " << work << "\n";
        return 1;
    }
    std::ofstream(work / "exit_status", std::ios::binary) << status << "\n";

    std::set<std::string> expected;
    if (fs::exists(expectedDir))
        for (const auto& e : fs::directory_iterator(expectedDir))
            if (e.is_regular_file()) expected.insert(e.path().filename().string());
    std::set<std::string> actual;
    for (const auto& e : fs::directory_iterator(work)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == "DISPLAY.IMG") continue;
        // The failure marker is compared even when the case supplied one:
        // a successful run must have deleted it.
        if (inputs.count(name) && !expected.count(name) && name != "ERROR.OUT") continue;
        actual.insert(name);
    }

    if (update) {
        fs::remove_all(expectedDir);
        fs::create_directories(expectedDir);
        for (const auto& name : actual) fs::copy_file(work / name, expectedDir / name);
        std::cout << caseDir.filename().string() << ": expected/ rewritten with " << actual.size() << " files\n";
        return 0;
    }

    bool ok = true;
    for (const auto& name : expected) {
        if (!actual.count(name)) {
            std::cerr << name << ": expected but not written\n";
            ok = false;
            continue;
        }
        const std::string want = slurp(expectedDir / name);
        const std::string got = slurp(work / name);
        if (want == got) continue;
        ok = false;
        std::size_t line = 0;
        std::string lw, lg;
        firstDifference(want, got, line, lw, lg);
        std::cerr << name << ": differs at line " << line << "\n  expected: " << visible(lw)
                  << "\n  actual:   " << visible(lg) << "\n";
    }
    for (const auto& name : actual)
        if (!expected.count(name)) {
            std::cerr << name << ": written but not expected\n";
            ok = false;
        }
    if (!ok) {
        std::cerr << caseDir.filename().string() << ": actual output kept in " << work << "\n";
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
