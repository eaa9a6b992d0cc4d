// The distances of a run on a map: a circle around the source for the
// distance of each maximum and each level-of-concern distance. The
// estimates are worst cases for any wind direction, so a distance holds
// all around the source.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/analysis/concern.h"
#include "host/core/assessment.h"

namespace plumehost {

struct Zone {
    std::string kind;       // "maximum" or "level_of_concern"
    std::string procedure;  // result.json's name ("simple_terrain", "1_min", "offsite")
    double value = 0.0;     // the maximum's concentration, or the level (ug/m3)
    double radius = 0.0;    // m
    bool beyond = false;    // a level still exceeded at the last distance computed
    std::string given;      // the level as [concern] gives it ("20 ppm"); empty: in ug/m3
};

// The zones of a run from result.json's maxima and the concern distances,
// the levels named in `concernUnit` ("ug/m3" or "ppm"). With `series`
// (PUFF's selected sampling time), only that series' maximum and levels:
// one set of circles, not one per sampling time.
std::vector<Zone> zonesOf(const nlohmann::ordered_json& maxima, const std::vector<ConcernDistance>& concern,
                          const std::string& concernUnit = "ug/m3", const std::string& series = "");

// Mean Earth radius (m) of the circles and of the distance check.
inline constexpr double kEarthRadius = 6371008.8;

// The point `distance` m from (lat, lon) on the initial bearing (degrees
// clockwise from north), on the sphere of kEarthRadius.
std::pair<double, double> destination(double lat, double lon, double bearing, double distance);
// Great-circle distance (m) by the haversine formula.
double haversine(double lat1, double lon1, double lat2, double lon2);

// A GeoJSON FeatureCollection: the source as a Point, each zone as a
// Polygon of 72 vertices (closed, counter-clockwise as RFC 7946 asks),
// with kind, procedure, concentration, radius and title in the
// properties. A level exceeded beyond the last distance computed is drawn
// at that distance as an outline without fill, its name saying that the
// reach is farther.
std::string zonesGeoJson(const Location& at, const std::string& title, const std::vector<Zone>& zones);
// The same as a KML document.
std::string zonesKml(const Location& at, const std::string& title, const std::vector<Zone>& zones);

}  // namespace plumehost
