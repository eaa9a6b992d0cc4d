// Zones as GeoJSON and KML.
#include "host/analysis/zones.h"

#include <cmath>

#include <fmt/format.h>

#include "host/analysis/permit.h"
#include "host/core/text.h"

namespace plumehost {
using nlohmann::ordered_json;

namespace {

constexpr double kDegree = M_PI / 180.0;
constexpr int kVertices = 72;

std::string zoneName(const Zone& z) {
    if (z.kind == "maximum")
        return fmt::format("{}: maximum {} ug/m3 at {} m", z.procedure, shortNumber(z.value), shortNumber(z.radius));
    const std::string level = z.given.empty() ? shortNumber(z.value) + " ug/m3" : z.given;
    if (z.beyond)
        return fmt::format("{}: {} exceeded beyond {} m, the last distance computed (the reach is farther)",
                           z.procedure, level, shortNumber(z.radius));
    return fmt::format("{}: {} exceeded to {} m", z.procedure, level, shortNumber(z.radius));
}

// A vertex's coordinates to 1e-7 degree (about 1 cm): the last bits of the
// C library's trigonometric functions differ from one processor and
// library to the next, and the files must not.
std::vector<std::pair<double, double>> ring(const Location& at, double radius) {
    std::vector<std::pair<double, double>> pts;
    const auto tenthMicrodegrees = [](double v) { return std::round(v * 1.0e7) / 1.0e7; };
    // Bearings decreasing from north: counter-clockwise on the map.
    for (int i = 0; i <= kVertices; ++i) {
        const auto [lat, lon] = destination(at.latitude, at.longitude,
                                            360.0 * ((kVertices - i) % kVertices) / kVertices, radius);
        pts.push_back({tenthMicrodegrees(lat), tenthMicrodegrees(lon)});
    }
    return pts;
}

}  // namespace

std::vector<Zone> zonesOf(const ordered_json& maxima, const std::vector<ConcernDistance>& concern,
                          const std::string& concernUnit, const std::string& series) {
    std::vector<Zone> out;
    for (const auto& [proc, m] : maxima.items()) {
        if (!m.is_object() || (!series.empty() && proc != series)) continue;
        double c = 0, x = 0;
        if (m.contains("concentration_ug_m3")) c = m["concentration_ug_m3"].get<double>();
        else if (m.contains("concentration_g_m3")) c = m["concentration_g_m3"].get<double>() * 1.0e6;
        if (m.contains("distance_m")) x = m["distance_m"].get<double>();
        else if (m.contains("cavity_length_m")) x = m["cavity_length_m"].get<double>();
        else if (m.contains("distance_km")) x = m["distance_km"].get<double>() * 1000.0;
        if (c > 0 && x > 0) out.push_back({"maximum", proc, c, x, false, ""});
    }
    for (const auto& d : concern)
        if (d.reach != Reach::NotExceeded && d.distance > 0 && (series.empty() || d.series == series))
            out.push_back({"level_of_concern", d.series, d.level, d.distance, d.reach == Reach::Beyond,
                           concernUnit == "ug/m3" ? "" : shortNumber(d.levelGiven) + " " + concernUnit});
    return out;
}

std::pair<double, double> destination(double lat, double lon, double bearing, double distance) {
    const double p1 = lat * kDegree, l1 = lon * kDegree, b = bearing * kDegree, d = distance / kEarthRadius;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
    const double l2 = l1 +
                      std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    double lonOut = l2 / kDegree;
    lonOut = std::fmod(lonOut + 540.0, 360.0) - 180.0;
    return {p2 / kDegree, lonOut};
}

double haversine(double lat1, double lon1, double lat2, double lon2) {
    const double dp = (lat2 - lat1) * kDegree, dl = (lon2 - lon1) * kDegree;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(lat1 * kDegree) * std::cos(lat2 * kDegree) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

std::string zonesGeoJson(const Location& at, const std::string& title, const std::vector<Zone>& zones) {
    ordered_json fc;
    fc["type"] = "FeatureCollection";
    fc["features"] = ordered_json::array();
    ordered_json src;
    src["type"] = "Feature";
    src["geometry"] = {{"type", "Point"}, {"coordinates", {at.longitude, at.latitude}}};
    src["properties"] = {{"kind", "source"}, {"title", title}};
    fc["features"].push_back(src);
    for (const auto& z : zones) {
        ordered_json f;
        f["type"] = "Feature";
        ordered_json coords = ordered_json::array();
        for (const auto& [lat, lon] : ring(at, z.radius)) coords.push_back({lon, lat});
        f["geometry"] = {{"type", "Polygon"}, {"coordinates", {coords}}};
        ordered_json p;
        p["kind"] = z.kind;
        p["procedure"] = z.procedure;
        p[z.kind == "maximum" ? "concentration_ug_m3" : "level_ug_m3"] = z.value;
        p["radius_m"] = z.radius;
        if (z.kind != "maximum") p["beyond_last_distance"] = z.beyond;
        if (!z.given.empty()) p["level_given"] = z.given;
        p["name"] = zoneName(z);
        // A reach beyond the last distance is an outline only: the circle
        // is where the computation ends, not where the level does.
        if (z.beyond) p["fill-opacity"] = 0, p["stroke-width"] = 3;
        p["title"] = title;
        f["properties"] = p;
        fc["features"].push_back(f);
    }
    return fc.dump(1) + "\n";
}

std::string zonesKml(const Location& at, const std::string& title, const std::vector<Zone>& zones) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
        "<Document>\n";
    out += fmt::format("<name>{}</name>\n", xmlEscaped(title));
    out +=
        "<Style id=\"zone\"><LineStyle><color>ff1e1ed8</color><width>2</width></LineStyle>"
        "<PolyStyle><color>301e1ed8</color></PolyStyle></Style>\n"
        "<Style id=\"beyond\"><LineStyle><color>ff1e1ed8</color><width>4</width></LineStyle>"
        "<PolyStyle><fill>0</fill></PolyStyle></Style>\n";
    out += fmt::format(
        "<Placemark><name>source</name><Point><coordinates>{:.7f},{:.7f},0</coordinates></Point></Placemark>\n",
        at.longitude, at.latitude);
    for (const auto& z : zones) {
        out += fmt::format("<Placemark><name>{}</name><styleUrl>#{}</styleUrl>\n", xmlEscaped(zoneName(z)),
                           z.beyond ? "beyond" : "zone");
        out += "<ExtendedData>";
        out += fmt::format("<Data name=\"kind\"><value>{}</value></Data>", z.kind);
        out += fmt::format("<Data name=\"procedure\"><value>{}</value></Data>", xmlEscaped(z.procedure));
        out += fmt::format("<Data name=\"{}\"><value>{}</value></Data>",
                           z.kind == "maximum" ? "concentration_ug_m3" : "level_ug_m3", z.value);
        out += fmt::format("<Data name=\"radius_m\"><value>{}</value></Data>", z.radius);
        out += "</ExtendedData>\n<Polygon><outerBoundaryIs><LinearRing><coordinates>\n";
        for (const auto& [lat, lon] : ring(at, z.radius)) out += fmt::format("{:.7f},{:.7f},0\n", lon, lat);
        out += "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n";
    }
    out += "</Document>\n</kml>\n";
    return out;
}

}  // namespace plumehost
