// Every end-to-end case folder of every model, run through the engine in
// memory: the files, the console bytes, the status and the display rows
// must be byte-identical to what the built program left (the folders'
// expected/ files, which the end-to-end tests of the programs check), and
// a run for the values alone must end as the whole run ends, with its values.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "display_rows.h"
#include "engine/engine.h"
#include "engine/values_file.h"
#include "run_dir.h"
#include "textdisplay/console.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// How one model's case folders are laid out.
struct Layout {
    engine::Model model;
    fs::path cases;
    platform::LocalTime time;  // the clock the programs' runs were fixed to
    std::string consoleFile;   // the console bytes in expected/
    std::string statusFile;    // the exit status: in expected/, or in the case folder
    bool statusInCase;
    std::string displayFile;  // the display rows in expected/ ("" when none)
    bool dropTrailingEmptyRows;
};

const Layout kLayouts[] = {
    {engine::Model::Valtor, VALTOR_CASES, {2026, 3, 15, 9, 5, 7}, "console.txt", "exit_status", false, "", false},
    {engine::Model::Puff, PUFF_CASES, {2026, 3, 4, 5, 6, 7}, "stdout", "exit_status", false, "screen.txt", true},
    {engine::Model::Ktl, KTL_CASES, {2026, 3, 4, 9, 30, 0}, "stdout", "status", true, "display.txt", false},
};

struct Case {
    const Layout* layout;
    std::string name;
};

std::vector<Case> allCases() {
    std::vector<Case> list;
    for (const Layout& l : kLayouts)
        for (const std::string& name : ts::caseNames(l.cases)) list.push_back({&l, name});
    return list;
}

int exitStatus(engine::Status s) {
    switch (s) {
        case engine::Status::Completed: return 0;
        case engine::Status::Failed: return 1;
        case engine::Status::PrinterFailed: return 2;
    }
    return -1;
}

std::string displayText(const std::string& image, bool dropTrailingEmptyRows) {
    textdisplay::Display display;
    if (!textdisplay::decodeImage(image, display)) return "(no display image)\n";
    auto rows = ts::rowTexts(display);
    if (dropTrailingEmptyRows)
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    return text;
}

class EngineCase : public testing::TestWithParam<Case> {};

// The request of a case folder: its files, folders and answers, the
// clock its program ran with.
engine::Request caseRequest(const Layout& l, const fs::path& dir) {
    engine::Request request;
    request.model = l.model;
    request.time = l.time;
    request.displayImage = !l.displayFile.empty();
    std::set<std::string> inputs;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            if (name != "expected") request.folders.push_back(name);
            continue;
        }
        if (l.statusInCase && name == l.statusFile) continue;
        inputs.insert(name);
        if (l.model == engine::Model::Valtor && name == "VALTOR.IN")
            request.standardInput = ts::readBytes(entry.path());
        else request.files.push_back({name, ts::readBytes(entry.path())});
    }
    if (l.model == engine::Model::Ktl && !inputs.count("ErMsg.Dat"))
        request.files.push_back({"ErMsg.Dat", ts::readBytes(KTL_MESSAGES)});
    return request;
}

TEST_P(EngineCase, GivesTheProgramsBytes) {
    const Layout& l = *GetParam().layout;
    const fs::path dir = l.cases / GetParam().name;
    ts::Files expected = ts::readFiles(dir / "expected");
    // A printer copy that went to a spooler when the case was frozen is not
    // in expected/; the engine's printer copy is always a file.
    const bool printed = expected.count("PRINTER.OUT") > 0;

    const engine::Request request = caseRequest(l, dir);
    const engine::Result result = engine::run(request);

    ts::Files actual;
    for (const engine::File& f : result.files) {
        if (f.name == textdisplay::kImageFile) continue;
        if (f.name == "PRINTER.OUT" && !printed) continue;
        actual[f.name] = f.bytes;
    }
    // An input the run left alone is still in the directory.
    for (const engine::File& f : request.files)
        if (!actual.count(f.name) && expected.count(f.name) && f.name != "ERROR.OUT") actual[f.name] = f.bytes;
    actual[l.consoleFile] = result.console;
    const std::string status = std::to_string(exitStatus(result.status)) + "\n";
    if (l.statusInCase) {
        const std::string want = fs::exists(dir / l.statusFile) ? ts::readBytes(dir / l.statusFile) : "0\n";
        EXPECT_EQ(std::stoi(status), std::stoi(want));
    } else {
        actual[l.statusFile] = status;
    }
    if (!l.displayFile.empty()) {
        const std::string* image = result.file(textdisplay::kImageFile);
        ASSERT_NE(image, nullptr);
        actual[l.displayFile] = displayText(*image, l.dropTrailingEmptyRows);
    }
    for (const std::string& problem : ts::compareFiles(expected, actual)) ADD_FAILURE() << problem;
    // The messages are the model's own and only come with a failure.
    EXPECT_EQ(result.messages.empty(), result.status == engine::Status::Completed);
}

// A run for its values alone ends as the whole run ends, with the same
// values to the last bit (their values file, which writes every bit) and
// the same messages, and leaves no file and no console.
TEST_P(EngineCase, ValuesAloneAreTheWholeRunsValues) {
    const Layout& l = *GetParam().layout;
    engine::Request request = caseRequest(l, l.cases / GetParam().name);
    const engine::Result whole = engine::run(request);
    request.valuesOnly = true;
    const engine::Result alone = engine::run(request);
    EXPECT_EQ(alone.status, whole.status);
    EXPECT_EQ(alone.messages, whole.messages);
    EXPECT_EQ(engine::valuesFileText(l.model, alone.valtor, alone.puff, alone.ktl),
              engine::valuesFileText(l.model, whole.valtor, whole.puff, whole.ktl));
    EXPECT_EQ(alone.valtor.has_value() || alone.puff.has_value() || alone.ktl.has_value(),
              whole.status != engine::Status::Failed);
    EXPECT_TRUE(alone.files.empty());
    EXPECT_TRUE(alone.console.empty());
}

INSTANTIATE_TEST_SUITE_P(AllModels, EngineCase, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(engine::modelName(info.param.layout->model)) + "_" + info.param.name;
                         });

}  // namespace
