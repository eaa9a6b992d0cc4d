// File-system faults, end to end against the built programs: a read-only
// working directory, an output name that is a directory, a disk that fills
// during the report (a small tmpfs, and a file-size limit), and an input
// file that cannot be read. Every one must end through the model's failure
// path: a clear message on the console, a non-zero exit, and "ERROR.OUT"
// left in place with nothing of the host's data lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "models.h"
#include "sandbox.h"

namespace robust {
namespace {

enum class Fault { ReadOnlyDirectory, OutputIsDirectory, SmallDisk, FileSizeLimit, Unreadable, InputIsDirectory };

struct Case {
    std::string model;
    Fault fault;
    std::string file;  // the output or input the fault is laid on
};

std::string faultName(Fault f) {
    switch (f) {
        case Fault::ReadOnlyDirectory: return "read_only_directory";
        case Fault::OutputIsDirectory: return "output_is_directory";
        case Fault::SmallDisk: return "small_disk";
        case Fault::FileSizeLimit: return "file_size_limit";
        case Fault::Unreadable: return "unreadable";
        case Fault::InputIsDirectory: return "input_is_directory";
    }
    return "?";
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.model << " " << faultName(c.fault) << " " << c.file; }

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string n = info.param.model + "_" + faultName(info.param.fault);
    if (!info.param.file.empty()) n += "_" + info.param.file;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
}

std::vector<Case> cases() {
    std::vector<Case> list;
    for (const std::string m : {"valtor", "puff", "ktl", "faultbox"}) {
        list.push_back({m, Fault::ReadOnlyDirectory, ""});
        list.push_back({m, Fault::SmallDisk, ""});
        list.push_back({m, Fault::FileSizeLimit, ""});
        for (const auto& out : model(m).outputs) list.push_back({m, Fault::OutputIsDirectory, out});
    }
    // The inputs a model opens itself (VALTOR's answers come on standard
    // input, opened by the host).
    for (const auto& [m, file] : std::vector<std::pair<std::string, std::string>>{{"valtor", "DISTNUM"},
                                                                                  {"puff", "IPUF.DAT"},
                                                                                  {"ktl", "KTLIN.DAT"}}) {
        list.push_back({m, Fault::Unreadable, file});
        list.push_back({m, Fault::InputIsDirectory, file});
    }
    // FAULTBOX may not be able to open the marker it is to extend.
    list.push_back({"faultbox", Fault::Unreadable, kMarker});
    return list;
}

// Sizes of every file a normal run leaves (the display image included).
std::map<std::string, std::size_t> normalRun(const Model& m) {
    Sandbox box;
    putInputs(box, m);
    RunOptions options;
    options.stdinFile = m.stdinFile;
    const Outcome o = box.run(m.program, options);
    EXPECT_EQ(o.exitStatus, 0) << o.console;
    if (m.name != "faultbox") {
        EXPECT_FALSE(box.exists(kMarker)) << "a normal run must remove the marker";
    }
    std::map<std::string, std::size_t> sizes;
    for (const auto& e : fs::directory_iterator(box.dir()))
        if (e.is_regular_file()) sizes[e.path().filename().string()] = e.file_size();
    return sizes;
}

class FileSystemFault : public testing::TestWithParam<Case> {};

TEST_P(FileSystemFault, EndsThroughTheFailurePath) {
    const Case& c = GetParam();
    const Model m = model(c.model);
    if (m.program.empty()) GTEST_SKIP() << c.model << " is not built yet";

    const std::map<std::string, std::size_t> normal = normalRun(m);
    ASSERT_FALSE(HasFailure()) << "the unfaulted run must succeed for the fault to mean anything";

    Sandbox box;
    RunOptions options;
    options.stdinFile = m.stdinFile;
    Model faulted = m;
    // A host normally leaves the marker beside the inputs before a run in
    // a directory the model cannot write.
    if (c.fault == Fault::ReadOnlyDirectory && !m.hostWritesMarker) faulted.inputs[kMarker] = "";

    std::string unavailable;
    switch (c.fault) {
        case Fault::ReadOnlyDirectory:
            putInputs(box, faulted);
            unavailable = box.makeReadOnly();
            break;
        case Fault::SmallDisk: {
            // Room for the inputs, the display image and half of the pages
            // the outputs need; the marker and the host's data are inputs.
            std::vector<std::size_t> kept, written;
            for (const auto& [name, size] : normal)
                (faulted.inputs.count(name) || name == "DISPLAY.IMG" ? kept : written).push_back(size);
            if (m.name == "faultbox") kept = {m.inputs.at("DISPLAY.IMG").size(), m.inputs.at(kMarker).size()};
            const std::size_t room = pagesOf(kept) + pagesOf(written) / 8192 * 4096;
            unavailable = box.mountSmallDisk(room);
            if (unavailable.empty()) putInputs(box, faulted);
            break;
        }
        case Fault::FileSizeLimit: {
            putInputs(box, faulted);
            std::size_t largest = 0;
            for (const auto& out : m.outputs) largest = std::max(largest, normal.count(out) ? normal.at(out) : 0);
            // The limit falls inside the largest report file; FAULTBOX's
            // marker already holds the host's data and must grow past it.
            options.fileSizeLimit = m.name == "faultbox" ? m.inputs.at(kMarker).size() + 100 : largest / 2;
            break;
        }
        case Fault::OutputIsDirectory:
            putInputs(box, faulted);
            if (c.file == kMarker) fs::remove(box / kMarker);
            fs::create_directory(box / c.file);
            break;
        case Fault::Unreadable:
            putInputs(box, faulted);
            unavailable = box.makeUnreadable(c.file);
            options.unprivileged = true;
            break;
        case Fault::InputIsDirectory:
            faulted.inputs.erase(c.file);
            putInputs(box, faulted);
            fs::create_directory(box / c.file);
            break;
    }
    if (!unavailable.empty()) GTEST_SKIP() << faultName(c.fault) << " cannot be laid here: " << unavailable;

    const Outcome o = box.run(m.program, options);

    ASSERT_FALSE(o.timedOut) << "the run hung";
    EXPECT_EQ(o.signal, 0) << "the run was killed by signal " << o.signal << "\n" << o.console;
    EXPECT_NE(o.exitStatus, 0) << "a failed run must not exit with success\n" << o.console;
    const std::string problem = failureMessageProblem(m, o);
    EXPECT_TRUE(problem.empty()) << problem << "\nconsole:\n" << o.console;

    // The marker stays, and whatever the host put in it is still there.
    if (c.file == kMarker && c.fault == Fault::OutputIsDirectory) {
        EXPECT_TRUE(fs::is_directory(box / kMarker));
    } else {
        ASSERT_TRUE(box.isFile(kMarker)) << "ERROR.OUT was not left in place";
        const auto host = faulted.inputs.find(kMarker);
        if (host != faulted.inputs.end()) {
            if (c.fault == Fault::Unreadable)
                fs::permissions(box / kMarker, fs::perms::owner_read, fs::perm_options::add);
            EXPECT_EQ(box.read(kMarker).substr(0, host->second.size()), host->second)
                << "the host's data in ERROR.OUT were changed";
        }
    }

    // The fault really struck: some output is missing or shorter than after
    // the normal run (a faulted run that wrote everything would prove
    // nothing about the failure path).
    if (m.name != "faultbox") {
        bool struck = false;
        for (const auto& out : m.outputs) {
            const std::size_t expected = normal.count(out) ? normal.at(out) : 0;
            if (!box.isFile(out) || fs::file_size(box / out) < expected) struck = true;
        }
        EXPECT_TRUE(struck) << "every output is complete although the run failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, FileSystemFault, testing::ValuesIn(cases()), caseName);

}  // namespace
}  // namespace robust
