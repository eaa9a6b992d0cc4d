// The plot-data file "graph.fil" and the printed report of KTL.
//
// Every line ends with CR LF. Concentrations are printed and stored times
// the averaging factor; their ppm equivalent is that / pollutant mol weight
// x 0.0245. The report pauses after each page only on the console.
#pragma once

#include <string>
#include <string_view>

#include "ktl/compute.h"
#include "ktl/state.h"

namespace ktl {

// Where the report goes: the console, a file or the printer.
class ReportChannel {
public:
    virtual ~ReportChannel() = default;
    // Bytes as they stand; throws Failure when the destination fails.
    virtual void write(std::string_view bytes) = 0;
    // True for the console, whose report pauses and has one extra line.
    virtual bool isConsole() const = 0;
    // Waits for one key (console only); the key is discarded.
    virtual void waitKey() {}
    // Flushes and closes; throws Failure when that fails.
    virtual void close() {}
};

// The report into a string, as a file would receive it.
class MemoryChannel : public ReportChannel {
public:
    explicit MemoryChannel(bool console = false) : console_(console) {}
    void write(std::string_view bytes) override { text += bytes; }
    bool isConsole() const override { return console_; }
    void waitKey() override {
        ++keysWaited;
        text += "<key>";
    }
    std::string text;
    int keysWaited = 0;

private:
    bool console_;
};

// A model concentration (ug/m3) as the report and "graph.fil" give it:
// times the averaging factor.
float reportedConcentration(const KtlRun& run, float conc);
// The ppm equivalent of a reported concentration.
float ppmEquivalent(const KtlRun& run, float reportedConc);

// The lines of "graph.fil": title, receptor count, fenceline, maximum and
// its distance, then worst concentration and distance per receptor.
std::string graphFileText(const KtlRun& run);

// The whole report. Shows "70 % Complete" (rural runs) through
// "100 % Complete" on the way; the neutrally-buoyant ending stops after the
// Richardson table. Updates the Richardson numbers above 1 000 000 to
// 999999.9 in the run state as it prints them.
void writeReport(KtlRun& run, ReportChannel& out, const Progress& progress);

}  // namespace ktl
