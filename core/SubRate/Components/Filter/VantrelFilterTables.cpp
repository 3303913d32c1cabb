/*
 * Computes the oversampling coefficients once at start-up and hands out one shared, read-only set.
 * Build copies the tap rows, sums each row in double and derives the reciprocals and the decimator
 * factor from those sums; Get returns the finished set.
 */
#include "SubRate/Components/Filter/VantrelFilterTables.h"

namespace Quorvane {

VantrelFilterTables VantrelFilterTables::Build()
{
    // Rows 3 and 2 are rows 0 and 1 read backwards, so an edit to one needs the same edit in its
    // mirror to keep the prototype symmetric.
    static constexpr float kPhaseTaps[kPhases][kTaps] = {
        {-1.11642394e-05f, 0.0019312175f, -0.0199647062f, 0.108982459f, 0.969696403f, -0.0719973072f,
         0.0122210532f, -0.000859797816f},
        {-0.00021869551f, 0.00933188666f, -0.0756677911f, 0.415590793f, 0.750067413f, -0.115502894f,
         0.0171497166f, -0.000780273404f},
        {-0.000780273404f, 0.0171497166f, -0.115502894f, 0.750067413f, 0.415590793f, -0.0756677911f,
         0.00933188666f, -0.00021869551f},
        {-0.000859797816f, 0.0122210532f, -0.0719973072f, 0.969696403f, 0.108982459f, -0.0199647062f,
         0.0019312175f, -1.11642394e-05f},
    };
    VantrelFilterTables tables{};
    for (int phase = 0; phase < kPhases; ++phase) {
        double sum = 0.0;
        for (int tap = 0; tap < kTaps; ++tap) {
            tables.taps[phase][tap] = kPhaseTaps[phase][tap];
            sum += kPhaseTaps[phase][tap];
        }
        tables.phaseSum[phase] = static_cast<float>(sum);
        tables.phaseSumReciprocal[phase] = static_cast<float>(1.0 / sum);
    }
    const double cross = double(tables.phaseSum[0]) * tables.phaseSum[3] + double(tables.phaseSum[1]) * tables.phaseSum[2];
    // Row sums near 0.999998 and 0.99997 make this about 0.25, one quarter for each of the four
    // sub-samples.
    tables.decimatorNormalisation = static_cast<float>(1.0 / (2.0 * cross));
    return tables;
}

namespace {

// Initialisation order between source files is not fixed, so a static initialiser elsewhere must
// not call Get().
const VantrelFilterTables kTables = VantrelFilterTables::Build();

} // namespace

const VantrelFilterTables& VantrelFilterTables::Get()
{
    return kTables;
}

} // namespace Quorvane
