#include "valtor/physics/dispersion.h"

#include <cmath>
#include <iterator>

#include "floatmath/float_math.h"

namespace valtor {

namespace {

// One rural sigma-z row: sigma-z = a * XKM**b up to `hi` km.
struct SzRow {
    float hi, a, b;
};

// Upper bounds must rise within a table, because the pick stops at the first one that XKM does not
// exceed.
constexpr SzRow kRowsA[] = {{0.1f, 122.8f, 0.9447f},   {0.15f, 158.08f, 1.0542f}, {0.2f, 170.22f, 1.0932f},
                            {0.25f, 179.52f, 1.1262f}, {0.3f, 217.41f, 1.2644f},  {0.4f, 258.89f, 1.4094f},
                            {0.5f, 346.75f, 1.7283f},  {100.0f, 453.85f, 2.1166f}};
constexpr SzRow kRowsB[] = {{0.2f, 90.673f, 0.93198f}, {0.4f, 98.483f, 0.98332f}, {100.0f, 109.3f, 1.0971f}};
constexpr SzRow kRowsC[] = {{100.0f, 61.141f, 0.91465f}};
constexpr SzRow kRowsD[] = {{0.3f, 34.459f, 0.86974f},  {1.0f, 32.093f, 0.81066f}, {3.0f, 32.093f, 0.64403f},
                            {10.0f, 33.504f, 0.60486f}, {30.0f, 36.65f, 0.56589f}, {100.0f, 44.053f, 0.51179f}};
constexpr SzRow kRowsE[] = {{0.1f, 24.26f, 0.8366f},   {0.3f, 23.331f, 0.81956f}, {1.0f, 21.628f, 0.7566f},
                            {2.0f, 21.628f, 0.63077f}, {4.0f, 22.534f, 0.57154f}, {10.0f, 24.703f, 0.50527f},
                            {20.0f, 26.97f, 0.46713f}, {40.0f, 35.42f, 0.37615f}, {100.0f, 47.618f, 0.29592f}};
constexpr SzRow kRowsF[] = {{0.2f, 15.209f, 0.81558f},  {0.7f, 14.457f, 0.78407f},  {1.0f, 13.953f, 0.68465f},
                            {2.0f, 13.953f, 0.63227f},  {3.0f, 14.823f, 0.54503f},  {7.0f, 16.187f, 0.4649f},
                            {15.0f, 17.836f, 0.41507f}, {30.0f, 22.651f, 0.32681f}, {60.0f, 27.074f, 0.27436f},
                            {100.0f, 34.219f, 0.21716f}};

// Class F already fills all ten slots, so a longer table needs a larger kSzRuralRows.
static_assert(std::size(kRowsA) <= detail::kSzRuralRows && std::size(kRowsB) <= detail::kSzRuralRows &&
              std::size(kRowsC) <= detail::kSzRuralRows && std::size(kRowsD) <= detail::kSzRuralRows &&
              std::size(kRowsE) <= detail::kSzRuralRows && std::size(kRowsF) <= detail::kSzRuralRows);

// A class's rows as the picks read them.
template <std::size_t N>
constexpr detail::SzRuralTable ruralTable(const SzRow (&rows)[N]) {
    // Slots past N stay zero; pick does not reach them because it stops at rows - 1.
    detail::SzRuralTable t{};
    t.rows = N;
    for (std::size_t i = 0; i < N; ++i) {
        t.a[i] = rows[i].a;
        t.b[i] = rows[i].b;
        // Each lower bound repeats the upper bound of the row before, so the intervals leave no
        // gap.
        t.lo[i] = i == 0 ? 0.0f : rows[i - 1].hi;
        t.hi[i] = rows[i].hi;
    }
    return t;
}

constexpr detail::SzRuralTable kRuralTables[6] = {ruralTable(kRowsA), ruralTable(kRowsB), ruralTable(kRowsC),
                                                  ruralTable(kRowsD), ruralTable(kRowsE), ruralTable(kRowsF)};

// Rural sigma-y angle coefficients c, d (degrees), classes A..F.
struct AngleRow {
    float c, d;
};
constexpr AngleRow kAngle[6] = {{24.1667f, 2.5334f}, {18.333f, 1.8096f}, {12.5f, 1.0857f},
                                {8.333f, 0.72382f},  {6.25f, 0.54287f},  {4.1667f, 0.36191f}};

}  // namespace

using detail::ruralRow;
using detail::urbanGroup;

void SZRURAL(float XKM, int KST, float& A, float& B, float& XLO, float& XHI) {
    const detail::SzRuralTable& t = detail::szRuralTable(KST);
    const std::size_t i = t.pick(XKM);
    A = t.a[i];
    B = t.b[i];
    XLO = t.lo[i];
    XHI = t.hi[i];
}

const detail::SzRuralTable& detail::szRuralTable(int KST) { return kRuralTables[ruralRow(KST)]; }

float SIGY(const SourceBlock& st, float X, int KST) {
    const float XKM = 0.001f * X;
    return detail::sigyAt(st, XKM, st.IOPT == 1 ? 0.0f : floatmath::log(XKM), KST);
}

float detail::sigyAt(const SourceBlock& st, float XKM, float logXKM, int KST) {
    if (st.IOPT == 1) {
        constexpr float kCoef[4] = {320.0f, 220.0f, 160.0f, 110.0f};
        return kCoef[urbanGroup(KST)] * XKM / std::sqrt(1.0f + 0.4f * XKM);
    }
    const AngleRow& r = kAngle[ruralRow(KST)];
    const float TH = (r.c - r.d * logXKM) / 57.2958f;
    return 465.11628f * XKM * floatmath::tan(TH);
}

float SIGZ(const SourceBlock& st, float X, int KST) {
    const float XKM = 0.001f * X;
    float sz;
    if (st.IOPT == 1) {
        switch (urbanGroup(KST)) {
            case 0: sz = 240.0f * XKM * std::sqrt(1.0f + XKM); break;
            case 1: sz = 200.0f * XKM; break;
            case 2: sz = 140.0f * XKM / std::sqrt(1.0f + 0.3f * XKM); break;
            default: sz = 80.0f * XKM / std::sqrt(1.0f + 1.5f * XKM); break;
        }
    } else {
        const detail::SzRuralTable& t = detail::szRuralTable(KST);
        const std::size_t i = t.pick(XKM);
        sz = t.a[i] * floatmath::pow(XKM, t.b[i]);
    }
    return sz > 5000.0f ? 5000.0f : sz;
}

}  // namespace valtor
