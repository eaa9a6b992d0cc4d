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
};

// The zones of a run from result.json's maxima and the concern distances.
std::vector<Zone> zonesOf(const nlohmann::ordered_json& maxima, const std::vector<ConcernDistance>& concern);

// Mean Earth radius (m) of the circles and of the distance check.
inline constexpr double kEarthRadius = 6371008.8;

// The point `distance` m from (lat, lon) on the initial bearing (degrees
// clockwise from north), on the sphere of kEarthRadius.
std::pair<double, double> destination(double lat, double lon, double bearing, double distance);
// Great-circle distance (m) by the haversine formula.
double haversine(double lat1, double lon1, double lat2, double lon2);

// A GeoJSON FeatureCollection: the source as a Point, each zone as a
// Polygon of 72 vertices (closed), with kind, procedure, concentration,
// radius and title in the properties.
std::string zonesGeoJson(const Location& at, const std::string& title, const std::vector<Zone>& zones);
// The same as a KML document.
std::string zonesKml(const Location& at, const std::string& title, const std::vector<Zone>& zones);

}  // namespace plumehost
