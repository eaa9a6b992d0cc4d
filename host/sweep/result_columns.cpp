// The header and lines of results.csv.
#include "host/sweep/result_columns.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "host/core/csv.h"
#include "host/sweep/sweep_assess.h"

namespace plumehost {

std::vector<std::string> resultColumns(std::string_view model) {
    std::vector<std::string> out;
    auto add = [&out](const std::string& proc, std::initializer_list<const char*> fields) {
        for (const char* f : fields) out.push_back(proc + "." + f);
    };
    if (model == "valtor") {
        add("simple_terrain",
            {"concentration_ug_m3", "distance_m", "terrain_height_m", "stability_class", "wind_speed_10m_m_s",
             "wind_speed_stack_m_s", "mixing_height_m", "plume_height_m", "sigma_y_m", "sigma_z_m", "downwash"});
        add("complex_terrain", {"concentration_ug_m3", "distance_m", "terrain_height_m"});
        add("building_cavity_1", {"concentration_ug_m3", "cavity_length_m"});
        add("building_cavity_2", {"concentration_ug_m3", "cavity_length_m"});
        add("inversion_breakup_fumigation", {"concentration_ug_m3", "distance_m"});
        add("shoreline_fumigation", {"concentration_ug_m3", "distance_m"});
    } else if (model == "puff") {
        for (const char* t : {"instantaneous", "1_min", "5_min", "15_min", "60_min"})
            add(t, {"concentration_ug_m3", "distance_m", "stability", "selected"});
    } else if (model == "ktl") {
        add("offsite", {"concentration_ug_m3", "ppm", "distance_m", "wind_speed_m_s", "stability",
                        "touchdown_distance_m", "touchdown_concentration_ug_m3", "dense", "note"});
        add("receptors", {"distances_m", "concentrations_ug_m3"});
    }
    return out;
}

std::vector<std::string> trailingColumns() {
    return {"controlling.procedure", "controlling.concentration_ug_m3", "controlling.distance_m",
            "controlling.averaging_time_s", "warnings"};
}

namespace sweeping {

std::vector<std::string> columnsOf(const std::vector<std::string>& models) {
    std::vector<std::string> columns;
    for (const char* m : kModels)
        if (std::find(models.begin(), models.end(), m) != models.end())
            for (auto& c : resultColumns(m)) columns.push_back(std::move(c));
    for (auto& c : trailingColumns()) columns.push_back(std::move(c));
    return columns;
}

namespace {

std::string flatValue(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return fmt::format("{}", v.get<double>());
    return v.dump();
}

}  // namespace

// The members of result.json beside the maxima that results.csv shows as
// "name.quantity" columns too: the controlling maximum; KTL's receptor
// distances and concentrations as lists separated by ';' (plural names, so
// that no reader takes a list for one number).
void keepExtras(const nlohmann::ordered_json& result, nlohmann::ordered_json& flat) {
    if (result.contains("controlling") && result["controlling"].is_object())
        flat["controlling"] = result["controlling"];
    if (result.value("model", "") == "ktl" && result.contains("receptors")) {
        std::string d, c;
        for (const auto& r : result["receptors"]) {
            d += (d.empty() ? "" : ";") + flatValue(r["distance_m"]);
            c += (c.empty() ? "" : ";") + flatValue(r["concentration_ug_m3"]);
        }
        flat["receptors"] = {{"distances_m", d}, {"concentrations_ug_m3", c}};
    }
}

// The row's number, id and outcome, its own cells, then the maxima
// flattened as "procedure.quantity".
std::string resultLine(const RowOutcome& r, const std::vector<std::string>& header,
                       const std::vector<std::string>& cells, const std::vector<std::string>& columns) {
    std::string message = r.message;
    for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
    std::string out = fmt::format("{},{},{},{}", r.row, csvField(r.id), statusWord(r.status), csvField(message));
    for (std::size_t c = 0; c < header.size(); ++c)
        if (header[c] != "id") out += "," + csvField(c < cells.size() ? cells[c] : "");
    std::map<std::string, std::string> flat;
    std::string w;
    for (const auto& x : r.warnings)
        if (x.is_object()) w += (w.empty() ? "" : "; ") + x.value("field", "") + " " + x.value("message", "");
    if (!w.empty()) flat["warnings"] = w;
    if (r.maxima.is_object())
        for (const auto& [proc, fields] : r.maxima.items()) {
            if (!fields.is_object()) continue;
            for (const auto& [k, v] : fields.items()) flat[proc + "." + k] = flatValue(v);
        }
    addAssessmentCells(r.assessment, flat);
    for (const auto& col : columns) {
        auto it = flat.find(col);
        out += ",";
        if (it != flat.end()) out += csvField(it->second);
    }
    out += "\n";
    return out;
}

std::string headerLine(const std::vector<std::string>& header, const std::vector<std::string>& columns) {
    std::string out = "row,id,status,message";
    for (const auto& h : header)
        if (h != "id") out += "," + csvField(h);
    for (const auto& c : columns) out += "," + csvField(c);
    out += "\n";
    return out;
}

}  // namespace sweeping

using namespace sweeping;

std::string_view statusWord(RowStatus s) {
    switch (s) {
        case RowStatus::Ok: return "ok";
        case RowStatus::Failed: return "failed";
        case RowStatus::Invalid: return "invalid";
    }
    return "failed";
}

std::optional<RowStatus> rowStatusNamed(std::string_view word) {
    for (RowStatus s : {RowStatus::Ok, RowStatus::Failed, RowStatus::Invalid})
        if (statusWord(s) == word) return s;
    return std::nullopt;
}

std::string resultsHeader(const std::vector<std::string>& header, const std::vector<std::string>& models) {
    return headerLine(header, columnsOf(models));
}

}  // namespace plumehost
