#include "ktl/report.h"

#include "ktl/format.h"
#include "ktl/real.h"

namespace ktl {
namespace {

constexpr Template kWindTemplate = "##.#   ";
constexpr Template kLastWindTemplate = "##.#";
constexpr Template kReceptorTemplate = "#####.#  #.#####^^^^        !     ###.#     #.####^^^^";
constexpr Template kDenseTemplate = "###.#    #   #   #   #   #   #";
constexpr Template kRichardsonTemplate = "  ##.#    ######.#  ######.#  ######.#  ######.#  ######.#  ######.#";
constexpr Template kTrajectoryTemplate = "    !     ###.#  ###.# ####.##   #.#####^^^^   #.#####^^^^";
constexpr Template kConcentrationTemplate = "    !     ###.#  #####.#  #.#####^^^^   #.####^^^^";

// A line of 61 stars (a constant: no string is made when the program starts).
constexpr std::string_view kStars = "*************************************************************";

std::string num(float v) { return freeNumber(v); }

float reported(const KtlRun& run, float conc) { return reportedConcentration(run, conc); }

float ppm(const KtlRun& run, float reportedConc) { return ppmEquivalent(run, reportedConc); }

// Classes are numbered from 1 and index the letters directly, with no offset subtracted.
std::string_view letter(int s) { return kStabilityLetters[static_cast<std::size_t>(s)]; }

class ReportWriter {
public:
    ReportWriter(KtlRun& run, ReportChannel& out, const Progress& progress)
        : run_(run), in_(run.input), out_(out), progress_(progress) {}

    void write() {
        headingAndInput();
        summary();
        receptorTable();
        denseTable();
        richardsonTable();
        // A neutral-only run ends here, so it shows neither "100 % Complete" nor the page pause
        // that trajectoryTable starts with.
        if (run_.neutralOnly) {
            line("");
            line("Treat as neutrally-buoyant for all stabilities and wind speeds");
            return;
        }
        trajectoryTable();
        concentrationTable();
        progress_("100 % Complete");
    }

private:
    void line(std::string_view text) {
        std::string bytes(text);
        bytes += "\r\n";
        out_.write(bytes);
    }
    void blankLines(int n) {
        for (int i = 0; i < n; ++i) line("");
    }

    // A page end on the console: the prompt and one key.
    void pauseStep() {
        // A file or printer gets no prompt and no extra blank lines. The counter is not reset
        // there either, which has no effect because it is only used to trigger this pause.
        if (!out_.isConsole()) return;
        blankLines(2);
        line("                  Press any key to continue");
        out_.waitKey();
        reportLines_ = 0;
    }

    // Counts the line just printed, then pauses once the total exceeds the limit. In the
    // concentration table the heading and first rule make 7, so with a limit of 19 the 13th row
    // reaches 20 and pauses; the next page starts from 0.
    void countLine(float limit) {
        reportLines_ += 1.0f;
        if (reportLines_ > limit) pauseStep();
    }

    void headingAndInput() {
        line(in_.title + "    " + run_.runDate);
        line(" ");
        line("                                Input Data");
        line(" ");
        line("Pollutant emission rate (kg/sec) = " + num(in_.emissionRate));
        line("Exit gas velocity (m/sec)= " + num(in_.exitVelocity));
        line("Exit Temperature (K)= " + num(in_.exitTemperature));
        line("Stack Height (m) = " + num(in_.stackHeight) + "    Diameter (m) = " + num(in_.stackDiameter));
        line("Pollutant Concentration (volume %) = " + num(in_.pollutantVolPercent));
        line("Exhaust Gas Density (kg/m3) = " + num(run_.exhaustDensity));
        line("Exhaust Gas Molecular Weight = " + num(in_.exhaustMolWeight));
        line("Exhaust Gas Mass Flow Rate (kg/sec) = " + num(in_.exhaustMassFlow));
        line("Pollutant Molecular Weight = " + num(in_.pollutantMolWeight));
        line("Release duration (min) = " + num(in_.releaseDuration) + " Av. Time (min) = " + num(in_.averagingTime));

        // Five wind speeds to a line; the continuation is indented 22 blanks.
        const int winds = in_.winds();
        std::string text = "Wind Speeds (m/sec) = ";
        for (int j = 1; j < winds; ++j) {
            text += fill(kWindTemplate, {in_.windSpeeds[j]});
            if (j == 5) {
                line(text);
                text = std::string(22, ' ');
            }
        }
        text += fill(kLastWindTemplate, {in_.windSpeeds[winds]});
        line(text);

        // Seven distances to a line; the continuation is indented 16 blanks.
        const int receptors = in_.receptors();
        if (receptors <= 1) {
            line("Distance (m) = " + num(in_.receptorDistances[1]));
        } else {
            text = "Distances (m) = ";
            for (int k = 1; k <= receptors; ++k) {
                text += num(in_.receptorDistances[k]);
                if (k % 7 == 0) {
                    line(text);
                    text = k == receptors ? "" : std::string(16, ' ');
                } else {
                    text += "  ";
                }
            }
            if (receptors % 7 != 0) line(text);
        }

        text = "Ambient Temperature (K) = ";
        for (int s = 1; s <= kClasses; ++s) text += num(in_.ambientTemps[s]);
        line(text);
        if (in_.ruralFlag != 0.0f) {
            progress_("70 % Complete");
            line("Rural Wind Speed Profile Exponents");
        } else {
            line("Urban Wind Speed Profile Exponents");
        }
        blankLines(2);
    }

    void summary() {
        // Scaled once and used for both figures; ppm expects this reported value, and the raw
        // maximum would leave out the averaging factor.
        const float conc = reported(run_, run_.maxConc);
        line(kStars);
        line("***              SUMMARY OF KTL MODEL RESULTS             ***");
        line(kStars);
        line("");
        line("Maximum offsite concentration is " + num(conc) + " ug/m3");
        line("                or equivalently  " + num(ppm(run_, conc)) + " ppm");
        line("                 occurring at    " + num(run_.maxDistance) + " m downwind ");
        line("              when wind speed is " + num(in_.windSpeeds[run_.maxWindIndex]) + " m/sec");
        line("                and stability is  " + std::string(letter(run_.maxStabilityIndex)));
        if (out_.isConsole()) line("");
        line("");
        line(kStars);
        line("***      REMEMBER TO INCLUDE BACKGROUND CONCENTRATIONS    ***");
        line(kStars);
    }

    void receptorTable() {
        blankLines(2);
        line("***********************");
        line("***  KTL DISTANCES  ***");
        line("***********************");
        line(std::string(49, ' '));
        line("Distance Concentration  Stability  Wind           ");
        line("                          Class    Speed          ");
        line("  (m)      (ug/m3)                (m/sec)      (ppm)  ");
        line(std::string(54, '-'));
        for (int k = 1; k <= in_.receptors(); ++k) {
            const float conc = reported(run_, run_.worstConc[k]);
            line(fill(kReceptorTemplate, {in_.receptorDistances[k], conc, letter(run_.worstStability[k]),
                                          run_.worstWind[k], ppm(run_, conc)}));
        }
        line("");
        pauseStep();
    }

    void denseTable() {
        blankLines(3);
        line("          Dense Gas Behavior");
        line(" ");
        line("           Stability  Class");
        line(" ");
        line(" Wind    A   B   C   D   E   F");
        line("Speed");
        // Starts the count afresh for this table. Nine winds, the most the input reader accepts,
        // bring it to 16, so the limit of 20 is not reached.
        reportLines_ = 7;
        for (int j = 1; j <= in_.winds(); ++j) {
            const auto& f = run_.denseFlag[j];
            line(fill(kDenseTemplate, {in_.windSpeeds[j], float(f[1]), float(f[2]), float(f[3]), float(f[4]),
                                       float(f[5]), float(f[6])}));
            countLine(20.0f);
        }
        progress_("75 % Complete");
        line(" ");
        line("(0=Non-Dense Behavior   1=Dense Gas Behavior");
        line("     2=Combinations that cannot occur)");
        line(" ");
        pauseStep();
    }

    void richardsonTable() {
        line("             Release Richardson Numbers");
        line(" ");
        line("                   Stability Class");
        line(" ");
        line("   Wind       A         B         C         D         E         F");
        line("   Speed");
        reportLines_ = 6;
        for (int j = 1; j <= in_.winds(); ++j) {
            // A reference, so the cap changes the run state itself. The fields have six positions
            // before the point: 1234567 would print as "%1234567.0" and push the later columns
            // right, while 999999.9 just fits.
            auto& ri = run_.richardson[j];
            for (int s = 1; s <= kClasses; ++s)
                if (ri[s] > 1000000.0f) ri[s] = 999999.9f;
            line(fill(kRichardsonTemplate, {in_.windSpeeds[j], ri[1], ri[2], ri[3], ri[4], ri[5], ri[6]}));
        }
        progress_("80 % Complete");
    }

    void trajectoryTable() {
        // Ends the Richardson page. On the console this also resets the counter, so the heading
        // below is added to zero.
        pauseStep();
        blankLines(3);
        line("             Dense Plume Trajectory");
        line(std::string(45, ' '));
        line("Stability  Wind Plume Touchdown        Touchdown  ");
        line("  Class   Speed  Rise  Distance      Concentration");
        line("         (m/sec)  (m)     (m)      (ug/m3)     (ppm)    ");
        reportLines_ += 6.0f;
        for (int s = 1; s <= kClasses; ++s) {
            line(std::string(58, '-'));
            // The rule is printed for each class, even one without rows. It is counted without a
            // limit check, so a pause can only come after a data row.
            reportLines_ += 1.0f;
            for (int j = 1; j <= in_.winds(); ++j) {
                // Only flag 1, dense behavior, has a touchdown to show; 0 (non-dense) and 2
                // (cannot occur) get no row.
                if (run_.denseFlag[j][s] != 1) continue;
                const float conc = reported(run_, run_.touchdownConc[j][s]);
                line(fill(kTrajectoryTemplate, {letter(s), in_.windSpeeds[j], run_.cappedRise[j][s],
                                                run_.touchdownDistance[j][s], conc, ppm(run_, conc)}));
                countLine(19.0f);
            }
        }
        progress_("85 % Complete");
        pauseStep();
    }

    void concentrationTable() {
        blankLines(2);
        line(" Concentrations at Specific Receptor Distances");
        line(std::string(49, ' '));
        line("Stability  Wind Distance Concentration           ");
        line("  Class   Speed                                  ");
        line("         (m/sec)   (m)      (ug/m3)      (ppm)        ");
        reportLines_ = 6;
        for (int s = 1; s <= kClasses; ++s) {
            line(std::string(50, '-'));
            reportLines_ += 1.0f;
            for (int k = 1; k <= in_.receptors(); ++k) {
                for (int j = 1; j <= in_.winds(); ++j) {
                    // Indexed by wind, class, receptor, although the loops run class, receptor,
                    // wind so that rows group by distance. A stored zero gets no row.
                    const float c = run_.receptorConc[j][s][k];
                    if (c == 0.0f) continue;
                    const float conc = reported(run_, c);
                    line(fill(kConcentrationTemplate,
                              {letter(s), in_.windSpeeds[j], in_.receptorDistances[k], conc, ppm(run_, conc)}));
                    countLine(19.0f);
                }
                // Closes each receptor's group, including one whose rows were all skipped.
                line("");
            }
        }
    }

    KtlRun& run_;
    const KtlInput& in_;
    ReportChannel& out_;
    const Progress& progress_;
    float reportLines_ = 0;  // lines since the last page pause
};

}  // namespace

// Real checks the product, so an overflow throws Failure instead of printing an infinity.
float reportedConcentration(const KtlRun& run, float conc) { return (Real(conc) * run.averagingFactor).value(); }

// For example, 1000 ug/m3 at a molecular weight of 49 gives 1000 / 49 * 0.0245 = 0.5 ppm. A
// molecular weight of zero throws Failure from the division.
float ppmEquivalent(const KtlRun& run, float reportedConc) {
    return (Real(reportedConc) / run.input.pollutantMolWeight * 0.0245f).value();
}

// Yields five leading lines and two per receptor, 11 for 3 receptors. Numbers keep freeNumber's
// surrounding blanks, so a count of 3 is written as " 3 ".
std::string graphFileText(const KtlRun& run) {
    const KtlInput& in = run.input;
    std::string text;
    auto line = [&](const std::string& s) { text += s + "\r\n"; };
    line(in.title);
    line(num(static_cast<float>(in.receptors())));
    line(num(in.receptorDistances[1]));
    line(num(reported(run, run.maxConc)));
    line(num(run.maxDistance));
    for (int k = 1; k <= in.receptors(); ++k) {
        line(num(reported(run, run.worstConc[k])));
        line(num(in.receptorDistances[k]));
    }
    return text;
}

// Does not close the channel; that is left to the caller. A Failure from a write or a calculation
// passes through, leaving the lines already sent in place.
void writeReport(KtlRun& run, ReportChannel& out, const Progress& progress) {
    ReportWriter(run, out, progress).write();
}

}  // namespace ktl
