#include "host/validation/outputs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "host/core/csv.h"
#include "host/core/files.h"
#include "host/core/input_files.h"
#include "host/core/results.h"
#include "host/output/plot.h"
#include "host/sweep/sweep.h"
#include "platform/version.h"

namespace fs = std::filesystem;

namespace plumehost::validation {

namespace {

// A value to six significant digits, as the scorecard keeps it.
double rounded(double v) {
    if (!std::isfinite(v) || v == 0) return v;
    return std::stod(fmt::format("{:.6g}", v));
}

nlohmann::ordered_json optional(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? nlohmann::ordered_json(rounded(*v)) : nlohmann::ordered_json(nullptr);
}

std::string unitName(const Release& r) {
    switch (r.unit) {
        case ObservedUnit::SecondsPerCubicMetre: return "s/m3";
        case ObservedUnit::NanogramsPerCubicMetre: return "ng/m3";
        default: return "ug/m3";
    }
}
// The unit of the screening comparison: per unit emission.
std::string perEmissionUnit(const Release& r) {
    return r.unit == ObservedUnit::SecondsPerCubicMetre ? "s/m3" : "ug/m3 per g/s";
}

const char* changeName(WindChange c) {
    switch (c) {
        case WindChange::RaisedToOne: return "raised to 1 m/s";
        case WindChange::LoweredToClassMaximum: return "lowered to the class maximum";
        default: return "";
    }
}

std::string cell(double v) { return fmt::format("{}", v); }

nlohmann::ordered_json scoresJson(const Scores& s) {
    nlohmann::ordered_json j;
    j["N"] = s.pairs;
    j["N_log"] = s.logPairs;
    j["raised_to_floor"] = s.raised;
    j["mean_observed"] = s.pairs ? nlohmann::ordered_json(rounded(s.meanObserved)) : nullptr;
    j["mean_predicted"] = s.pairs ? nlohmann::ordered_json(rounded(s.meanPredicted)) : nullptr;
    j["FB"] = optional(s.fb);
    j["NMSE"] = optional(s.nmse);
    j["MG"] = optional(s.mg);
    j["VG"] = optional(s.vg);
    j["FAC2"] = optional(s.fac2);
    j["RHC_observed"] = optional(s.rhcObserved);
    j["RHC_predicted"] = optional(s.rhcPredicted);
    j["RHC_predicted_over_observed"] = s.rhcObserved && s.rhcPredicted && *s.rhcObserved > 0
                                           ? optional(*s.rhcPredicted / *s.rhcObserved)
                                           : nullptr;
    j["max_observed"] = s.pairs ? nlohmann::ordered_json(rounded(s.maxObserved)) : nullptr;
    j["max_predicted"] = s.pairs ? nlohmann::ordered_json(rounded(s.maxPredicted)) : nullptr;
    j["fraction_observed_above_predicted"] = optional(s.fractionAbove);
    return j;
}

// Table cells: three significant digits, "-" for an undefined value.
std::string g3(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? fmt::format("{:.3g}", *v) : std::string("-");
}
std::string g3(double v) { return g3(std::optional<double>(v)); }

ReportTable scoreTable(const Evaluation& e, bool adjusted) {
    ReportTable t{{"band", "N", "mean O", "mean P", "FB", "NMSE", "MG", "VG", "FAC2", "RHC O", "RHC P", "O > P"},
                  {},
                  {false, true, true, true, true, true, true, true, true, true, true, true}};
    for (const auto& b : e.bands) {
        const Scores& s = adjusted ? b.adjusted : b.plain;
        t.rows.push_back({b.name, std::to_string(s.pairs), s.pairs ? g3(s.meanObserved) : "-",
                          s.pairs ? g3(s.meanPredicted) : "-", g3(s.fb), g3(s.nmse), g3(s.mg), g3(s.vg), g3(s.fac2),
                          g3(s.rhcObserved), g3(s.rhcPredicted), g3(s.fractionAbove)});
    }
    return t;
}

ReportTable screeningTable(const Evaluation& e) {
    const bool factor = e.factor != 1;
    ReportTable t{{"band", "N", "O > S", "fraction"}, {}, {false, true, true, true}};
    if (factor) t.columns.insert(t.columns.end(), {"O > S x f", "fraction"});
    t.columns.insert(t.columns.end(), {"max S", "max O", "max S / max O"});
    t.numeric.assign(t.columns.size(), true);
    t.numeric[0] = false;
    for (const auto& b : e.bands) {
        const double n = static_cast<double>(b.screeningPairs);
        std::vector<std::string> row{b.name, std::to_string(b.screeningPairs), std::to_string(b.aboveScreening),
                                     n ? g3(b.aboveScreening / n) : "-"};
        if (factor)
            row.insert(row.end(),
                       {std::to_string(b.aboveScreeningAdjusted), n ? g3(b.aboveScreeningAdjusted / n) : "-"});
        row.insert(row.end(), {g3(b.maxScreening), g3(b.maxObservedPerEmission),
                               b.maxObservedPerEmission > 0 ? g3(b.maxScreening / b.maxObservedPerEmission) : "-"});
        t.rows.push_back(row);
    }
    return t;
}

std::string textTable(const ReportTable& t) {
    std::vector<std::size_t> w(t.columns.size());
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        w[c] = t.columns[c].size();
        for (const auto& r : t.rows) w[c] = std::max(w[c], r[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out = " ";
        for (std::size_t c = 0; c < cells.size(); ++c)
            out += c == 0 ? fmt::format(" {:<{}}", cells[c], w[c]) : fmt::format("  {:>{}}", cells[c], w[c]);
        return out + "\n";
    };
    std::string out = line(t.columns);
    for (const auto& r : t.rows) out += line(r);
    return out;
}

std::string summaryText(const Evaluation& e) {
    const DataSet& d = *e.data;
    const Release& r = d.release;
    std::string s = fmt::format("{} periods, {} pairs in {}", d.periods.size(), d.observations.size(), unitName(r));
    if (d.blankObservations) s += fmt::format("; {} observations blank (not observed), left out", d.blankObservations);
    if (d.unlistedObservations)
        s += fmt::format("; {} observations of periods without meteorology, left out", d.unlistedObservations);
    s += fmt::format(". Wind measured at {} m", fmt::format("{}", r.windHeight));
    if (r.windHeight != 10) s += ", brought to 10 m by the model's power law for the class";
    s += fmt::format("; {} winds raised to 1 m/s, {} lowered to the class maximum.", e.windsRaised, e.windsLowered);
    s += fmt::format(" Observations averaged over {} min", fmt::format("{}", r.averagingMinutes));
    if (e.factor != 1)
        s += fmt::format(", set against the 1-hour predictions and against them times (60/{})^{} = {:.4g}",
                         fmt::format("{}", r.averagingMinutes), fmt::format("{}", r.averagingExponent), e.factor);
    s += ".";
    if (r.detectionFloor > 0) s += fmt::format(" Values below {} {} are raised to it.", r.detectionFloor, unitName(r));
    return s;
}

std::string screeningText(const Evaluation& e) {
    const float* s = e.screeningSource;
    return fmt::format(
        "Screening: the full meteorology of the model, run once for the data set's median source (HS {} m, DS {} m, "
        "VS {} m/s, TS {} K, TA {} K, ZR {} m) at every observed distance; S is its maximum per unit emission at "
        "the observation's distance ({}), O the observation per unit emission.",
        number(s[0]), number(s[1]), number(s[2]), number(s[3]), number(s[4]), number(s[5]),
        perEmissionUnit(e.data->release));
}

}  // namespace

void writePairsCsv(const Evaluation& e, const fs::path& file) {
    const DataSet& d = *e.data;
    const Release& r = d.release;
    const fs::path tmp = file.parent_path() / ("." + file.filename().string() + ".tmp");
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw std::runtime_error(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
    std::string line =
        "period,distance_m,band,observed,predicted,predicted_with_factor,unit,model_1h_ug_m3,screening_ug_m3_per_g_s,"
        "emission_g_s,stack_height_m,diameter_m,exit_velocity_m_s,exit_temperature_K,air_temperature_K,"
        "receptor_height_m,stability_class,wind_given_m_s,wind_height_m,wind_10m_profile_m_s,wind_10m_model_m_s,"
        "wind_change,plume_height_m,sigma_y_m,sigma_z_m\n";
    bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    const std::string unit = unitName(r);
    for (std::size_t i = 0; ok && i < d.observations.size(); ++i) {
        const Observation& o = d.observations[i];
        const Period& p = d.periods[o.period];
        const ModelWind& w = e.winds[o.period];
        const Prediction& pr = e.predictions[i];
        const double pred = predicted(e, i);
        line = fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n",
                           csvField(p.id), cell(shortest(o.distance)),
                           csvField(e.band[i] >= 0 ? r.bands[e.band[i]].name : ""), cell(shortest(o.observed)),
                           cell(rounded(pred)), cell(rounded(pred * e.factor)), unit, cell(shortest(pr.concentration)),
                           cell(shortest(pr.screening)), cell(shortest(p.Q)), cell(shortest(p.HS)),
                           cell(shortest(p.DS)), cell(shortest(p.VS)), cell(shortest(p.TS)), cell(shortest(p.TA)),
                           cell(shortest(p.ZR)), p.stabilityClass, cell(shortest(w.given)), cell(r.windHeight),
                           cell(shortest(w.profiled)), cell(shortest(w.used)), changeName(w.change),
                           cell(shortest(pr.plumeHeight)), cell(shortest(pr.sigmaY)), cell(shortest(pr.sigmaZ)));
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    const int saved = errno;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(tmp, file, ec);
    if (!ok || ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error(fmt::format("cannot write {}: {}", file.string(), std::strerror(ok ? EIO : saved)));
    }
}

nlohmann::ordered_json scorecardJson(const Evaluation& e) {
    const DataSet& d = *e.data;
    const Release& r = d.release;
    nlohmann::ordered_json j;
    j["name"] = r.name;
    j["provenance"] = r.provenance;
    j["unit"] = unitName(r);
    j["periods"] = d.periods.size();
    j["pairs"] = d.observations.size();
    j["blank_observations"] = d.blankObservations;
    j["observations_without_period"] = d.unlistedObservations;
    j["wind_height_m"] = r.windHeight;
    j["winds_raised_to_1_m_s"] = e.windsRaised;
    j["winds_lowered_to_class_maximum"] = e.windsLowered;
    j["observation_averaging_min"] = r.averagingMinutes;
    j["averaging_exponent"] = r.averagingExponent;
    j["averaging_factor"] = rounded(e.factor);
    j["detection_floor"] = r.detectionFloor;
    const float* s = e.screeningSource;
    j["screening_source"] = {{"Q_g_s", 1},
                             {"HS_m", shortest(s[0])},
                             {"DS_m", shortest(s[1])},
                             {"VS_m_s", shortest(s[2])},
                             {"TS_K", shortest(s[3])},
                             {"TA_K", shortest(s[4])},
                             {"ZR_m", shortest(s[5])}};
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    for (const auto& b : e.bands) {
        nlohmann::ordered_json band;
        band["band"] = b.name;
        band["one_hour"] = scoresJson(b.plain);
        band["with_averaging_factor"] = scoresJson(b.adjusted);
        const double n = static_cast<double>(b.screeningPairs);
        band["screening"] = {{"unit", perEmissionUnit(r)},
                             {"N", b.screeningPairs},
                             {"observed_above", b.aboveScreening},
                             {"fraction_observed_above",
                              n ? nlohmann::ordered_json(rounded(b.aboveScreening / n)) : nullptr},
                             {"observed_above_with_factor", b.aboveScreeningAdjusted},
                             {"fraction_observed_above_with_factor",
                              n ? nlohmann::ordered_json(rounded(b.aboveScreeningAdjusted / n)) : nullptr},
                             {"max_screening", rounded(b.maxScreening)},
                             {"max_observed", rounded(b.maxObservedPerEmission)},
                             {"max_screening_over_max_observed",
                              b.maxObservedPerEmission > 0
                                  ? nlohmann::ordered_json(rounded(b.maxScreening / b.maxObservedPerEmission))
                                  : nullptr}};
        bands.push_back(band);
    }
    j["bands"] = bands;
    return j;
}

nlohmann::ordered_json scorecardJson(const std::vector<Evaluation>& all) {
    nlohmann::ordered_json j;
    j["data_sets"] = nlohmann::ordered_json::array();
    for (const auto& e : all) j["data_sets"].push_back(scorecardJson(e));
    return j;
}

std::string scoreTables(const Evaluation& e) {
    std::string out = fmt::format("{}: {}\n", e.data->release.name, summaryText(e));
    out += "  paired, predictions as 1-hour values:\n" + textTable(scoreTable(e, false));
    if (e.factor != 1)
        out += fmt::format("  paired, predictions times the averaging factor {:.4g}:\n", e.factor) +
               textTable(scoreTable(e, true));
    out += fmt::format("  screening claim (S: the full-meteorology maximum, {}):\n", perEmissionUnit(e.data->release)) +
           textTable(screeningTable(e));
    return out;
}

std::vector<ReportPlot> evaluationPlots(const Evaluation& e) {
    const DataSet& d = *e.data;
    const Release& r = d.release;
    const std::string unit = r.unit == ObservedUnit::SecondsPerCubicMetre     ? "s/m\xC2\xB3"
                             : r.unit == ObservedUnit::NanogramsPerCubicMetre ? "ng/m\xC2\xB3"
                                                                              : "\xC2\xB5g/m\xC2\xB3";
    const std::string predictedLabel = e.factor != 1 ? fmt::format("Predicted, 1-hour x {:.3g} ({})", e.factor, unit)
                                                     : "Predicted (" + unit + ")";
    const std::size_t groups = r.bands.size() + 1;  // the bands, then "outside every band"
    auto seriesPerBand = [&] {
        std::vector<PlotSeries> s(groups);
        for (std::size_t b = 0; b < r.bands.size(); ++b) s[b].label = r.bands[b].name;
        s.back().label = "outside the bands";
        for (auto& x : s) x.line = false;
        return s;
    };
    auto finish = [](std::vector<PlotSeries> s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](const PlotSeries& x) { return x.points.empty(); }), s.end());
        return s;
    };
    std::vector<ReportPlot> plots;

    // Scatter: predicted against observed, log-log, with the 1:1 and
    // factor-2 lines; quantile-quantile: the ranked predictions against the
    // ranked observations. Each axis spans its own values (a pair with a
    // zero cannot be shown, nor a value below 1e-10 of its axis's highest).
    for (int ranked = 0; ranked < 2; ++ranked) {
        std::vector<double> o, p;
        std::vector<int> band;
        for (std::size_t i = 0; i < d.observations.size(); ++i) {
            o.push_back(d.observations[i].observed);
            p.push_back(predicted(e, i) * e.factor);
            band.push_back(ranked ? -1 : e.band[i]);
        }
        if (ranked) std::sort(o.begin(), o.end()), std::sort(p.begin(), p.end());
        const double oHigh = o.empty() ? 0 : *std::max_element(o.begin(), o.end());
        const double pHigh = p.empty() ? 0 : *std::max_element(p.begin(), p.end());
        auto s = ranked ? std::vector<PlotSeries>{{"ranked pairs", {}, false, false}} : seriesPerBand();
        double xlo = INFINITY, xhi = 0, ylo = INFINITY, yhi = 0;
        std::size_t hidden = 0;
        for (std::size_t i = 0; i < o.size(); ++i) {
            if (!(o[i] > 0 && p[i] > 0 && o[i] >= oHigh * 1e-10 && p[i] >= pHigh * 1e-10)) {
                ++hidden;
                continue;
            }
            s[ranked ? 0 : band[i] >= 0 ? band[i] : groups - 1].points.push_back({o[i], p[i]});
            xlo = std::min(xlo, o[i]), xhi = std::max(xhi, o[i]);
            ylo = std::min(ylo, p[i]), yhi = std::max(yhi, p[i]);
        }
        ReportPlot plot;
        plot.title = fmt::format("{}: {}{}", r.name,
                                 ranked ? "quantiles of predicted against observed" : "predicted against observed",
                                 hidden ? fmt::format(" ({} not shown: a zero or below 1e-10 of the highest)", hidden)
                                        : "");
        plot.curve.series = finish(s);
        // A line y = k x over the part of the axes' ranges it crosses.
        auto line = [&](const char* label, double k, bool emphasised) {
            const double from = std::max(xlo, ylo / k), to = std::min(xhi, yhi / k);
            if (from < to) plot.curve.series.push_back({label, {{from, k * from}, {to, k * to}}, true, emphasised});
        };
        line("1:1", 1, true);
        line("P = 2 O", 2, false);
        line("P = O / 2", 0.5, false);
        plot.marks.logX = plot.marks.logY = true;
        plot.marks.xLabel = (ranked ? "Observed, ranked (" : "Observed (") + unit + ")";
        plot.marks.yLabel = ranked ? "Predicted, ranked (" + unit + ")" : predictedLabel;
        plots.push_back(std::move(plot));
    }
    // Residuals: P/O against distance and against the stability class.
    for (int byClass = 0; byClass < 2; ++byClass) {
        auto s = seriesPerBand();
        std::size_t hidden = 0;
        for (std::size_t i = 0; i < d.observations.size(); ++i) {
            const double o = d.observations[i].observed, p = predicted(e, i) * e.factor;
            // A zero has no ratio; ratios beyond 1e10 either way are not drawn.
            if (!(o > 0) || !(p > 0) || p / o < 1e-10 || p / o > 1e10) {
                ++hidden;
                continue;
            }
            const int k = d.periods[d.observations[i].period].stabilityClass;
            // Within a class the bands sit side by side.
            const double x = byClass ? k + 0.5 * ((e.band[i] + 1.0) / static_cast<double>(groups) - 0.5)
                                     : static_cast<double>(d.observations[i].distance);
            s[e.band[i] >= 0 ? e.band[i] : groups - 1].points.push_back({x, p / o});
        }
        ReportPlot plot;
        plot.title = r.name + (byClass ? ": P/O by stability class" : ": P/O against distance") +
                     (hidden ? fmt::format(" ({} not shown: a zero or beyond 1e10 either way)", hidden) : "");
        plot.curve.series = finish(s);
        plot.marks.logX = !byClass;
        plot.marks.logY = true;
        plot.marks.levels = {{2, "P/O = 2"}, {1, "P/O = 1"}, {0.5, "P/O = 0.5"}};
        plot.marks.xLabel = byClass ? "Stability class (1 = A ... 6 = F)" : "Distance from the source (m)";
        plot.marks.yLabel = "Predicted / observed";
        plots.push_back(std::move(plot));
    }
    return plots;
}

Report evaluationReport(const std::vector<Evaluation>& all) {
    Report rep;
    rep.title = "Evaluation against field experiments";
    rep.subtitle =
        "Each period of each data set run as its own scenario (the period's source, stability class and 10-m wind), "
        "the predictions paired with the observed arc maxima, and the full worst-case meteorology run once per "
        "data set for the screening claim.";
    rep.facts = {{"version", fmt::format("{} {}", platform::version(), platform::versionCommit())},
                 {"date", reportDate()}};
    for (const auto& e : all) {
        const std::string name = e.data->release.name;
        ReportSection intro{name,
                            summaryText(e) + (e.data->release.provenance.empty()
                                                  ? ""
                                                  : " Data: " + e.data->release.provenance + "."),
                            std::nullopt, ""};
        rep.sections.push_back(intro);
        rep.sections.push_back({name + ": paired, 1-hour predictions", "", scoreTable(e, false), ""});
        if (e.factor != 1)
            rep.sections.push_back(
                {fmt::format("{}: paired, predictions times {:.4g}", name, e.factor), "", scoreTable(e, true), ""});
        rep.sections.push_back({name + ": screening claim", screeningText(e), screeningTable(e), ""});
        for (auto& p : evaluationPlots(e)) rep.plots.push_back(std::move(p));
    }
    return rep;
}

void writeDataSetFiles(const Evaluation& e, const fs::path& dir, bool plots) {
    writePairsCsv(e, dir / "pairs.csv");
    if (!plots) return;
    const auto all = evaluationPlots(e);
    for (std::size_t i = 0; i < all.size(); ++i)
        writePlots(all[i].curve, all[i].title, dir / (std::string(kPlotNames[i]) + ".svg"),
                   dir / (std::string(kPlotNames[i]) + ".png"), all[i].marks);
}

void writeEvaluation(const std::vector<Evaluation>& all, const fs::path& out, bool plots, bool report) {
    std::error_code ec;
    fs::remove(out / "scorecard.json", ec);
    for (const auto& e : all) {
        const fs::path dir = out / e.data->folder.filename();
        fs::create_directories(dir);
        writeDataSetFiles(e, dir, plots);
    }
    if (report) writeReports(evaluationReport(all), out);
    writeFile(out / "scorecard.json", scorecardJson(all).dump(2) + "\n");
}

}  // namespace plumehost::validation
