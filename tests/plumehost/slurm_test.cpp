// Sweeps split over Slurm array tasks, without a Slurm: the checks of the
// options that reach the script, the split and the array lists; the built
// host's blocks run one by one and gathered into the bytes of a local
// sweep; missing and interrupted blocks told and submitted again alone;
// sbatch and squeue stood in for by scripts that record what they were
// given. The real Slurm run is scripts/slurm-check.sh.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/sweep/slurm.h"
#include "host/sweep/sweep.h"
#include "host_run.h"

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

TEST(SlurmOptions, OnlyPlainPartitionsAndTimeLimitsReachTheScript) {
    for (const char* good : {"short", "gpu,cpu", "a.b-c_d", "P1"})
        EXPECT_EQ(plumehost::partitionProblem(good), "") << good;
    for (const char* bad : {"", "a b", "a\n#SBATCH --uid=0", "$(id)", ",a", "a,", "-x", "a;b", "a'b", "a\\b"})
        EXPECT_NE(plumehost::partitionProblem(bad), "") << bad;
    for (const char* good : {"90", "30:00", "2:00:00", "1-12", "1-12:30", "1-12:30:15", "UNLIMITED"})
        EXPECT_EQ(plumehost::timeLimitProblem(good), "") << good;
    for (const char* bad : {"", "1h", "1:2:3:4", "-1", "1-", "1-2:3:4:5", "10;id", "1 2", "1-123", "2:00:00\n#SBATCH x",
                            "unlimited", ":30", "1::2"})
        EXPECT_NE(plumehost::timeLimitProblem(bad), "") << bad;
}

TEST(SlurmSplit, BlocksCoverTheRowsInOrderAndArraysAreShort) {
    using Blocks = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(plumehost::splitRows(10, 3), (Blocks{{0, 4}, {4, 7}, {7, 10}}));
    EXPECT_EQ(plumehost::splitRows(2, 8), (Blocks{{0, 1}, {1, 2}}));
    EXPECT_EQ(plumehost::splitRows(0, 8), (Blocks{{0, 0}}));
    EXPECT_EQ(plumehost::splitRows(2000, 8).back(), (std::pair<std::size_t, std::size_t>{1750, 2000}));
    EXPECT_EQ(plumehost::arrayList({1, 2, 3, 5, 7, 8}), "1-3,5,7-8");
    EXPECT_EQ(plumehost::arrayList({4}), "4");
    EXPECT_EQ(plumehost::shellWord("/tmp/a-b_c.d"), "/tmp/a-b_c.d");
    EXPECT_EQ(plumehost::shellWord("/tmp/it's $(x)"), "'/tmp/it'\\''s $(x)'");
    EXPECT_EQ(plumehost::shellWord(""), "''");
}

// Rows whose lines depend on the whole inventory, not on their block:
// generated ids that step aside for an id a later block gives, an id
// repeated in a later block, models and limits named only in later
// blocks (they fix the header of every block), a scenario file that is
// not there, rows that fail the checks, text a shell would run.
std::string inventory(int repeats) {
    std::string csv = "id,scenario,title,source.Q,emissionRate\n";
    for (int k = 0; k < repeats; ++k) {
        const std::string n = std::to_string(k);
        csv += "a" + n + ",valtor-point.toml,A,1" + n + ",\n";
        csv += ",valtor-point.toml,B,2" + n + ",\n";
        csv += "dup,valtor-point.toml,\"$(touch PWNED)\",3" + n + ",\n";
        csv += ",nothere.toml,\"D\nline\",,\n";
        csv += "e" + n + ",valtor-point.toml,\"x'; touch PWNED; '\",ten,\n";
        csv += (k + 1 == repeats ? std::string("row-0002") : "f" + n) + ",valtor-downwash-jump.toml,F,,\n";
        csv += "g" + n + ",valtor-point.toml,G,4" + n + ",\n";
        csv += ",ktl-vent.toml,H,,2.25\n";
        csv += "i" + n + ",puff-vessel.toml,I,,\n";
    }
    return csv;
}

using testsupport::HostRun;

class Split : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::freshTempDir("plumehost-slurm-");
        for (const auto& e : fs::directory_iterator(PLUMEHOST_EXAMPLES))
            if (e.path().extension() == ".toml") fs::copy_file(e.path(), dir_ / e.path().filename());
        // Stand-ins for sbatch and squeue: they write their arguments,
        // one a line, and answer as SBATCH_ANSWER and SQUEUE_ANSWER say.
        fs::create_directories(dir_ / "bin");
        writeBytes(
            dir_ / "bin" / "sbatch",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$FAKE_LOG/sbatch.args\"\n"
            "echo --- >> \"$FAKE_LOG/sbatch.args\"\n"
            "[ -n \"$SBATCH_FAIL\" ] && { echo 'sbatch: error: Invalid partition name specified' >&2; exit 1; }\n"
            "echo 4242\\;cluster\n");
        writeBytes(dir_ / "bin" / "squeue", "#!/bin/sh\nprintf '%b' \"$SQUEUE_ANSWER\"\n");
        fs::permissions(dir_ / "bin" / "sbatch", fs::perms::owner_all);
        fs::permissions(dir_ / "bin" / "squeue", fs::perms::owner_all);
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "test folder kept: " << dir_ << "\n";
        else fs::remove_all(dir_);
    }

    // The host with `args` in the test folder, the stand-ins first on
    // PATH, `env` set; a file-size limit in bytes when `fileLimit` is set.
    HostRun host(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 std::uintmax_t fileLimit = 0) {
        std::vector<std::string> all = {PLUMEHOST_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        testsupport::HostOptions options;
        options.setEnv = {{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"}, {"FAKE_LOG", dir_.string()}};
        for (const auto& kv : env) options.setEnv.emplace_back(kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
        options.fileLimit = fileLimit;
        return testsupport::runHost(all, dir_, options);
    }

    // What the stand-in sbatch was given, each call ending with "---".
    std::string sbatchArgs() { return fs::exists(dir_ / "sbatch.args") ? readBytes(dir_ / "sbatch.args") : ""; }

    fs::path dir_;
};

TEST_F(Split, BlocksRunApartGatherIntoTheBytesOfALocalSweep) {
    writeBytes(dir_ / "inv.csv", inventory(4));  // 36 rows
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "local"}).status, 1);
    const HostRun dry = host({"sweep", "inv.csv", "--out", "split", "--slurm", "--tasks", "5", "--cpus-per-task", "2",
                              "--partition", "short", "--time", "1:30:00", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::string d = fs::canonical(dir_ / "split").string();
    EXPECT_EQ(dry.out, "36 rows of inv.csv in 5 blocks; script " + d +
                           "/sweep.sbatch\nTo submit blocks 1-5:\n"
                           "sbatch --parsable --chdir=" +
                           d + " --array=1-5 " + d + "/sweep.sbatch\n");
    EXPECT_EQ(sbatchArgs(), "") << "a dry run submits nothing";
    const std::string script = readBytes(dir_ / "split" / "sweep.sbatch");
    for (const char* line : {"#SBATCH --array=1-5\n", "#SBATCH --cpus-per-task=2\n", "#SBATCH --partition=short\n",
                             "#SBATCH --time=1:30:00\n", "#SBATCH --output=logs/block-%a.log\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line << script;
    const std::string run = std::string("exec ") + PLUMEHOST_PROGRAM + " block " + d +
                            " \"$SLURM_ARRAY_TASK_ID\" --jobs \"${SLURM_CPUS_PER_TASK:-2}\"\n";
    EXPECT_NE(script.find(run), std::string::npos) << script;
    for (const char* value : {"PWNED", "inv.csv", "valtor", "dup"})
        EXPECT_EQ(script.find(value), std::string::npos) << value;

    // Each block in a process of its own, the last first.
    for (const char* k : {"5", "4", "3", "2", "1"}) {
        const HostRun b = host({"block", "split", k, "--jobs", "2"});
        EXPECT_EQ(b.status, 0) << b.out << b.err;
    }
    const HostRun g = host({"gather", "split"});
    EXPECT_EQ(g.status, 1) << g.out << g.err;  // rows fail, as in the local sweep
    EXPECT_EQ(readBytes(dir_ / "split" / "results.csv"), readBytes(dir_ / "local" / "results.csv"));
    EXPECT_EQ(readBytes(dir_ / "split" / "failures.log"), readBytes(dir_ / "local" / "failures.log"));
    EXPECT_NE(g.out.find("36 rows in 5 blocks: "), std::string::npos) << g.out;
    EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
    EXPECT_FALSE(fs::exists(dir_ / "split" / "PWNED"));
    // What the lines hold that a block alone could not know.
    const std::string results = readBytes(dir_ / "split" / "results.csv");
    EXPECT_NE(results.find("\n2,row-0002-2,ok,"), std::string::npos);
    EXPECT_NE(results.find("\n33,row-0002,ok,"), std::string::npos);
    // The earlier row is named across blocks.
    EXPECT_NE(results.find("\n12,dup,invalid,\"id dup is used by an earlier row, row 3\""), std::string::npos);
    EXPECT_NE(results.substr(0, results.find('\n')).find("offsite.ppm"), std::string::npos);
}

TEST_F(Split, MissingAndCutBlocksAreToldAndOnlyTheyAreSubmittedAgain) {
    writeBytes(dir_ / "inv.csv", inventory(10));  // 90 rows
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "local"}).status, 1);
    const std::string full = readBytes(dir_ / "local" / "results.csv");
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "split", "--slurm", "--tasks", "3", "--dry-run"}).status, 0);
    ASSERT_EQ(host({"block", "split", "1"}).status, 0);
    // Block 2 stops part way: a file-size limit in the middle of its lines.
    const HostRun cut = host({"block", "split", "2"}, {}, full.size() / 6);
    ASSERT_NE(cut.status, 0);
    const HostRun g = host({"gather", "split"});
    EXPECT_EQ(g.status, 3) << g.out << g.err;
    EXPECT_NE(g.out.find("2 of 3 blocks are not complete:\n  block 2 (rows 31-60): incomplete, "), std::string::npos)
        << g.out;
    EXPECT_NE(g.out.find("\n  block 3 (rows 61-90): missing\n"), std::string::npos) << g.out;
    EXPECT_FALSE(fs::exists(dir_ / "split" / "results.csv"));

    // Submitted again: blocks 2 and 3 only.
    const HostRun again = host({"sweep", "inv.csv", "--out", "split", "--slurm"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Complete: block 1\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("Submitted job 4242: blocks 2-3\n"), std::string::npos) << again.out;
    const std::string d = fs::canonical(dir_ / "split").string();
    EXPECT_EQ(sbatchArgs(), "--parsable\n--chdir=" + d + "\n--array=2-3\n" + d + "/sweep.sbatch\n---\n");

    // The cut block takes up its complete lines.
    const HostRun b2 = host({"block", "split", "2"});
    EXPECT_EQ(b2.status, 0) << b2.err;
    EXPECT_EQ(b2.out.find("(0 kept"), std::string::npos) << b2.out;
    // While job 4242 holds block 3 in the queue, it is not submitted again.
    const HostRun queued = host({"sweep", "inv.csv", "--out", "split", "--slurm"}, {"SQUEUE_ANSWER=4242_3\\n77_3\\n"});
    EXPECT_EQ(queued.status, 0) << queued.err;
    EXPECT_NE(queued.out.find("Complete: blocks 1-2\nQueued or running: block 3\nNothing to submit"), std::string::npos)
        << queued.out;
    ASSERT_EQ(host({"block", "split", "3"}).status, 0);
    EXPECT_EQ(host({"gather", "split"}).status, 1);
    EXPECT_EQ(readBytes(dir_ / "split" / "results.csv"), full);
    EXPECT_EQ(readBytes(dir_ / "split" / "failures.log"), readBytes(dir_ / "local" / "failures.log"));
}

TEST_F(Split, GatherJoinsOnlyTheBlocksOwnFilesOfTheInventorysRows) {
    writeBytes(dir_ / "inv.csv", inventory(2));  // 18 rows
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "local"}).status, 1);
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "split", "--slurm", "--tasks", "2", "--dry-run"}).status, 0);
    for (const char* k : {"1", "2"}) ASSERT_EQ(host({"block", "split", k}).status, 0);
    const fs::path block2 = dir_ / "split" / "blocks" / "2";
    const std::string results = readBytes(block2 / "results.csv");
    writeBytes(dir_ / "secret.txt", "not for the gathered files\n");
    const struct {
        const char* what;
        std::function<void()> tamper;
        const char* told;
    } cases[] = {
        {"an id changed",
         [&] {
             std::string t = results;
             const auto at = t.find("\n10,");
             ASSERT_NE(at, std::string::npos);
             const auto comma = t.find(',', at + 4);
             t.insert(comma, "x");
             writeBytes(block2 / "results.csv", t);
         },
         "results.csv line 2 does not hold the id and cells of row 10 of the inventory"},
        {"a cell changed",
         [&] {
             std::string t = results;
             const auto at = t.find("\n11,");
             ASSERT_NE(at, std::string::npos);
             t.replace(t.find(",B,", at), 3, ",C,");
             writeBytes(block2 / "results.csv", t);
         },
         "results.csv line 3 does not hold the id and cells of row 11"},
        {"results.csv a link",
         [&] {
             fs::remove(block2 / "results.csv");
             fs::create_symlink(dir_ / "local" / "results.csv", block2 / "results.csv");
         },
         "results.csv is not a plain file (a symbolic link)"},
        {"failures.log a link",
         [&] {
             fs::remove(block2 / "failures.log");
             fs::create_symlink(dir_ / "secret.txt", block2 / "failures.log");
         },
         "failures.log is not a plain file (a symbolic link)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = readBytes(block2 / "failures.log");
        c.tamper();
        const HostRun g = host({"gather", "split"});
        EXPECT_NE(g.status, 0);
        EXPECT_NE((g.out + g.err).find(c.told), std::string::npos) << g.out << g.err;
        EXPECT_FALSE(fs::exists(dir_ / "split" / "results.csv"));
        EXPECT_EQ(fs::exists(dir_ / "split" / "failures.log") ? readBytes(dir_ / "split" / "failures.log") : "", "");
        fs::remove(block2 / "results.csv");
        fs::remove(block2 / "failures.log");
        writeBytes(block2 / "results.csv", results);
        writeBytes(block2 / "failures.log", log);
    }
    // Untouched, the blocks gather into the local sweep's files.
    EXPECT_EQ(host({"gather", "split"}).status, 1);
    EXPECT_EQ(readBytes(dir_ / "split" / "results.csv"), readBytes(dir_ / "local" / "results.csv"));
    EXPECT_EQ(readBytes(dir_ / "split" / "failures.log"), readBytes(dir_ / "local" / "failures.log"));
}

TEST_F(Split, WhatDoesNotFitTheSplitIsRefused) {
    writeBytes(dir_ / "inv.csv", inventory(2));
    // sbatch that fails: its words are shown, nothing is recorded.
    const HostRun failed = host({"sweep", "inv.csv", "--out", "split", "--slurm", "--tasks", "2"}, {"SBATCH_FAIL=1"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("sbatch failed (status 1): sbatch: error: Invalid partition name specified"),
              std::string::npos)
        << failed.err;
    EXPECT_NE(readBytes(dir_ / "split" / "split.json").find("\"jobs\": []"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"sweep", "inv.csv", "--out", "split", "--slurm", "--tasks", "3"}, 2, "is split into 2 blocks, not 3"},
        {{"sweep", "inv.csv", "--out", "split", "--slurm", "--jobs", "4"}, 2, "--jobs is for a sweep on this machine"},
        {{"sweep", "inv.csv", "--out", "x", "--slurm", "--partition", "a b"}, 2, "--partition"},
        {{"sweep", "inv.csv", "--out", "x", "--slurm", "--time", "1:00;id"}, 2, "--time"},
        {{"sweep", "inv.csv", "--out", "x", "--tasks", "3"}, 2, "--tasks requires --slurm"},
        {{"sweep", "inv.csv", "--out", "local", "--slurm", "--dry-run"}, 2, "already holds files of another command"},
        {{"block", "split", "3"}, 2, "has blocks 1 to 2"},
        {{"gather", "local"}, 2, "holds no split sweep"},
    };
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "local"}).status, 1);
    for (const auto& c : cases) {
        const HostRun r = host(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << r.err;
    }
    // A changed inventory: the split's blocks are of the old one.
    writeBytes(dir_ / "inv.csv", inventory(2) + "z,valtor-point.toml,Z,1,\n");
    const HostRun b = host({"block", "split", "1"});
    EXPECT_EQ(b.status, 2);
    EXPECT_NE(b.err.find("inv.csv changed since it was split"), std::string::npos) << b.err;
    const HostRun s = host({"sweep", "inv.csv", "--out", "split", "--slurm"});
    EXPECT_EQ(s.status, 2);
    EXPECT_NE(s.err.find("inv.csv changed since it was split"), std::string::npos) << s.err;
    EXPECT_FALSE(fs::exists(dir_ / "split" / "blocks" / "1" / "results.csv"));
}

TEST_F(Split, AStudysSamplesRunInBlocksGiveTheFilesOfOneStudy) {
    // The example study with an emission rate that may fall below zero, so
    // that some samples are refused by the checks.
    std::string scenario = readBytes(dir_ / "valtor-uncertain.toml");
    const std::string q = "\"source.Q\"    = { distribution = \"normal\", cv = 0.2, truncate = true }";
    ASSERT_NE(scenario.find(q), std::string::npos);
    scenario.replace(scenario.find(q), q.size(), "\"source.Q\" = { distribution = \"normal\", cv = 0.6 }");
    writeBytes(dir_ / "study.toml", scenario);
    const HostRun local = host({"uncertainty", "study.toml", "--samples", "240", "--seed", "7", "--out", "local"});
    ASSERT_EQ(local.status, 1) << local.out << local.err;  // refused samples
    const std::vector<std::string> split = {"uncertainty", "study.toml", "--samples", "240",     "--seed", "7",
                                            "--out",       "split",      "--slurm",   "--tasks", "3"};
    std::vector<std::string> dry = split;
    dry.push_back("--dry-run");
    const HostRun d = host(dry);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("240 samples of study.toml in 3 blocks"), std::string::npos) << d.out;
    EXPECT_NE(readBytes(dir_ / "split" / "sweep.sbatch").find("#SBATCH --job-name=plumehost-uncertainty\n"),
              std::string::npos);
    for (const char* k : {"3", "1"}) EXPECT_EQ(host({"block", "split", k, "--jobs", "3"}).status, 0);
    const HostRun g = host({"gather", "split"});
    EXPECT_EQ(g.status, 3);
    EXPECT_NE(g.out.find("  block 2 (samples 81-160): missing\n"), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("plumehost uncertainty study.toml --out"), std::string::npos) << g.out;
    // The same study is asked again: only block 2 goes; another sample size is refused.
    const HostRun again = host(split);
    EXPECT_NE(again.out.find("Submitted job 4242: block 2\n"), std::string::npos) << again.out << again.err;
    std::vector<std::string> other = split;
    other[3] = "300";
    const HostRun o = host(other);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("is a study of 240 samples with seed 7"), std::string::npos) << o.err;
    EXPECT_EQ(host({"block", "split", "2"}).status, 0);
    const HostRun done = host({"gather", "split"});
    EXPECT_EQ(done.status, 1) << done.out << done.err;
    EXPECT_NE(done.out.find("240 samples in 3 blocks: "), std::string::npos) << done.out;
    for (const char* f : {"samples.csv", "summary.json", "sensitivity.csv", "distribution.svg", "tornado.svg"})
        EXPECT_EQ(readBytes(dir_ / "split" / f), readBytes(dir_ / "local" / f)) << f;
    EXPECT_NE(readBytes(dir_ / "split" / "samples.csv").find(",check,"), std::string::npos) << "no refused sample";
}

}  // namespace
