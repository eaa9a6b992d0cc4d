// Scenario templates: every field the model reads, with its unit and the
// values allowed. Each template is a complete, valid scenario.
#include "host/core/templates.h"

namespace plumehost {
namespace {

constexpr const char* kValtor = R"(# VALTOR scenario: maximum 1-hour concentration from a continuous source.
# Run it with:  plumehost run this-file.toml
model = "valtor"
title = "RURAL 50 M STACK BESIDE A 35 M BUILDING"   # at most 79 characters
# Simple elevated terrain: when true every distance pass below gives HTER,
# the terrain height above stack base in m (0 .. release height).
simple_terrain = false
hardcopy = false   # true: copy the report to the printer

[source]
type = "point"   # "point", "flare" or "area"
Q    = 100.0     # emission rate, g/s (> 0)
HS   = 50.0      # stack height, m
DS   = 3.0       # stack inside diameter, m
VS   = 6.0       # exit velocity, m/s
TS   = 450.0     # exit gas temperature, K
TA   = 293.0     # ambient air temperature, K
ZR   = 0.0       # receptor (flagpole) height, m
IOPT = 2         # 1 urban, 2 rural
# A flare gives Q, HSTK (flare stack height, m), H (heat release, cal/s),
# ZR and IOPT; an area source Q, HS, S (side of the square, m), ZR, IOPT.

# Building downwash and cavity (point and flare only); leave the table out
# for no building.
[building]
HB = 35.0        # building height, m
HL = 40.0        # one horizontal dimension, m
HW = 60.0        # the other horizontal dimension, m

# Complex terrain, 24-hour procedure (point and flare only): pairs of
# terrain height above stack base (above the release height) and distance,
# both in m. continue_simple = false ends the run after this procedure.
# [complex_terrain]
# terrain = [[80.0, 2000.0], [120.0, 5000.0]]
# continue_simple = true

[meteorology]
IMET = 1         # 1 all classes and wind speeds, 2 one class, 3 one class and one speed
# IST  = 4       # stability class 1 = A .. 6 = F (urban 1..5), for IMET 2 and 3
# UINP = 5.0     # 10-m wind speed, m/s, for IMET 3 (1 .. the class maximum)

# Automated distances: one table per pass (more passes need simple_terrain,
# terrain heights not decreasing, each pass starting at or after the last
# one's XMAX). At most 76 distances in all.
[[automated]]
XMIN = 1.0       # m (below 1 counts as 1)
XMAX = 50000.0   # m

# Discrete distances: one table per pass, distances 1 .. 100000 m.
[[discrete]]
distances = [500.0, 2000.0]

# Fumigation (rural point and flare sources released at 10 m or higher):
# the table asks for inversion break-up fumigation; XS, the distance to the
# shoreline in m, asks for shoreline fumigation too.
[fumigation]
XS = 300.0

# ---- Optional tables beyond the model run ----------------------------------
# Persistence ratios from the 1-hour maximum to longer periods (these are
# the defaults).
# [averaging]
# 3h = 0.9
# 8h = 0.7
# 24h = 0.4
# annual = 0.08

# Limits per period, in ug/m3 (or unit = "ppm" with molecular_weight): each
# period's estimate is compared, with the emission rate that would just meet
# it; the plot draws the 1-hour limit.
# [limits]
# 1h  = 1300.0
# 24h = 365.0

# Where the source is (decimal degrees, WGS 84): zones.geojson and zones.kml
# get a circle for each maximum and reach.
# [location]
# latitude  = 45.5
# longitude = -73.6

# What the report names beside the numbers (plumehost run --report).
# [report]
# facility  = "Riverside works, boiler 2"
# pollutant = "SO2"
# author    = "A. Engineer"
# notes     = "Screening for the permit application."

# Inputs that are uncertain, for plumehost uncertainty (plumehost run uses
# the values as written above).
# [uncertainty]
# "source.Q"  = { distribution = "normal", cv = 0.2, truncate = true }
# "source.TS" = { distribution = "uniform", min = 420.0, max = 480.0 }
)";

constexpr const char* kPuff = R"(# PUFF scenario: concentrations from an instantaneous release.
# Run it with:  plumehost run this-file.toml
model = "puff"
title = "5 KG PUFF RELEASED 10 M ABOVE GROUND FROM A VESSEL RUPTURE"   # at most 79 characters

# One or more cases; the last one runs the summary. A case gives any of the
# groups source, meteorology and receptors; a group it leaves out keeps the
# values of the case before.
[[case]]
CCRIT = 2.0e-3   # critical concentration, g/m**3 (optional; read and kept, changes no result)
ISEL  = 2        # plotted averaging time: 1 instantaneous, 2 1 min, 3 5 min, 4 15 min, 5 60 min
DMIN  = 0.05     # maximum searched beyond this distance, km (last case only; below 0.01 counts as 0.01)
# Receptors: read and kept, but they change no result (the summary uses its
# own table of standard distances).
receptors = [    # [XREC downwind km, YREC from the puff centre m, ZREC height m], at most 100
  [0.1, 0.0, 1.5],
  [0.5, 0.0, 1.5],
  [1.0, 0.0, 1.5],
]

[case.source]
QMASS = 5000.0   # mass released, g
HREL  = 10.0     # release height, m
SR0   = 2.0      # initial horizontal spread, m
SZ0   = 2.0      # initial vertical spread, m

# The meteorology group is read and kept, but changes no result: PUFF's
# summary uses its own fixed wind speeds, mixing height, sampling times and
# stability categories (check and run say so).
[case.meteorology]
UWIND = 1.0      # wind speed, m/s
ZMIX  = 320.0    # mixing height, m
TSAMP = 60.0     # sampling time, s
KCAT  = 2        # 1 unstable, 2 neutral, 3 stable

# ---- Optional tables beyond the model run ----------------------------------
# Levels of concern, in ug/m3 (or unit = "ppm" with molecular_weight, g/mol):
# the farthest distance at which each is exceeded.
# [concern]
# unit = "ppm"
# molecular_weight = 70.9
# levels = [0.5, 2.0, 20.0]

# Where the source is (decimal degrees, WGS 84): zones.geojson and zones.kml
# get a circle for each maximum and reach.
# [location]
# latitude  = 45.5
# longitude = -73.6

# What the report names beside the numbers (plumehost run --report).
# [report]
# facility  = "Riverside works, boiler 2"
# pollutant = "SO2"
# author    = "A. Engineer"
# notes     = "Screening for the permit application."

# Inputs that are uncertain, for plumehost uncertainty.
# [uncertainty]
# "case.1.source.QMASS" = { distribution = "lognormal", gsd = 1.5 }
)";

constexpr const char* kKtl = R"(# KTL scenario: dense-gas release from a vertical stack or pipe.
# Run it with:  plumehost run this-file.toml
model = "ktl"
title = "CHLORINE VENT 10 M STACK"   # no commas

emissionRate        = 1.0     # pollutant emission rate, kg/s
exitVelocity        = 10.0    # exit velocity of the exhaust, m/s
stackDiameter       = 0.5     # inner diameter, m
exitTemperature     = 250.0   # exhaust temperature, K
stackHeight         = 10.0    # release height, m
pollutantVolPercent = 100.0   # pollutant in the exhaust, volume %
exhaustMolWeight    = 70.0    # molecular weight of the exhaust, g/mol
exhaustMassFlow     = 1.0     # exhaust mass flow, kg/s
pollutantMolWeight  = 70.0    # molecular weight of the pollutant, g/mol
releaseDuration     = 60.0    # min
averagingTime       = 60.0    # min

windSpeeds        = [1.0, 2.0, 3.0, 5.0]                    # m/s at 10 m, 1 to 9 values
receptorDistances = [100.0, 200.0, 500.0, 1000.0, 2000.0]   # m, 1 to 30 values; the first is the fenceline
ambientTemps      = [293.0, 293.0, 293.0, 293.0, 293.0, 293.0]   # K for classes A..F
ruralFlag         = 1         # 0 urban, 1 rural

outputOption   = 2            # 0 console, 1 printer, 2 file (the host reads the file back)
outputFileName = "KTL.OUT"    # report file in the run directory
plotFlag       = 0            # read and not used

# ---- Optional tables beyond the model run ----------------------------------
# Levels of concern, in ug/m3 (or unit = "ppm" with molecular_weight, g/mol):
# the farthest distance at which each is exceeded.
# [concern]
# unit = "ppm"
# (ppm takes the pollutant's molecular weight unless molecular_weight is given)
# levels = [0.5, 2.0, 20.0]

# Where the source is (decimal degrees, WGS 84): zones.geojson and zones.kml
# get a circle for each maximum and reach.
# [location]
# latitude  = 45.5
# longitude = -73.6

# What the report names beside the numbers (plumehost run --report).
# [report]
# facility  = "Riverside works, boiler 2"
# pollutant = "SO2"
# author    = "A. Engineer"
# notes     = "Screening for the permit application."

# Inputs that are uncertain, for plumehost uncertainty.
# [uncertainty]
# "emissionRate" = { distribution = "lognormal", gsd = 1.5 }
)";

}  // namespace

std::optional<std::string> scenarioTemplate(std::string_view model) {
    if (model == "valtor") return std::string(kValtor);
    if (model == "puff") return std::string(kPuff);
    if (model == "ktl") return std::string(kKtl);
    return std::nullopt;
}

}  // namespace plumehost
