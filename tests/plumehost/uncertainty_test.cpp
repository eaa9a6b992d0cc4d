// Uncertainty studies: the generator and the inverse distribution
// functions give the numbers of their published algorithms, a linear
// response carries a distribution through as the closed form says, a seed
// gives the same samples on any number of threads, refused samples are
// counted with their messages, and the sensitivities point at the input
// that matters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "host/analysis/uncertainty.h"
#include "host/cli/uncertainty_command.h"
#include "host/core/files.h"
#include "host/core/sampling.h"
#include "run_dir.h"

extern char** environ;

namespace plumehost {
namespace {

namespace fs = std::filesystem;
namespace sm = sampling;
using json = nlohmann::ordered_json;

// ---- the generator and the special functions

// The reference values come from a separate transcription of the published
// splitmix64, xoshiro256** and FNV-1a algorithms (in Python integers), so
// these are the numbers any machine must give.
TEST(Sampling, GeneratorAndHashAreThePublishedAlgorithms) {
    std::uint64_t s = 0;
    EXPECT_EQ(sm::splitMix64(s), 0xe220a8397b1dcdafull);
    EXPECT_EQ(s, 0x9e3779b97f4a7c15ull);
    sm::Rng rng(1);
    EXPECT_EQ(rng.next(), 0xb3f2af6d0fc710c5ull);
    EXPECT_EQ(rng.next(), 0x853b559647364ceaull);
    EXPECT_EQ(rng.next(), 0x92f89756082a4514ull);
    EXPECT_EQ(sm::fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(sm::fnv1a("a"), 0xaf63dc4c8601ec8cull);

    // below() stays in range and open01() inside (0, 1).
    sm::Rng r(7);
    for (int i = 0; i < 10000; ++i) {
        EXPECT_LT(r.below(3), 3u);
        const double u = r.open01();
        ASSERT_TRUE(u > 0 && u < 1);
    }
}

// The Latin hypercube of an input, bit for bit, as the same transcription
// computes it for seed 1 and the field "source.Q": the strata shuffled
// from the last position down, then one jitter per sample.
TEST(Sampling, LatinHypercubeGivesTheSameBitsEverywhere) {
    sm::Rng rng(1 ^ sm::fnv1a("lhs source.Q"));
    const auto u = sm::latinHypercube(5, rng);
    const std::vector<double> expected = {0x1.74e54ef27fbaap-1, 0x1.e766cf8ce828dp-2, 0x1.85569e6014c0dp-8,
                                          0x1.a8192f9dcfe80p-1, 0x1.7014605d15c80p-2};
    EXPECT_EQ(u, expected);

    // Every stratum holds exactly one sample.
    sm::Rng big(99);
    const auto v = sm::latinHypercube(1000, big);
    std::set<long> strata;
    for (double x : v) {
        ASSERT_TRUE(x > 0 && x < 1);
        strata.insert(static_cast<long>(std::floor(x * 1000)));
    }
    EXPECT_EQ(strata.size(), 1000u);
}

TEST(Sampling, ElementaryFunctionsAgreeWithTheLibraryToAnUlpOrTwo) {
    for (double x = 1e-300; x < 1e300; x *= 1.37) {
        const double want = std::log(x);
        EXPECT_NEAR(sm::logOf(x), want, 4.5e-16 * std::max(1.0, std::fabs(want))) << x;
    }
    for (double x : {0.5, 0.70710678118654752, 1.0 - 1e-12, 1.0 + 1e-9, 2.0, 10.0})
        EXPECT_NEAR(sm::logOf(x), std::log(x), 2.3e-16);
    EXPECT_EQ(sm::logOf(1.0), 0.0);
    EXPECT_EQ(sm::logOf(0.0), -HUGE_VAL);
    for (double x = -740; x < 709; x += 0.731) {
        const double want = std::exp(x);
        EXPECT_NEAR(sm::expOf(x), want, 4.5e-16 * want) << x;
    }
    EXPECT_EQ(sm::expOf(0.0), 1.0);
    EXPECT_EQ(sm::expOf(800.0), HUGE_VAL);
    EXPECT_EQ(sm::expOf(-800.0), 0.0);
}

// Reference values: the standard library's erfc for the distribution
// function, Python's statistics.NormalDist (the same AS 241 algorithm with
// the platform's log) for the quantile.
TEST(Sampling, NormalQuantileAndDistributionFunction) {
    const std::vector<std::pair<double, double>> quantiles = {
        {1e-300, -37.0470962993612}, {1e-10, -6.361340902404056},  {0.001, -3.090232306167813},
        {0.05, -1.6448536269514726}, {0.3, -0.5244005127080407},   {0.5, 0.0},
        {0.975, 1.9599639845400536}, {0.999999, 4.753424308817089}};
    for (const auto& [p, z] : quantiles)
        EXPECT_NEAR(sm::normalQuantile(p), z, 1e-15 * std::max(1.0, std::fabs(z))) << p;
    // Within 1e-15 everywhere, and 1e-8 of the value far in the tails; the
    // upper half as the complement of the lower.
    for (double x = -37; x <= 0; x += 0.0713) {
        const double want = 0.5 * std::erfc(-x / std::sqrt(2.0));
        EXPECT_NEAR(sm::normalCdf(x), want, std::min(1e-15, 1e-8 * want)) << x;
        EXPECT_EQ(sm::normalCdf(-x), 1 - sm::normalCdf(x)) << x;
    }
    for (double p = 0.0005; p < 1; p += 0.0173) EXPECT_NEAR(sm::normalCdf(sm::normalQuantile(p)), p, 1e-14) << p;
}

TEST(Sampling, DistributionsAndTheirCuts) {
    using D = sm::Distribution;
    const D uniform{sm::Shape::Uniform, 80, 120};
    EXPECT_DOUBLE_EQ(uniform.quantile(0.25), 90.0);
    const D tri{sm::Shape::Triangular, 0, 1, 4};  // a quarter of the mass below the mode
    EXPECT_DOUBLE_EQ(tri.quantile(0.25), 1.0);
    EXPECT_DOUBLE_EQ(tri.cdf(1.0), 0.25);
    EXPECT_NEAR(tri.quantile(0.5), 4 - std::sqrt(0.5 * 4 * 3), 1e-14);
    const D logn{sm::Shape::Lognormal, 50, 2};
    EXPECT_NEAR(logn.quantile(0.5), 50, 1e-12);
    EXPECT_NEAR(logn.quantile(sm::normalCdf(1.0)), 100, 1e-9);
    EXPECT_NEAR(logn.cdf(25), sm::normalCdf(-1.0), 1e-15);

    // A standard normal cut at 0: the median of what is left is the
    // 75th percentile of the whole.
    D cut{sm::Shape::Normal, 0, 1};
    cut.lo = 0;
    EXPECT_NEAR(cut.quantile(0.5), 0.6744897501960817, 1e-14);
    EXPECT_NEAR(cut.mass(), 0.5, 1e-15);
    for (double u : {1e-16, 0.001, 0.999999}) EXPECT_GE(cut.quantile(u), 0.0);
    // A uniform cut at both ends is uniform between them.
    D both{sm::Shape::Uniform, 0, 10};
    both.lo = 2, both.hi = 4;
    EXPECT_DOUBLE_EQ(both.quantile(0.5), 3.0);
}

TEST(Statistics, RanksPercentilesAndPercentRanks) {
    EXPECT_EQ(sm::ranks({3, 1, 3, 2}), (std::vector<double>{3.5, 1, 3.5, 2}));
    const std::vector<double> v = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(sm::percentile(v, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(sm::percentile(v, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(sm::percentile(v, 1.0), 4.0);
    EXPECT_DOUBLE_EQ(sm::percentile(v, 0.05), 1.15);
    EXPECT_DOUBLE_EQ(sm::percentRank(v, 2), 37.5);
    EXPECT_DOUBLE_EQ(sm::percentRank(v, 0), 0.0);
    EXPECT_DOUBLE_EQ(sm::percentRank(v, 9), 100.0);
    EXPECT_FALSE(sm::correlation({1, 1, 1}, {1, 2, 3}).has_value());
}

// n uniform numbers from their own stream.
std::vector<double> column(std::size_t n, std::uint64_t seed) {
    sm::Rng rng(seed);
    return sm::latinHypercube(n, rng);
}

TEST(Statistics, PrccFindsTheInputThatMattersAndNotTheDummy) {
    const std::size_t n = 500;
    const auto x = column(n, 1), dummy = column(n, 2), noise = column(n, 3), other = column(n, 4);

    // The output follows x alone: 1 for x; the dummy's share is undefined,
    // as x leaves nothing of the output to explain.
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = 3 * x[i];
    auto p = sm::prcc({x, dummy}, y);
    ASSERT_TRUE(p[0].has_value());
    EXPECT_NEAR(*p[0], 1.0, 1e-12);
    EXPECT_FALSE(p[1].has_value());

    // A little of something else in the output: still about 1, and the
    // dummy about 0.
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] + 0.02 * noise[i];
    p = sm::prcc({x, dummy}, y);
    EXPECT_GT(*p[0], 0.99);
    EXPECT_LT(std::fabs(*p[1]), 0.1);

    // Falling with x gives -1; two inputs that both act each keep a high
    // partial correlation although each alone explains only half.
    for (std::size_t i = 0; i < n; ++i) y[i] = -std::exp(x[i]);
    EXPECT_NEAR(*sm::prcc({x}, y)[0], -1.0, 1e-12);
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] + other[i] + 0.05 * noise[i];
    p = sm::prcc({x, other, dummy}, y);
    EXPECT_GT(*p[0], 0.95);
    EXPECT_GT(*p[1], 0.95);
    EXPECT_LT(std::fabs(*p[2]), 0.1);
    EXPECT_LT(*sm::correlation(sm::ranks(x), sm::ranks(y)), 0.8);

    // An output that never changes has no sensitivity.
    EXPECT_FALSE(sm::prcc({x}, std::vector<double>(n, 2.0))[0].has_value());
}

TEST(Sampling, ImanConoverGivesTheRankCorrelationAndKeepsTheValues) {
    const std::size_t n = 1000;
    std::vector<std::vector<double>> cols = {column(n, 1), column(n, 2), column(n, 3)};
    const auto before = cols;
    const std::vector<std::vector<double>> target = {{1, 0.7, -0.3}, {0.7, 1, 0}, {-0.3, 0, 1}};
    std::vector<sm::Rng> rngs = {sm::Rng(11), sm::Rng(12), sm::Rng(13)};
    ASSERT_TRUE(sm::imanConover(cols, target, rngs));
    for (std::size_t j = 0; j < 3; ++j) {
        auto a = before[j], b = cols[j];
        std::sort(a.begin(), a.end()), std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "column " << j << " kept its values";
    }
    EXPECT_NEAR(sm::scoreCorrelation(0.5), 0.5176380902050415, 1e-16);
    EXPECT_NEAR(sm::scoreCorrelation(1.0), 1.0, 2.3e-16);
    auto rank = [&](std::size_t i, std::size_t j) { return *sm::correlation(sm::ranks(cols[i]), sm::ranks(cols[j])); };
    EXPECT_NEAR(rank(0, 1), 0.7, 0.02);
    EXPECT_NEAR(rank(0, 2), -0.3, 0.02);
    EXPECT_NEAR(rank(1, 2), 0.0, 0.03);

    std::vector<std::vector<double>> impossible = {{1, 0.9, 0.9}, {0.9, 1, -0.9}, {0.9, -0.9, 1}};
    auto copy = cols;
    EXPECT_FALSE(sm::imanConover(copy, impossible, rngs));
    EXPECT_EQ(copy, cols);
}

// ---- studies

// A point source with full meteorology and automated distances; its
// simple-terrain maximum is proportional to Q.
const std::string kStack = R"(model = "valtor"
title = "UNCERTAIN STACK"
[source]
type = "point"
Q = 100.0
HS = 50.0
DS = 3.0
VS = 6.0
TS = 450.0
TA = 293.0
ZR = 0.0
IOPT = 2
[meteorology]
IMET = 1
[[automated]]
XMIN = 1.0
XMAX = 50000.0
[fumigation]
XS = 300.0
)";

toml::table document(const std::string& uncertainty, const std::string& scenario = kStack) {
    const std::string text = scenario + "\n[uncertainty]\n" + uncertainty;
    return toml::parse(std::string_view(text), std::string_view("stack.toml"));
}

UncertaintyStudy study(const std::string& uncertainty, std::size_t samples, unsigned jobs = 0, std::uint64_t seed = 1) {
    UncertaintyOptions o;
    o.samples = samples;
    o.jobs = jobs;
    o.seed = seed;
    o.progress = false;
    return runUncertainty(document(uncertainty), "stack.toml", o);
}

std::vector<double> simpleMaxima(const UncertaintyStudy& s) {
    std::vector<double> out;
    for (std::size_t i = 0; i < s.runs.size(); ++i)
        out.push_back(*sampleValue(s, i, "simple_terrain.concentration_ug_m3"));
    return out;
}

// Q alone varies, so every maximum is c Q with c the deterministic maximum
// over the scenario's Q: each sample, the percentiles and the mean and sd
// are those of Q's distribution times c, up to the four digits the model
// prints and the sampling's own spread.
TEST(Uncertainty, LinearResponseFollowsTheClosedForm) {
    struct Case {
        const char* table;
        double p5, p50, p95, mean, sd;  // of Q, in closed form
    };
    const double z95 = 1.6448536269514722;
    const std::vector<Case> cases = {
        {R"("source.Q" = { distribution = "uniform", min = 80.0, max = 120.0 })", 82, 100, 118, 100,
         40 / std::sqrt(12.0)},
        {R"("source.Q" = { distribution = "normal", sd = 15.0 })", 100 - 15 * z95, 100, 100 + 15 * z95, 100, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const UncertaintyStudy s = study(c.table, 400);
        ASSERT_EQ(s.ok, 400u);
        const double k = s.deterministic["simple_terrain"]["concentration_ug_m3"].get<double>() / 100.0;
        const auto y = simpleMaxima(s);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i] / s.values[0][i], k, 6e-4 * k) << "sample " << i + 1;
        const json m = summarize(s)["maxima"]["simple_terrain.concentration_ug_m3"];
        EXPECT_NEAR(m["p5"].get<double>(), k * c.p5, 5e-3 * k * c.p5);
        EXPECT_NEAR(m["p50"].get<double>(), k * c.p50, 3e-3 * k * c.p50);
        EXPECT_NEAR(m["p95"].get<double>(), k * c.p95, 5e-3 * k * c.p95);
        EXPECT_NEAR(m["mean"].get<double>(), k * c.mean, 2e-3 * k * c.mean);
        EXPECT_NEAR(m["sd"].get<double>(), k * c.sd, 2e-2 * k * c.sd);
        EXPECT_NEAR(m["deterministic_percentile"].get<double>(), 50.0, 1.0);
    }
}

TEST(Uncertainty, TheSeedGivesTheSameSamplesOnOneAndEightThreads) {
    const std::string table = R"("source.Q" = { distribution = "normal", cv = 0.2, truncate = true }
"source.TS" = { distribution = "uniform", min = 420.0, max = 480.0 }
"source.VS" = { distribution = "triangular", min = 4.0, mode = 6.0, max = 9.0 }
"source.DS" = { distribution = "lognormal", gsd = 1.2 }
correlations = [["source.TS", "source.VS", 0.5]]
)";
    const std::string one = samplesCsv(study(table, 300, 1));
    const std::string eight = samplesCsv(study(table, 300, 8));
    EXPECT_EQ(one, eight);
    EXPECT_NE(one, samplesCsv(study(table, 300, 8, 2)));
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 301);

    // An input's own values do not depend on which other inputs vary.
    const auto alone = study(R"("source.TS" = { distribution = "uniform", min = 420.0, max = 480.0 })", 50).values[0];
    const auto among = study(R"("source.TS" = { distribution = "uniform", min = 420.0, max = 480.0 }
"source.Q" = { distribution = "normal", cv = 0.2 })",
                             50)
                           .values[1];
    EXPECT_EQ(alone, among);
}

TEST(Uncertainty, RefusedSamplesAreCountedAndReportedWithTheirMessages) {
    // About 5% of a normal Q with a cv of 0.6 is not above 0: the checks
    // refuse those samples.
    const UncertaintyStudy s = study(R"("source.Q" = { distribution = "normal", cv = 0.6 })", 200);
    std::size_t nonPositive = 0;
    for (double q : s.values[0]) nonPositive += q <= 0;
    ASSERT_GT(nonPositive, 0u);
    EXPECT_EQ(s.refusedByCheck, nonPositive);
    EXPECT_EQ(s.ok + s.refusedByCheck + s.refusedByModel, 200u);
    const json sum = summarize(s);
    EXPECT_EQ(sum["runs"]["refused_by_check"], nonPositive);
    ASSERT_EQ(sum["refused"].size(), nonPositive);
    const json& first = sum["refused"][0];
    const std::size_t i = first["sample"].get<std::size_t>() - 1;
    EXPECT_LE(s.values[0][i], 0.0);
    EXPECT_EQ(first["by"], "check");
    EXPECT_NE(first["message"].get<std::string>().find("source.Q = "), std::string::npos);
    EXPECT_NE(first["message"].get<std::string>().find("must be greater than 0 g/s"), std::string::npos);
    EXPECT_EQ(sum["maxima"]["simple_terrain.concentration_ug_m3"]["samples"], s.ok);
    const std::string csv = samplesCsv(s);
    EXPECT_NE(csv.find(fmt::format("\n{},refused,check,source.Q = ", i + 1)), std::string::npos) << csv.substr(0, 400);

    // Cut to what Q allows, none is refused.
    EXPECT_EQ(study(R"("source.Q" = { distribution = "normal", cv = 0.6, truncate = true })", 200).ok, 200u);

    // Emission rates so large that the concentration would overflow in the
    // model: the checks refuse those, naming the field.
    const UncertaintyStudy big = study(R"("source.Q" = { distribution = "uniform", min = 1.0, max = 3.0e38 })", 40);
    EXPECT_GT(big.refusedByCheck, 0u);
    EXPECT_EQ(big.refusedByModel, 0u);
    for (const auto& r : big.runs)
        if (!r.ok) {
            EXPECT_EQ(r.refusedBy, "check");
            EXPECT_NE(r.message.find("source.Q = "), std::string::npos) << r.message;
            EXPECT_NE(r.message.find("is too large for the model's single-precision arithmetic"), std::string::npos)
                << r.message;
        }
}

TEST(Uncertainty, SensitivityOfTheOnlyVaryingInputIsOneAndOfADummyAboutZero) {
    // The shoreline distance does not enter the simple-terrain maximum.
    const UncertaintyStudy s = study(R"("source.Q" = { distribution = "uniform", min = 50.0, max = 150.0 }
"fumigation.XS" = { distribution = "uniform", min = 250.0, max = 350.0 })",
                                     500);
    const json prcc = summarize(s)["sensitivity"]["prcc"]["simple_terrain.concentration_ug_m3"];
    ASSERT_TRUE(prcc["source.Q"].is_number());
    EXPECT_GT(prcc["source.Q"].get<double>(), 0.999);
    // The unrounded maxima rank exactly as Q does: Q explains all of them,
    // and the dummy's share is undefined (nothing is left) or, when
    // defined, small.
    if (prcc["fumigation.XS"].is_number()) {
        EXPECT_LT(std::fabs(prcc["fumigation.XS"].get<double>()), 0.1);
    } else {
        EXPECT_TRUE(prcc["fumigation.XS"].is_null()) << prcc;
    }
    // The shoreline maximum itself does depend on it.
    const json shore = summarize(s)["sensitivity"]["prcc"]["shoreline_fumigation.concentration_ug_m3"];
    EXPECT_GT(std::fabs(shore["fumigation.XS"].get<double>()), 0.3);
}

// Runs whose maxima name other fields than the deterministic run's (a
// procedure only some samples reach) get columns of their own; every
// other run leaves those cells empty.
TEST(Uncertainty, SamplesWithOtherMaximaKeepTheirColumns) {
    UncertaintyStudy s;
    s.samples = 3;
    s.deterministicCells = {{"a.concentration_ug_m3", "10", 10.0}, {"a.distance_m", "100", 100.0}};
    SampleRun same;
    same.ok = true;
    same.layoutAsWritten = true;
    same.cells = {{"", "11", 11.0}, {"", "110", 110.0}};
    SampleRun other;
    other.ok = true;
    other.cells = {{"a.concentration_ug_m3", "12", 12.0}, {"b.concentration_ug_m3", "5", 5.0}};
    SampleRun refused;
    refused.refusedBy = "check";
    refused.message = "source.Q = -1: must be greater than 0 g/s";
    s.runs = {same, other, refused};
    s.ok = 2, s.refusedByCheck = 1;
    EXPECT_EQ(samplesCsv(s),
              "sample,status,refused_by,message,a.concentration_ug_m3,a.distance_m,b.concentration_ug_m3\n"
              "1,ok,,,11,110,\n"
              "2,ok,,,12,,5\n"
              "3,refused,check,source.Q = -1: must be greater than 0 g/s,,,\n");
    EXPECT_EQ(sampleValue(s, 0, "a.distance_m"), 110.0);
    EXPECT_EQ(sampleValue(s, 1, "b.concentration_ug_m3"), 5.0);
    EXPECT_FALSE(sampleValue(s, 1, "a.distance_m").has_value());
    EXPECT_FALSE(sampleValue(s, 2, "a.concentration_ug_m3").has_value());
    EXPECT_EQ(studyMaxima(s), (std::vector<std::string>{"a.concentration_ug_m3", "b.concentration_ug_m3"}));
    const json m = summarize(s)["maxima"];
    EXPECT_EQ(m["a.concentration_ug_m3"]["samples"], 2);
    EXPECT_EQ(m["a.concentration_ug_m3"]["mean"], 11.5);
    EXPECT_EQ(m["b.concentration_ug_m3"]["samples"], 1);
    EXPECT_TRUE(m["b.concentration_ug_m3"]["deterministic"].is_null());
}

// ---- checks

struct BadTable {
    const char* name;
    std::string table;
    const char* field;
    const char* message;
};

class BadUncertainty : public ::testing::TestWithParam<BadTable> {};

TEST_P(BadUncertainty, IsRejectedWithTheFieldAndWhatIsAllowed) {
    const BadTable& c = GetParam();
    const Parsed p = parseScenario(kStack + "\n[uncertainty]\n" + c.table, "bad.toml");
    EXPECT_FALSE(p.scenario.has_value());
    bool found = false;
    std::string all;
    for (const auto& pr : p.problems) {
        all += describe(pr) + "\n";
        if (pr.field == c.field && describe(pr).find(c.message) != std::string::npos) found = true;
        EXPECT_EQ(pr.where.rfind("bad.toml:", 0), 0u) << describe(pr);
    }
    EXPECT_TRUE(found) << "expected " << c.field << " saying '" << c.message << "'; got:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadUncertainty,
    ::testing::Values(
        BadTable{"NotAField", R"("source.QQ" = { distribution = "normal", cv = 0.2 })", "uncertainty.source.QQ",
                 "is not a real-valued field this scenario gives (fields that can vary: source.Q, source.HS"},
        BadTable{"WholeNumberChoice", R"("source.IOPT" = { distribution = "uniform", min = 1, max = 2 })",
                 "uncertainty.source.IOPT", "is not a real-valued field"},
        BadTable{"NoDistribution", R"("source.Q" = { cv = 0.2 })", "uncertainty.source.Q.distribution", "is missing"},
        BadTable{"UnknownShape", R"("source.Q" = { distribution = "gamma", cv = 0.2 })",
                 "uncertainty.source.Q.distribution",
                 "= \"gamma\": must be \"normal\", \"lognormal\", \"uniform\" or \"triangular\""},
        BadTable{"NegativeCv", R"("source.Q" = { distribution = "normal", cv = -0.2 })", "uncertainty.source.Q.cv",
                 "= -0.2: must be greater than 0"},
        BadTable{"SdAndCv", R"("source.Q" = { distribution = "normal", cv = 0.2, sd = 3 })", "uncertainty.source.Q",
                 "gives both sd and cv"},
        BadTable{"NeitherSdNorCv", R"("source.Q" = { distribution = "normal" })", "uncertainty.source.Q",
                 "is missing: sd (the standard deviation) or cv"},
        BadTable{"CvOfZero", R"("source.ZR" = { distribution = "normal", cv = 0.2 })", "uncertainty.source.ZR.cv",
                 "cannot scale the scenario's value of 0"},
        BadTable{"WrongParameter", R"("source.Q" = { distribution = "uniform", min = 1, max = 2, gsd = 3 })",
                 "uncertainty.source.Q.gsd",
                 "is not a parameter of a uniform distribution (it takes min, max, truncate)"},
        BadTable{"GsdOfOne", R"("source.Q" = { distribution = "lognormal", gsd = 1 })", "uncertainty.source.Q.gsd",
                 "= 1: must be greater than 1"},
        BadTable{"LognormalAboutZero", R"("source.ZR" = { distribution = "lognormal", gsd = 2 })",
                 "uncertainty.source.ZR", "scenario's value of 0, which must be greater than 0"},
        BadTable{"MaxBelowMin", R"("source.TS" = { distribution = "uniform", min = 480, max = 420 })",
                 "uncertainty.source.TS.max", "= 420: must be greater than min = 480"},
        BadTable{"ModeOutside", R"("source.VS" = { distribution = "triangular", min = 4, mode = 10, max = 9 })",
                 "uncertainty.source.VS.mode", "= 10: must be from min = 4 to max = 9"},
        BadTable{"ReachesOutside", R"("source.HS" = { distribution = "uniform", min = -5, max = 60 })",
                 "uncertainty.source.HS.min",
                 "= -5: reaches outside what source.HS allows (at least 0 m); give truncate = true"},
        BadTable{"NothingLeftAfterTheCut",
                 R"("source.HS" = { distribution = "uniform", min = -5, max = -1, truncate = true })",
                 "uncertainty.source.HS", "leaves no probability within what source.HS allows (at least 0 m)"},
        BadTable{"TruncateNotAFlag", R"("source.Q" = { distribution = "normal", cv = 0.2, truncate = "yes" })",
                 "uncertainty.source.Q.truncate", "must be true or false"},
        BadTable{"PlainValue", R"("source.Q" = 5)", "uncertainty.source.Q", "must be a distribution such as"},
        BadTable{
            "Twice",
            "\"source.Q\" = { distribution = \"normal\", cv = 0.2 }\n[uncertainty.source]\nQ = { distribution = \"normal\", cv = 0.1 }",
            "uncertainty.source.Q", "is given twice"},
        BadTable{
            "CorrelationOfAnUnknownInput",
            "\"source.Q\" = { distribution = \"normal\", cv = 0.2 }\ncorrelations = [[\"source.Q\", \"source.TS\", 0.5]]",
            "uncertainty.correlations[1]", "names \"source.TS\", which the table gives no distribution"},
        BadTable{
            "CorrelationOfOne",
            "\"source.Q\" = { distribution = \"normal\", cv = 0.2 }\n\"source.TS\" = { distribution = \"uniform\", min = 420, max = 480 }\n"
            "correlations = [[\"source.Q\", \"source.TS\", 1.0]]",
            "uncertainty.correlations[1]", "must be greater than -1 and less than 1"},
        BadTable{
            "ImpossibleCorrelations",
            "\"source.Q\" = { distribution = \"normal\", cv = 0.2 }\n\"source.TS\" = { distribution = \"uniform\", min = 420, max = 480 }\n"
            "\"source.VS\" = { distribution = \"uniform\", min = 5, max = 7 }\n"
            "correlations = [[\"source.Q\", \"source.TS\", 0.9], [\"source.Q\", \"source.VS\", 0.9], [\"source.TS\", \"source.VS\", -0.9]]",
            "uncertainty.correlations", "cannot all hold at once"},
        BadTable{"EmptyTable", "", "uncertainty", "gives no distribution"}),
    [](const ::testing::TestParamInfo<BadTable>& i) { return std::string(i.param.name); });

TEST(UncertaintyChecks, AGoodTablePassesInEitherSpelling) {
    for (const std::string& table :
         {std::string(R"("source.Q" = { distribution = "normal", cv = 0.2 })"),
          std::string("[uncertainty.source]\nQ = { distribution = \"normal\", cv = 0.2 }"),
          std::string(R"("automated.1.XMAX" = { distribution = "uniform", min = 40000, max = 50000 })")}) {
        const Parsed p = parseScenario(kStack + "\n[uncertainty]\n" + table, "good.toml");
        EXPECT_TRUE(p.scenario.has_value()) << table << "\n" << (p.problems.empty() ? "" : describe(p.problems[0]));
    }
    // The list entry is found and changed by its dotted name.
    const UncertaintyStudy s = study(R"("automated.1.XMAX" = { distribution = "uniform", min = 40000, max = 50000 })",
                                     4);
    EXPECT_EQ(s.ok, 4u);
    for (double v : s.values[0]) EXPECT_TRUE(v >= 40000 && v <= 50000);
}

// ---- the command and its files

std::string readText(const fs::path& p) {
    auto t = readFile(p);
    return t ? *t : std::string();
}

// The study the command's tests run: the stack with two uncertain inputs.
const std::string kStackStudy = kStack + R"(
[uncertainty]
"source.Q" = { distribution = "normal", cv = 0.2, truncate = true }
"source.TS" = { distribution = "uniform", min = 420.0, max = 480.0 }
)";

// The built program, run without a shell; its exit status.
int runHost(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> command = {PLUMEHOST_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    return testsupport::runCommand(command, dir, dir / "stdout.txt", dir / "stderr.txt");
}

TEST(UncertaintyCommand, WritesItsFilesAndReportsWhatItDid) {
    const fs::path dir = testsupport::freshTempDir("plumehost-uncertainty-");
    testsupport::writeBytes(dir / "stack.toml", kStackStudy);
    ASSERT_EQ(runHost({"uncertainty", "stack.toml", "--samples", "60", "--seed", "5"}, dir), 0)
        << readText(dir / "stderr.txt");
    const fs::path out = dir / "stack-uncertainty";
    for (const char* f : {"samples.csv", "summary.json", "sensitivity.csv", "distribution.svg", "distribution.png",
                          "tornado.svg", "tornado.png"})
        EXPECT_TRUE(fs::exists(out / f)) << f;
    const json summary = json::parse(readText(out / "summary.json"));
    EXPECT_EQ(summary["command"], "uncertainty");
    EXPECT_EQ(summary["sampling"]["samples"], 60);
    EXPECT_EQ(summary["sampling"]["seed"], 5);
    EXPECT_EQ(summary["sampling"]["correlations"], "none: the inputs are sampled independently");
    EXPECT_EQ(summary["runs"]["ok"], 60);
    EXPECT_TRUE(summary["maxima"]["simple_terrain.concentration_ug_m3"]["p95"].is_number());
    EXPECT_EQ(readText(out / "sensitivity.csv").substr(0, 6), "input,");
    EXPECT_EQ(readText(out / "distribution.png").substr(1, 3), "PNG");
    const std::string said = readText(dir / "stdout.txt");
    EXPECT_NE(said.find("60 ok, 0 refused"), std::string::npos) << said;
    EXPECT_NE(said.find("inputs independent"), std::string::npos) << said;

    // The same command again replaces its own files with the same sample.
    const std::string first = readText(out / "samples.csv");
    ASSERT_EQ(runHost({"uncertainty", "stack.toml", "--samples", "60", "--seed", "5", "--jobs", "1"}, dir), 0);
    EXPECT_EQ(readText(out / "samples.csv"), first);

    // A folder of something else is left alone.
    fs::create_directory(dir / "other");
    testsupport::writeBytes(dir / "other" / "notes.txt", "mine");
    EXPECT_EQ(runHost({"uncertainty", "stack.toml", "--samples", "10", "--out", "other"}, dir), 2);
    EXPECT_NE(readText(dir / "stderr.txt").find("is not empty and was not made by plumehost"), std::string::npos)
        << readText(dir / "stderr.txt");
    EXPECT_EQ(fs::directory_iterator(dir / "other")->path().filename(), "notes.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "other"), fs::directory_iterator()), 1);

    // A scenario without the table, or with a bad one, touches nothing.
    testsupport::writeBytes(dir / "plain.toml", kStack);
    EXPECT_EQ(runHost({"uncertainty", "plain.toml", "--samples", "10"}, dir), 2);
    EXPECT_NE(readText(dir / "stderr.txt").find("plain.toml: uncertainty is missing"), std::string::npos)
        << readText(dir / "stderr.txt");
    EXPECT_FALSE(fs::exists(dir / "plain-uncertainty"));
    EXPECT_EQ(runHost({"uncertainty", "stack.toml", "--samples", "1", "--out", "one"}, dir), 2);
    EXPECT_NE(readText(dir / "stderr.txt").find("--samples = 1: must be from 2 to 200000"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "one"));

    // Refused samples: exit status 1, each listed.
    testsupport::writeBytes(dir / "wide.toml",
                            kStack + "\n[uncertainty]\n\"source.Q\" = { distribution = \"normal\", cv = 0.6 }\n");
    EXPECT_EQ(runHost({"uncertainty", "wide.toml", "--samples", "100"}, dir), 1);
    const std::string wide = readText(dir / "stdout.txt");
    EXPECT_NE(wide.find("refused by the checks: source.Q = "), std::string::npos) << wide;
    fs::remove_all(dir);
}

// A plot of a study that cannot be written is the command's error: the
// file-size limit lets every file but distribution.svg, the largest, through.
TEST(UncertaintyCommand, APlotThatCannotBeWrittenIsAnError) {
    const fs::path dir = testsupport::freshTempDir("plumehost-uncertainty-");
    testsupport::writeBytes(dir / "stack.toml", kStackStudy);
    const std::vector<std::string> study = {"uncertainty", "stack.toml", "--samples", "60", "--seed", "5"};
    std::vector<std::string> free = study;
    free.insert(free.end(), {"--out", "free"});
    ASSERT_EQ(runHost(free, dir), 0) << readText(dir / "stderr.txt");
    std::uintmax_t svg = 0, others = 0;
    for (const auto& e : fs::directory_iterator(dir / "free")) {
        std::uintmax_t& largest = e.path().filename() == "distribution.svg" ? svg : others;
        largest = std::max(largest, fs::file_size(e.path()));
    }
    ASSERT_GT(svg, others + 2000) << "distribution.svg is not the largest file, so no limit stops it alone";

    std::vector<std::string> limited = study;
    limited.insert(limited.begin(), PLUMEHOST_PROGRAM);
    limited.insert(limited.end(), {"--out", "limited"});
    const std::uintmax_t limit = (svg + others) / 2;
    EXPECT_EQ(testsupport::runWithFileLimit(limited, dir, dir / "stdout.txt", dir / "stderr.txt", limit), 2);
    const std::string err = readText(dir / "stderr.txt");
    EXPECT_NE(err.find("the distribution plot cannot be written in limited"), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    for (const auto& e : fs::directory_iterator(dir / "limited")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name != "distribution.svg" && name != "summary.json" && name.find(".tmp") == std::string::npos)
            << name << " was left";
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace plumehost
