// The input record and the run state of one KTL run. Arrays are indexed
// from 1 as the model numbers its cases: stability class s = 1..6 (A..F),
// wind-speed case j = 1..9, receptor k = 1..30; entry 0 stays zero.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ktl {

inline constexpr int kClasses = 6;
inline constexpr int kMaxWinds = 9;
inline constexpr int kMaxReceptors = 30;

// Read from "KTLIN.DAT" in this order; kg/s, m/s, m, K, minutes.
struct KtlInput {
    std::string title;
    float emissionRate = 0;                                    // kg/s of the pollutant
    float exitVelocity = 0;                                    // m/s
    float stackDiameter = 0;                                   // m
    float exitTemperature = 0;                                 // K
    float stackHeight = 0;                                     // m
    float pollutantVolPercent = 0;                             // volume %, report only
    float exhaustMolWeight = 0;                                // g/mol of the whole exhaust
    float exhaustMassFlow = 0;                                 // kg/s of the whole exhaust
    float pollutantMolWeight = 0;                              // g/mol
    float releaseDuration = 0;                                 // min
    float averagingTime = 0;                                   // min
    float outputOption = 0;                                    // 0 console, 2 file, else printer
    float windCount = 0;                                       // a whole number 1..9, held as a real
    std::array<float, kMaxWinds + 1> windSpeeds{};             // m/s at 10 m
    float receptorCount = 0;                                   // a whole number 1..30, held as a real
    std::array<float, kMaxReceptors + 1> receptorDistances{};  // m; [1] is the fenceline
    std::array<float, kClasses + 1> ambientTemps{};            // K per class
    float ruralFlag = 0;                                       // 0 urban, else rural
    std::string outputFileName;                                // without the blanks around it
    float plotFlag = 0;                                        // read and not used

    // The counts as the loops use them (the reader accepts whole numbers only).
    int winds() const { return static_cast<int>(windCount); }
    int receptors() const { return static_cast<int>(receptorCount); }
};

inline constexpr std::array<std::string_view, kClasses + 1> kStabilityLetters = {"", "A", "B", "C", "D", "E", "F"};

template <typename T>
using PerClass = std::array<T, kClasses + 1>;
template <typename T>
using PerCase = std::array<PerClass<T>, kMaxWinds + 1>;  // [j][s]

struct KtlRun {
    KtlInput input;
    std::string runDate;  // MM-DD-YYYY

    PerClass<float> windExponent{};
    PerClass<float> frictionRatio{};  // friction velocity / 10 m wind speed

    float averagingFactor = 0;
    float exhaustDensity = 0;  // kg/m3
    float conc5000 = 0;        // ug/m3 of 5000 ppm of the pollutant
    PerClass<float> airDensity{};
    PerClass<float> densityExcess{};
    PerClass<float> froude{};
    PerClass<float> densityRatio{};
    PerClass<float> maxRise{};  // m

    PerCase<float> stackWind{};  // m/s at stack height
    PerCase<float> richardson{};
    PerCase<int> denseFlag{};  // 0 non-dense, 1 dense, 2 cannot occur
    PerCase<float> velocityRatio{};
    PerCase<float> plumeRise{};
    PerCase<float> cappedRise{};  // m
    PerCase<float> dilution{};
    PerCase<float> mixMolWeight{};
    PerCase<float> mixTemperature{};
    PerCase<float> touchdownExcess{};
    PerCase<float> riseDistance{};
    PerCase<float> windFroude{};
    PerCase<float> touchdownDistance{};  // m
    PerCase<float> touchdownConc{};      // ug/m3, before the averaging factor
    PerCase<float> denseEndDistance{};   // m
    std::array<PerClass<std::array<float, kMaxReceptors + 1>>, kMaxWinds + 1> receptorConc{};  // [j][s][k]

    float maxConc = 0;  // ug/m3
    float maxDistance = 0;
    int maxWindIndex = 0;
    int maxStabilityIndex = 0;
    std::array<float, kMaxReceptors + 1> worstConc{};
    std::array<float, kMaxReceptors + 1> worstWind{};
    std::array<int, kMaxReceptors + 1> worstStability{};  // class index into kStabilityLetters
    bool neutralOnly = false;
};

// The start of a run: constant tables and the date, "MM-DD-YYYY".
void setUp(KtlRun& run, int year, int month, int day);

// The wind-profile exponents for input.ruralFlag (urban when 0).
void chooseWindExponents(KtlRun& run);

}  // namespace ktl
