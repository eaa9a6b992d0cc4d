// The host's scenario reader and its sweep inventory (CSV) parser, and the
// model input files an accepted scenario becomes.
//
// Input: byte 0 picks the form; even: the rest is a scenario file (TOML),
// odd: the rest is an inventory CSV, each row read as a scenario over an
// empty base. Invariants:
//   - the readers return (a malformed CSV throws only std::runtime_error);
//   - a scenario is either accepted with no problem or refused with at
//     least one problem, each with a message;
//   - the input files of an accepted scenario are read by the model's own
//     reader without a read error: KTLIN.DAT by the KTL reader, IPUF.DAT by
//     the PUFF case loop, the VALTOR answers by a whole in-memory run (a
//     model may still end through its arithmetic failure path).
#include <sstream>
#include <stdexcept>

#include "check.h"
#include "host/core/input_files.h"
#include "host/core/scenario.h"
#include "host/sweep/sweep.h"
#include "ktl/failure.h"
#include "ktl/input.h"
#include "puff/run.h"
#include "valtor/run.h"

namespace {

void checkModelInputs(const plumehost::Scenario& scenario) {
    if (const auto* k = std::get_if<plumehost::KtlScenario>(&scenario)) {
        const std::string file = plumehost::ktlInputFile(*k);
        try {
            ktl::parseInput(file);
        } catch (const ktl::Failure& f) {
            FUZZ_CHECK(false, "KTL refuses the input file of an accepted scenario, code " + std::to_string(f.code) +
                                  ":\n" + file);
        }
    } else if (const auto* p = std::get_if<plumehost::PuffScenario>(&scenario)) {
        const std::string file = plumehost::puffCaseFile(*p);
        std::istringstream in(file);
        puff::CaseReader reader(in);
        puff::PuffState state;
        records::MemoryUnit report, graph, console;
        puff::Units units{report, graph, console};
        try {
            FUZZ_CHECK(puff::runCases(reader, state, units) == puff::RunEnd::Summary,
                       "the case file of an accepted scenario ends without a summary:\n" + file);
        } catch (const puff::InputError& e) {
            // Values the host accepts can still overflow the summary (a mass
            // near 3E38 g): that is the model's arithmetic failure path, not
            // a case file it cannot read.
            const std::string what = e.what();
            FUZZ_CHECK(what.find("the summary overflows") != std::string::npos,
                       "PUFF refuses the case file of an accepted scenario: " + what + "\n" + file);
        }
    } else if (const auto* v = std::get_if<plumehost::ValtorScenario>(&scenario)) {
        const std::string answers = plumehost::valtorAnswers(*v);
        valtor::MemoryRun run(answers, plumehost::valtorDistnum(*v));
        run.run();
        FUZZ_CHECK(!fuzz::contains(run.icon.lines, "ERROR READING"),
                   "VALTOR cannot read the answers of an accepted scenario:\n" + answers);
    }
}

void checkParsed(const plumehost::Parsed& parsed) {
    FUZZ_CHECK(parsed.scenario.has_value() != !parsed.problems.empty(),
               "a scenario must be accepted exactly when it has no problem");
    for (const auto& p : parsed.problems) FUZZ_CHECK(!p.message.empty(), "a problem without a message");
    if (parsed.scenario) checkModelInputs(*parsed.scenario);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz::bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        checkParsed(plumehost::parseScenario(text, "scenario.toml"));
        return 0;
    }
    plumehost::CsvTable table;
    try {
        table = plumehost::parseCsv(text);
    } catch (const std::runtime_error&) {
        return 0;  // refused with a message
    }
    const toml::table base;
    for (std::size_t row = 0; row < table.rows.size() && row < 8; ++row) {
        toml::table doc;
        try {
            doc = plumehost::rowDocument(table, row, base);
        } catch (const std::runtime_error&) {
            continue;  // a row the host reports as invalid
        }
        checkParsed(plumehost::readScenario(doc, "row " + std::to_string(row + 1)));
    }
    return 0;
}
