#include "platform/program_args.h"

#include <cstdio>
#include <string>

#include "platform/version.h"

namespace platform {

namespace {

constexpr std::string_view kPackage = "plume";

std::string usageLine(std::string_view name) { return "Usage: " + std::string(name) + " [--help | --version]\n"; }

// An argument echoed in a message: bytes that a terminal would act on are
// shown as '?', so that a stray argument cannot move the cursor or recolour
// the terminal.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The comparison needs the unsigned value: where char is signed, bytes from 0x80 up are
        // negative and would count as below 0x20. As it is, UTF-8 letters pass unchanged, while an
        // escape byte followed by "[2J" becomes "?[2J".
        const auto b = static_cast<unsigned char>(c);
        out += (b < 0x20 || b == 0x7f) ? '?' : c;
    }
    return out;
}

int writeAll(std::FILE* stream, const std::string& text) {
    const bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // fwrite may only have filled the buffer, so the flush is what brings a write error to light.
    // It stands first in the condition so that it runs even after a short fwrite.
    return (std::fflush(stream) == 0 && ok) ? 0 : 1;
}

}  // namespace

std::string versionText() {
    std::string text = version();
    const std::string commit = versionCommit();
    // With an empty commit text the whole parenthesis is left out.
    if (!commit.empty()) text += " (git " + commit + ")";
    return text;
}

std::string versionLine(std::string_view program) {
    return std::string(program) + " (" + std::string(kPackage) + ") " + versionText();
}

std::optional<int> handleProgramArguments(int argc, char** argv, const ProgramInfo& info) {
    if (argc <= 1) return std::nullopt;
    const std::string_view first = argv[1] ? argv[1] : "";
    if (argc == 2 && first == "--help")
        return writeAll(stdout,
                        usageLine(info.name) + "\n" + std::string(info.summary) + "\n\n" + std::string(info.details));
    if (argc == 2 && first == "--version") return writeAll(stdout, versionLine(info.name) + "\n");
    const std::string problem = argc == 2 ? "unknown argument '" + printable(first) + "'" : "too many arguments";
    writeAll(stderr, std::string(info.name) + ": " + problem + "\n" + usageLine(info.name) +
                         "It takes no other argument: a run is started without one, in the run directory.\n"
                         "Try '" +
                         std::string(info.name) + " --help' for its files.\n");
    return 2;
}

std::optional<int> handleModelArguments(int argc, char** argv, const ProgramInfo& info, const char*& valuesFile) {
    if (argc == 3 && argv[1] != nullptr && argv[2] != nullptr && std::string_view(argv[1]) == "--values") {
        const std::string_view name = argv[2];
        if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos) {
            valuesFile = argv[2];
            return std::nullopt;
        }
    }
    return handleProgramArguments(argc, argv, info);
}

const ProgramInfo kValtorProgram{"valtor",
                                 "Maximum one-hour ground-level concentration from a continuous point, flare\n"
                                 "or area source (Gaussian plume screening).",
                                 "valtor works in the current directory and never prompts. It reads its\n"
                                 "answers, one per line in a fixed order, from standard input:\n"
                                 "\n"
                                 "  valtor < VALTOR.IN\n"
                                 "\n"
                                 "Files: DISTNUM (read: distance counts for the progress line); ERROR.OUT\n"
                                 "(created first, deleted at a normal end); VALTOR.DAT (the answers read);\n"
                                 "VALTOR1.OUT..VALTOR3.OUT and VALTOR.OUT (the report, the three parts\n"
                                 "joined); GRAPH.FIL (plot data); PRINTER.OUT (the printer copy when no\n"
                                 "spooler is installed).\n"
                                 "\n"
                                 "Exit status: 0 complete; 1 the run failed (ERROR.OUT is left); 2 the\n"
                                 "report is complete but the printer copy failed, or a bad argument.\n"};

const ProgramInfo kPuffProgram{"puff",
                               "Worst-case ground-level concentrations downwind of an instantaneous release\n"
                               "(a puff), for five sampling times.",
                               "puff works in the current directory, reads nothing from the keyboard and\n"
                               "is started without arguments:\n"
                               "\n"
                               "  puff\n"
                               "\n"
                               "Files: IPUF.DAT (read: the cases); PUFF.OUT (the report); GRAPH.FIL (plot\n"
                               "data); ERROR.OUT (created first, deleted when the summary was written).\n"
                               "\n"
                               "Exit status: 0 the summary was written; 1 the stop code or a failure\n"
                               "(ERROR.OUT is left); 2 a bad argument.\n"};

const ProgramInfo kKtlProgram{"ktl",
                              "Plume rise, touchdown and worst-case concentrations of a denser-than-air\n"
                              "gas released upwards from a stack.",
                              "ktl works in the current directory and asks nothing. Copy the input and\n"
                              "the message file there, create the failure marker and start it:\n"
                              "\n"
                              "  cp KTLIN.DAT PREFIX/share/plume/ErMsg.Dat . && : > ERROR.OUT && ktl\n"
                              "\n"
                              "Files: KTLIN.DAT (read: the 21 input items); ErMsg.Dat (read on failure:\n"
                              "the messages); ERROR.OUT (must exist; deleted at the end of a complete\n"
                              "run); graph.fil (plot data); the report (the console, the printer or the\n"
                              "file named in KTLIN.DAT).\n"
                              "\n"
                              "Exit status: 0 complete; 1 the run failed (ERROR.OUT is left); 2 a bad\n"
                              "argument.\n"};

const ProgramInfo kFaultboxProgram{"faultbox",
                                   "After a failed model run: copies the model's last messages into ERROR.OUT\n"
                                   "and shows a warning box.",
                                   "faultbox is started by the host in the run directory of the failed model\n"
                                   "(ERROR.OUT still there):\n"
                                   "\n"
                                   "  faultbox\n"
                                   "\n"
                                   "It reads the display the model left in DISPLAY.IMG, appends four rows of\n"
                                   "it to ERROR.OUT, names the model from the input file present (VALTOR.IN,\n"
                                   "KTLIN.DAT, else PUFF) and waits for a key. Without a terminal it writes\n"
                                   "the warning as plain lines and waits at most two seconds.\n"
                                   "\n"
                                   "Exit status: 0; 1 the rows could not be appended to ERROR.OUT; 2 a bad\n"
                                   "argument.\n"};

}  // namespace platform
