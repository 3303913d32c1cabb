#include "Modules/Effects/GuitarAmp/GuitarAmpModels.h"

#include <cmath>
#include <cstddef>

namespace Quorvane {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNyquistHz = 24000.0;

// The first half of the symmetric table; the second half mirrors it.
constexpr float kSymmetricHalf[kGuitarAmpSymmetricTableSize / 2] = {
    0.012331509f, 0.038696982f, 0.087270096f, 0.15879419f, 0.24695508f, 0.33794636f, 0.41354582f, 0.45656443f};

// (1 - t) / (1 + t) with t = tan(pi f / 48000), for 0 <= f <= 24000.
double FirstOrderB(float cornerHz)
{
    const double t = std::tan(kPi * static_cast<double>(cornerHz) / (2.0 * kNyquistHz));
    return (1.0 - t) / (1.0 + t);
}

} // namespace

const std::array<GuitarAmpAmplifierInputs, kGuitarAmpAmplifierModelCount> kGuitarAmpAmplifierInputs = {{
    {338.62753f, 0.2f, 0},        // "QEL JV18"
    {72.343155f, 0.16666667f, 0}, // "QEL JV18HB"
    {338.62753f, 0.2f, 0},        // "QEL JV36"
    {72.343155f, 0.08849328f, 0}, // "QEL JV36HB"
    {142.10263f, 0.30864197f, 0}, // "UK Blues"
    {219.22168f, 0.43103448f, 0}, // "UK 70'S"
    {219.22168f, 0.43103448f, 1}, // "UK 80'S"
    {219.22168f, 0.4f, 1},        // "UK 90'S"
    {219.22168f, 0.4f, 1},        // "UK Modern"
    {169.31377f, 0.3472222f, 1},  // "US Modern"
    {169.31377f, 0.3472222f, 1},  // "US HiGain"
    {33.862755f, 0.09090909f, 0}, // "Boutique OD"
    {33.862755f, 0.09090909f, 0}, // "Boutique CL"
    {338.62753f, 0.2f, 0},        // "Black 2x12"
    {79.57747f, 0.2f, 0},         // "Tweed 1x12"
    {25.46479f, 0.09090909f, 0},  // "Tweed 4x10"
}};

const std::array<GuitarAmpCabinetInputs, kGuitarAmpCabinetModelCount> kGuitarAmpCabinetInputs = {{
    {0.17698634f, 120.0f}, // "Tweed - 1x12"
    {0.18554688f, 130.0f}, // "Tweed - 4x10"
    {0.17698634f, 200.0f}, // "Black - 2x10"
    {0.25f, 100.0f},       // "Black - 2x12"
    {0.1447953f, 80.0f},   // "QEL JV18 - 1x12"
    {0.18182373f, 60.0f},  // "QEL JV36 - 2x12"
    {0.18276644f, 90.0f},  // "QEL JV812 - 4x12"
    {0.17698634f, 100.0f}, // "UK H30 - 4x12"
    {0.15625f, 90.0f},     // "UK T75 - 4x12"
    {0.178671f, 110.0f},   // "US V30 - 4x12"
}};

GuitarAmpAmplifierModel MakeGuitarAmpAmplifierModel(const GuitarAmpAmplifierInputs& inputs)
{
    GuitarAmpAmplifierModel model{};
    if (inputs.cornerHz < 0.0f)
        model.firstOrderCoefficient = 1.0f;
    else if (inputs.cornerHz > 24000.0f)
        model.firstOrderCoefficient = -1.0f;
    else
        model.firstOrderCoefficient = static_cast<float>(FirstOrderB(inputs.cornerHz));
    model.factor = inputs.factor;
    model.flag = inputs.flag;
    return model;
}

GuitarAmpCabinetModel MakeGuitarAmpCabinetModel(const GuitarAmpCabinetInputs& inputs)
{
    GuitarAmpCabinetModel model{};
    model.gain = inputs.gain;
    if (inputs.cornerHz < 0.0f) {
        model.firstOrderB = 1.0f;
        model.firstOrderC = 1.0f;
    } else if (inputs.cornerHz > 24000.0f) {
        model.firstOrderB = -1.0f;
        model.firstOrderC = 0.0f;
    } else {
        const double b = FirstOrderB(inputs.cornerHz);
        model.firstOrderB = static_cast<float>(b);
        model.firstOrderC = static_cast<float>((b + 1.0) * 0.5);
    }
    return model;
}

GuitarAmpModels::GuitarAmpModels() : symmetricTable{}, amplifiers{}, cabinets{}, amplifierTable{}, cabinetTable{}
{
    constexpr std::size_t half = kGuitarAmpSymmetricTableSize / 2;
    for (std::size_t i = 0; i < half; ++i) {
        symmetricTable[i] = kSymmetricHalf[i];
        symmetricTable[kGuitarAmpSymmetricTableSize - 1 - i] = kSymmetricHalf[i];
    }
    for (std::size_t i = 0; i < amplifiers.size(); ++i) {
        amplifiers[i] = MakeGuitarAmpAmplifierModel(kGuitarAmpAmplifierInputs[i]);
        amplifierTable[i] = &amplifiers[i];
    }
    for (std::size_t i = 0; i < cabinets.size(); ++i) {
        cabinets[i] = MakeGuitarAmpCabinetModel(kGuitarAmpCabinetInputs[i]);
        cabinetTable[i] = &cabinets[i];
    }
}

} // namespace Quorvane
