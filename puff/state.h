// The run state of PUFF: every value read from the case file, kept from one
// case to the next, and the table of standard distances.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace puff {

inline constexpr int kTitleLength = 79;
inline constexpr int MAXREC = 100;  // receptor table size

struct PuffState {
    std::string TITLE = std::string(kTitleLength, ' ');
    std::int32_t ICASE = 0;
    // Option flags 1..4 (index 0..3): 1 selected; after a case is read every
    // other value is replaced by 2.
    std::array<std::int32_t, 4> IOPTN{};

    // Source group.
    float QMASS = 0.0f;  // g
    float HREL = 0.0f;   // m
    float SR0 = 0.0f;    // m
    float SZ0 = 0.0f;    // m

    // Meteorology group: read and kept, not used by the summary.
    float UWIND = 0.0f;  // m/s
    float ZMIX = 0.0f;   // m
    float TSAMP = 0.0f;  // s
    std::int32_t KCAT = 0;

    // Receptor group: read and kept, not used by the summary.
    std::int32_t NREC = 0;
    std::array<float, MAXREC> XREC{};  // km
    std::array<float, MAXREC> YREC{};  // m
    std::array<float, MAXREC> ZREC{};  // m

    float CCRIT = 0.0f;     // g/m**3, read when flag 3 is set
    std::int32_t ISEL = 0;  // averaging time of the plot data, 1..5
    float DMIN = 0.0f;      // km, read when flag 4 is set; at least 0.01

    // Standard downwind distances (km); the 13th slot takes the maximum
    // inserted into the plot data.
    std::array<float, 13> XTAB = {0.01f, 0.03f, 0.05f, 0.07f, 0.1f, 0.5f, 1.0f, 3.0f, 5.0f, 7.0f, 10.0f, 30.0f, 0.0f};
};

}  // namespace puff
