#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

inline constexpr int kGuitarAmpAmplifierModelCount = 16;
inline constexpr int kGuitarAmpCabinetModelCount = 10;
inline constexpr int kGuitarAmpSymmetricTableSize = 16;

// What an amplifier model is built from: the corner frequency of its
// first-order stage, a factor and a flag.
struct GuitarAmpAmplifierInputs {
    float cornerHz;
    float factor;
    std::int32_t flag;
};

// What a cabinet model is built from: its gain and the corner frequency of
// its first-order stage.
struct GuitarAmpCabinetInputs {
    float gain;
    float cornerHz;
};

// One amplifier model. Its groups of filter coefficients belong with the
// amp's audio processing and are added with it; this record holds what the
// model's scalar inputs give.
struct GuitarAmpAmplifierModel {
    // 1 below 0 Hz, -1 above 24000 Hz, else (1 - t) / (1 + t) with
    // t = tan(pi f / 48000).
    float firstOrderCoefficient;
    float factor;
    std::int32_t flag;
};

// One cabinet model; its coefficient groups likewise come with the amp's
// processing.
struct GuitarAmpCabinetModel {
    float gain;
    // b = (1 - t) / (1 + t) and c = (b + 1) / 2 of the corner frequency; 1
    // and 1 below 0 Hz, -1 and 0 above 24000 Hz.
    float firstOrderB;
    float firstOrderC;
};

// The scalar inputs, one per value of "GuitarAmp Type" and of
// "StereoGuitarCabinet Type", in list order.
extern const std::array<GuitarAmpAmplifierInputs, kGuitarAmpAmplifierModelCount> kGuitarAmpAmplifierInputs;
extern const std::array<GuitarAmpCabinetInputs, kGuitarAmpCabinetModelCount> kGuitarAmpCabinetInputs;

// The derivations, in double precision from the float inputs, rounded to
// float at the end.
GuitarAmpAmplifierModel MakeGuitarAmpAmplifierModel(const GuitarAmpAmplifierInputs& inputs);
GuitarAmpCabinetModel MakeGuitarAmpCabinetModel(const GuitarAmpCabinetInputs& inputs);

// The Guitar Amp's model tables, built once at start-up after its
// descriptors and read-only from then on: a symmetric table of 16 floats,
// the 16 amplifier models and the 10 cabinet models, each reached through
// its table of pointers in list order.
struct GuitarAmpModels {
    GuitarAmpModels();
    GuitarAmpModels(const GuitarAmpModels&) = delete;
    GuitarAmpModels& operator=(const GuitarAmpModels&) = delete;

    std::array<float, kGuitarAmpSymmetricTableSize> symmetricTable;
    std::array<GuitarAmpAmplifierModel, kGuitarAmpAmplifierModelCount> amplifiers;
    std::array<GuitarAmpCabinetModel, kGuitarAmpCabinetModelCount> cabinets;
    std::array<const GuitarAmpAmplifierModel*, kGuitarAmpAmplifierModelCount> amplifierTable;
    std::array<const GuitarAmpCabinetModel*, kGuitarAmpCabinetModelCount> cabinetTable;
};

const GuitarAmpModels& GetGuitarAmpModels();

} // namespace Quorvane
