// The peak search for an elevated puff and the two tables of maxima of the
// summary: the highest concentration beyond a minimum distance for each
// sampling time (table 1) and the highest over the categories at each
// standard distance (table 2).
#pragma once

#include <array>

namespace puff {

// Fixed conditions of the summary; they do not come from the case file.
inline constexpr float UREF = 1.0f;    // wind speed, m/s
inline constexpr float ZREF = 320.0f;  // mixing height of the distance table, m
inline constexpr float ZLIM = 256.0f;  // unstable SZ (m) from which that table mixes
// Sampling times, s: instantaneous, 1, 5, 15 and 60 minutes.
inline constexpr std::array<float, 5> TSTAB = {1.0f, 60.0f, 300.0f, 900.0f, 3600.0f};

inline constexpr int NTIME = 5;   // sampling times
inline constexpr int NDIST = 12;  // standard distances
inline constexpr int NPLOT = 13;  // standard distances plus the inserted maximum

// Letters of the categories 1 unstable, 2 neutral, 3 stable.
inline constexpr std::array<char, 3> kCategoryLetter = {'U', 'N', 'S'};

struct Peak {
    float XP = 0.0f;  // km
    float CP = 0.0f;  // g/m**3
};

// Peak ground-level centreline concentration of an elevated puff in
// category K, located to within 0.001 km by a coarse march (0.01 to 300 km)
// and a refinement whose step shrinks tenfold at every reversal.
// Returns {999, 99} when the concentration still rises at 300 km. A step
// that would reach a distance of 0 or less counts as a fall, so a puff that
// is highest at the source yields the smallest positive distance evaluated.
Peak PEAKSRCH(float Q, int K, float H, float U, float TS, float SR0, float SZ0);

// One candidate of the choice among categories.
struct Candidate {
    float C = 0.0f;
    float X = 0.0f;
};

struct Choice {
    float C = 0.0f;
    float X = 0.0f;
    char L = ' ';
};

// The largest value of (unstable, neutral, stable); on a tie the later
// category gives the distance and the letter.
Choice chooseCategory(const std::array<Candidate, 3>& cand);

// The release as the summary sees it.
struct SummaryCase {
    float Q = 0.0f;     // g
    float H = 0.0f;     // m; 0 for a ground-level release
    float SR0 = 0.0f;   // m
    float SZ0 = 0.0f;   // m
    float DMIN = 0.0f;  // km
};

// Release height of the summary: 1 m or less counts as a ground-level release.
float summaryHeight(float HREL);

struct Tables {
    std::array<float, NTIME> CMAX{};
    std::array<float, NTIME> XCMAX{};
    std::array<char, NTIME> LCMAX{};
    // A 13th column per row takes the maximum inserted for the plot data.
    std::array<std::array<float, NPLOT>, NTIME> CDIST{};
    std::array<std::array<char, NPLOT>, NTIME> LDIST{};
};

// What the summary computed, for a host that wants the values unrounded:
// both tables before the maximum is inserted into its row, and the 12
// standard distances (km).
struct SummaryValues {
    Tables tables;
    std::array<float, NDIST> distances{};
};

// Table 1 for sampling time index I (0-based).
void table1Step(Tables& t, int I, const SummaryCase& c);
// Table 2 for sampling time index I and distance index J (0-based) at X km.
void table2Step(Tables& t, int I, int J, float X, const SummaryCase& c);
// Zero concentrations of table 2 get a blank letter.
void blankStep(Tables& t);

}  // namespace puff
