// The engine's own promises: inputs no model could read are refused with a
// clear message, bounded; runs touch no file; the clock is the caller's;
// any threads may run any models at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/values_file.h"
#include "run_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// Builds a request from a frozen case folder, with the inputs where the model takes them: Valtor
// gets its answers as standard input and DISTNUM as a file, the other two get files alone. Clock,
// display image and echo keep their defaults, so a test that needs them sets them afterwards.
engine::Request caseRequest(engine::Model m, const std::string& name) {
    engine::Request r;
    r.model = m;
    switch (m) {
        case engine::Model::Valtor: {
            const fs::path dir = fs::path(VALTOR_CASES) / name;
            r.standardInput = ts::readBytes(dir / "VALTOR.IN");
            r.files = {{"DISTNUM", ts::readBytes(dir / "DISTNUM")}};
            break;
        }
        case engine::Model::Puff:
            r.files = {{"IPUF.DAT", ts::readBytes(fs::path(PUFF_CASES) / name / "IPUF.DAT")}};
            break;
        case engine::Model::Ktl:
            // ERROR.OUT goes in empty, and the message file comes from the shared KTL_MESSAGES
            // path, not from the case folder.
            r.files = {{"KTLIN.DAT", ts::readBytes(fs::path(KTL_CASES) / name / "KTLIN.DAT")},
                       {"ERROR.OUT", ""},
                       {"ErMsg.Dat", ts::readBytes(KTL_MESSAGES)}};
            break;
    }
    return r;
}

// Inputs no model could read: each is refused before the model starts,
// with a message naming the input, and the marker is left as a failed run
// leaves it.
TEST(EngineInput, TextNoModelCouldReadIsRefused) {
    struct Row {
        const char* what;
        engine::Model model;
        std::string file;  // "" for the answers
        std::string bytes;
        std::string message;
    };
    const std::string longLine(10u << 20, '1');
    const Row rows[] = {
        {"latin-1 answer", engine::Model::Valtor, "", "TITLE \xE9t\xE9\r\nP\r\n",
         "STANDARD INPUT LINE 1 IS NOT UTF-8 TEXT"},
        {"NUL in a case file", engine::Model::Puff, "IPUF.DAT", std::string("TITLE\r\n1\0\r\n", 10),
         "IPUF.DAT LINE 2 HOLDS A NUL BYTE"},
        {"truncated sequence", engine::Model::Ktl, "KTLIN.DAT", "T\r\n\xE2\x82", "KTLIN.DAT LINE 2 IS NOT UTF-8 TEXT"},
        {"overlong form", engine::Model::Ktl, "KTLIN.DAT", "\xC0\xAF", "KTLIN.DAT LINE 1 IS NOT UTF-8 TEXT"},
        {"10 MB answer line", engine::Model::Valtor, "", "T\r\n" + longLine,
         "STANDARD INPUT LINE 2 IS LONGER THAN 1048576 BYTES"},
        {"10 MB DISTNUM", engine::Model::Valtor, "DISTNUM", longLine, "DISTNUM LINE 1 IS LONGER THAN 1048576 BYTES"},
    };
    for (const Row& r : rows) {
        engine::Request req;
        req.model = r.model;
        if (r.file.empty()) {
            req.standardInput = r.bytes;
        } else {
            req.files.push_back({r.file, r.bytes});
        }
        const engine::Result out = engine::run(req);
        EXPECT_EQ(out.status, engine::Status::Failed) << r.what;
        ASSERT_EQ(out.messages.size(), 1u) << r.what;
        EXPECT_EQ(out.messages[0], r.message) << r.what;
        if (r.model != engine::Model::Ktl) {
            EXPECT_NE(out.file("ERROR.OUT"), nullptr) << r.what;
        }
        EXPECT_LT(out.console.size(), 200u) << r.what;
    }
    // Valid UTF-8 beyond ASCII is text like any other.
    engine::Request req = caseRequest(engine::Model::Puff, "single_case");
    req.files[0].bytes.replace(0, 5, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(engine::run(req).status, engine::Status::Completed);
}

// What each model refuses, the engine refuses with the model's own words.
TEST(EngineInput, TheModelsRefusalsAreTheirOwn) {
    engine::Request valtor;
    valtor.model = engine::Model::Valtor;
    valtor.files = {{"DISTNUM", "0 0\r\n"}};
    valtor.standardInput = "TITLE\r\nP\r\nnot a number\r\n";
    const engine::Result v = engine::run(valtor);
    EXPECT_EQ(v.status, engine::Status::Failed);
    // The comparison is exact, so the blanks that pad the name are part of the expected message.
    EXPECT_EQ(v.messages, std::vector<std::string>{"ERROR READING: Q                             "});

    engine::Request puff;
    puff.model = engine::Model::Puff;
    // The request holds no files at all, so the model fails on opening its input.
    const engine::Result p = engine::run(puff);
    EXPECT_EQ(p.messages, std::vector<std::string>{"ERROR OPENING IPUF.DAT: No such file or directory"});
    EXPECT_NE(p.file("ERROR.OUT"), nullptr);

    engine::Request ktl = caseRequest(engine::Model::Ktl, "bad_number");
    const engine::Result k = engine::run(ktl);
    EXPECT_EQ(k.status, engine::Status::Failed);
    ASSERT_EQ(k.messages.size(), 1u);
    // The 2 stands for the closing CR LF: the console has to end with the very message the result
    // carries. If the console were shorter than that, the start would wrap round and substr would
    // throw.
    EXPECT_EQ(k.console.substr(k.console.size() - k.messages[0].size() - 2), k.messages[0] + "\r\n");
}

// The run happens inside a new, empty directory, so a file written under a relative name would
// show up there.
TEST(EngineRun, TouchesNoFileAndTakesTheCallersClock) {
    const fs::path dir = ts::freshTempDir("engine-cwd-");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    // The case is read after the change of directory, so VALTOR_CASES has to be an absolute path.
    engine::Request r = caseRequest(engine::Model::Valtor, "point_auto_discrete");
    r.time = {1999, 12, 31, 23, 58, 1};
    r.displayImage = true;
    std::string echoed;
    // The echo may come in several pieces; joined in order they must equal the console bytes in
    // the result.
    r.consoleEcho = [&echoed](std::string_view b) { echoed += b; };
    const engine::Result out = engine::run(r);
    // The old directory is restored before the checks, so a failing one cannot leave later tests
    // in a directory that is about to be removed.
    fs::current_path(old);
    EXPECT_TRUE(fs::is_empty(dir)) << "the run wrote into the current directory";
    fs::remove_all(dir);

    ASSERT_EQ(out.status, engine::Status::Completed);
    EXPECT_EQ(out.file("ERROR.OUT"), nullptr);
    EXPECT_EQ(echoed, out.console);
    ASSERT_NE(out.file("VALTOR1.OUT"), nullptr);
    EXPECT_NE(out.file("VALTOR1.OUT")->find("12-31-99"), std::string::npos) << *out.file("VALTOR1.OUT");
    EXPECT_NE(out.file("DISPLAY.IMG"), nullptr);
}

// Runs of all three models on many threads at once give the bytes of the
// same runs one after another.
TEST(EngineRun, ThreadsRunAnyModelsAtOnce) {
    const std::vector<engine::Request> requests = {caseRequest(engine::Model::Valtor, "point_auto_discrete"),
                                                   caseRequest(engine::Model::Valtor, "cavity_both"),
                                                   caseRequest(engine::Model::Puff, "two_cases"),
                                                   caseRequest(engine::Model::Ktl, "nine_winds_fifteen_receptors"),
                                                   caseRequest(engine::Model::Ktl, "overflow")};
    std::vector<engine::Result> serial;
    for (const auto& r : requests) serial.push_back(engine::run(r));

    constexpr int kThreads = 8, kRounds = 3;
    std::vector<std::vector<engine::Result>> got(kThreads);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            for (int k = 0; k < kRounds; ++k)
                for (std::size_t i = 0; i < requests.size(); ++i)
                    got[t].push_back(engine::run(requests[(i + static_cast<std::size_t>(t)) % requests.size()]));
        });
    for (auto& th : pool) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t j = 0; j < got[t].size(); ++j) {
            const engine::Result& a = got[t][j];
            const engine::Result& b = serial[(j % requests.size() + static_cast<std::size_t>(t)) % requests.size()];
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.console, b.console);
            ASSERT_EQ(a.files.size(), b.files.size());
            for (std::size_t f = 0; f < a.files.size(); ++f) {
                EXPECT_EQ(a.files[f].name, b.files[f].name);
                EXPECT_EQ(a.files[f].bytes, b.files[f].bytes) << a.files[f].name;
            }
        }
}

}  // namespace

// The values file gives back every value bit for bit, and refuses a file of
// another model, one cut short or one with a stray token.
TEST(EngineValuesFile, GivesBackEveryValueAndRefusesAnythingElse) {
    const std::vector<std::pair<engine::Model, const char*>> cases = {{engine::Model::Valtor, "point_auto_discrete"},
                                                                      {engine::Model::Valtor, "cavity_both"},
                                                                      {engine::Model::Puff, "two_cases"},
                                                                      {engine::Model::Ktl,
                                                                       "nine_winds_fifteen_receptors"}};
    for (const auto& [model, name] : cases) {
        SCOPED_TRACE(name);
        const engine::Result run = engine::run(caseRequest(model, name));
        ASSERT_EQ(run.status, engine::Status::Completed);
        const std::string text = engine::valuesFileText(model, run.valtor, run.puff, run.ktl);
        const auto back = engine::readValuesFile(model, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(engine::valuesFileText(model, back->valtor, back->puff, back->ktl), text);
        if (model == engine::Model::Valtor) {
            ASSERT_EQ(back->valtor->distances.size(), run.valtor->distances.size());
            EXPECT_EQ(std::bit_cast<std::uint32_t>(back->valtor->simpleMax),
                      std::bit_cast<std::uint32_t>(run.valtor->simpleMax));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(back->valtor->cavityConcentration[1]),
                      std::bit_cast<std::uint32_t>(run.valtor->cavityConcentration[1]));
            if (!run.valtor->distances.empty()) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(back->valtor->distances.back().sigmaZ),
                          std::bit_cast<std::uint32_t>(run.valtor->distances.back().sigmaZ));
            }
        }
        for (const engine::Model other : {engine::Model::Valtor, engine::Model::Puff, engine::Model::Ktl})
            if (other != model) {
                EXPECT_FALSE(engine::readValuesFile(other, text));
            }
        for (std::size_t cut = 0; cut < text.size(); cut += 7)
            EXPECT_FALSE(engine::readValuesFile(model, text.substr(0, cut)));
        EXPECT_FALSE(engine::readValuesFile(model, text + "0x1p+0\n"));
    }
}
