#include "valtor/run.h"

#include <exception>
#include <optional>

#include "valtor/cavity_procedure.h"
#include "valtor/dialogues.h"
#include "valtor/distances.h"
#include "valtor/fumigation_procedure.h"
#include "valtor/metsel.h"
#include "valtor/report.h"
#include "valtor/run_files.h"
#include "valtor/summary.h"

namespace valtor {

namespace {

constexpr int kWidth = 21;  // ERRNAM is text(21) in the main program

// A yes/no question of the main program.
bool ask(Units& u, std::string_view errnam) { return askYesNo(u, errnam, kWidth); }

void readSource(RunState& s, Units& u) {
    // Any other letter repeats the question, so calculate can treat what is neither P nor F as an
    // area source.
    for (;;) {
        s.SOURCE = readA1(u, "SOURCE", kWidth);
        if (isLetter(s.SOURCE, 'P') || isLetter(s.SOURCE, 'F') || isLetter(s.SOURCE, 'A')) return;
    }
}

// Fumigation questions and procedures (rural sources of 10 m and more).
void fumigation(RunState& s, Units& u) {
    if (!ask(u, "FUM CALC QUERY")) return;
    INVFUM(s, u, s.CFUMI, s.XFUMI);
    if (!ask(u, "QUERY2")) return;
    s.XS = readReal(u, "XS", kWidth);
    // The answer is echoed to idat before SHOREFUM uses it.
    records::writeFree(u.idat, s.XS);
    SHOREFUM(s, u, s.CSHORE, s.XSHORE);
}

// Steps from the title to the summary.
void calculate(RunState& s, Units& u, RunContext& ctx, records::Reader& distnum) {
    if (distnum.readFree(s.DNUM1, s.DNUM2) != records::ReadStatus::Ok)
        throw RunStop{{"DISTNUM DOES NOT HOLD TWO NUMBERS"}};

    s.TITLE = readText(u, "TITLE", kWidth, 79);
    records::write(u.idat, R"f(79A1)f", records::chars(s.TITLE));

    readSource(s, u);
    const bool area = isLetter(s.SOURCE, 'A');
    if (isLetter(s.SOURCE, 'P')) POINT(s, u, ctx);
    else if (isLetter(s.SOURCE, 'F')) FLARE(s, u, ctx);
    else AREA(s, u, ctx);
    if (s.LSTOP) return;

    s.FLAT = area ? true : !ask(u, "SIMPLE TERRAIN QUERY");
    setFluxes(s, u, FluxOrder::Sequential);

    do s.IMET = readInt(u, "IMET", kWidth);
    while (s.IMET < 1 || s.IMET > 3);
    METSEL(s, u);

    if (ask(u, "AUTO DIST QUERY")) AUTOX(s, u, ctx);
    if (ask(u, "DISCRETE DIST QUERY")) DISCX(s, u, ctx);
    if (!s.FLAT) writeTerrainSummary(s, u, ctx);
    if (s.HB > 0.0f && s.HW > 0.0f && s.HL > 0.0f) CAVITY(s, u, s.CAVCON, s.CAVLEN);
    if (fumigationAsked(s.IOPT, s.HS, area)) fumigation(s, u);
}

}  // namespace

void reportStop(records::Unit& icon, const std::vector<std::string>& lines) {
    for (const auto& line : lines) records::writeFree(icon, line);
    icon.record(" Stop - Program terminated.");
    icon.close();
}

RunOutcome runValtor(RunState& s, Units& u, RunContext& ctx, records::Reader& distnum, const RunHooks& hooks) {
    try {
        calculate(s, u, ctx, distnum);
        writeSummary(s, u);
        ctx.summary = {s.CSIMP,
                       s.XSIMP,
                       s.HSIMP,
                       s.CCMPLX,
                       s.XCMPLX,
                       s.HCMPLX,
                       {s.CAVCON[0], s.CAVCON[1]},
                       {s.CAVLEN[0], s.CAVLEN[1]},
                       s.CFUMI,
                       s.XFUMI,
                       s.CSHORE,
                       s.XSHORE};
        hooks.assemble();
        if (ask(u, "HARDCOPY QUERY") && !hooks.printReport()) {
            records::writeFree(u.icon, "PRINTER COPY FAILED - THE REPORT IS IN VALTOR.OUT");
            u.icon.close();
            return RunOutcome::PrinterFailed;
        }
    } catch (const ReadError& e) {
        ctx.stopLines = {"ERROR READING: " + e.errnam};
        reportStop(u.icon, ctx.stopLines);
        return RunOutcome::Failed;
    } catch (const RunStop& e) {
        ctx.stopLines = e.lines;
        reportStop(u.icon, ctx.stopLines);
        return RunOutcome::Failed;
    } catch (const std::exception& e) {
        // A fault of the program itself still ends through the failure path.
        ctx.stopLines = {std::string("INTERNAL ERROR: ") + e.what()};
        reportStop(u.icon, ctx.stopLines);
        return RunOutcome::Failed;
    }
    u.icon.close();
    return RunOutcome::Completed;
}

namespace {

// The run for its values alone: "DISTNUM" is read, every output and the
// console keep nothing. A failure's words are in ctx.stopLines.
RunOutcome runForValues(platform::RunDirectory& dir, records::LineSource& answers, RunContext& ctx) {
    records::NullUnit none;
    int error = 0;
    const std::optional<std::string> text = dir.read("DISTNUM", error);
    if (!text) {
        ctx.stopLines = {"CANNOT OPEN DISTNUM"};
        return RunOutcome::Failed;
    }
    records::TextLines distnumText(*text);
    records::Reader distnum(distnumText);
    records::Reader ird(answers);
    Units units{ird, none, none, none, none, none, none};
    RunState state;
    RunHooks hooks{[] {}, [] { return true; }};
    return runValtor(state, units, ctx, distnum, hooks);
}

}  // namespace

RunOutcome runInDirectory(platform::RunDirectory& dir, records::LineSource& answers, records::Unit& icon,
                          RunContext& ctx) {
    if (ctx.valuesOnly) return runForValues(dir, answers, ctx);
    RunFiles files(dir);
    std::string failed;
    if (!files.open(failed)) {
        ctx.stopLines = {"CANNOT OPEN " + failed};
        reportStop(icon, ctx.stopLines);
        return RunOutcome::Failed;
    }
    records::TextLines distnumText(files.distnum);
    records::Reader distnum(distnumText);
    records::Reader ird(answers);
    Units units{ird, icon, files.idat, files.igrf, files.ihdr, files.isum, files.idet};
    RunState state;
    RunHooks hooks{[&files] { files.assemble(); }, [&files] { return files.print(); }};
    const RunOutcome outcome = runValtor(state, units, ctx, distnum, hooks);
    if (outcome == RunOutcome::Failed) {
        files.flushAfterFailure();
        return outcome;
    }
    if (!files.finish()) {
        ctx.stopLines = {"CANNOT WRITE VALTOR.DAT"};
        reportStop(icon, ctx.stopLines);
        return RunOutcome::Failed;
    }
    return outcome;
}

// The readers are built on the members, not on the parameters, which have been moved from by then.
MemoryRun::MemoryRun(std::string answers, std::string distnum)
    : answers_(std::move(answers)), distnum_(std::move(distnum)), ird_(answers_), idst_(distnum_) {
    // A constant time keeps output that carries the clock the same from run to run.
    context.clock = [] { return platform::LocalTime{2026, 1, 2, 3, 4, 5}; };
}

RunOutcome MemoryRun::run() {
    Units u{ird_, icon, idat, igrf, ihdr, isum, idet};
    RunHooks hooks;
    // The printer hook below reads iout.lines, which stay empty until this hook has run.
    hooks.assemble = [this] { assembleReport({ihdr.lines, isum.lines, idet.lines}, iout); };
    hooks.printReport = [this] {
        printReport(iout.lines, printer);
        // Printing to memory reports success, so this run does not end as PrinterFailed.
        return true;
    };
    return runValtor(state, u, context, idst_, hooks);
}

}  // namespace valtor
