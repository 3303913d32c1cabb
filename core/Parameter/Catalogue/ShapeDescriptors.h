#pragma once

#include <array>

#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"

namespace Quorvane {

// The shape lane's waveforms: row r is the curve of "Shape" position r, point
// p its value at p degrees of one cycle (0..1, but for the sine row, -1..1).
// Filled once before main and only read afterwards.
constexpr int kShapeCount = 56;
constexpr int kShapePoints = 360;
using ShapeTables = std::array<std::array<float, kShapePoints>, kShapeCount>;
const ShapeTables& GetShapeTables();

// A shape lane step's shape, stored as the protocol's Shape; a stored value
// without a position reads back as "Triangle".
using ParameterDescriptorShape = TableListParameterDescriptor<kShapeCount, 1>;

// Offsets and levels in hundredths; a coarse step is a quarter.
class ShapeOffsetAndLevelParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    using ScaledValueParameterDescriptor<100>::ScaledValueParameterDescriptor;
    int GetCoarseStepSize() const override { return 25; }
};

// Phases in degrees (N = 1); unit "deg", a coarse step ten degrees.
template <int N>
class PhaseDegreesParameterDescriptorTemplate : public ScaledValueParameterDescriptor<N> {
public:
    using ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor;
    int GetCoarseStepSize() const override { return 10 * N; }
    std::string GetUnitText() const override { return "deg"; }
};

// The shared "Phase" (-180..180 degrees, modulatable); built on first use.
const PhaseDegreesParameterDescriptorTemplate<1>& GetPhaseDescriptor();

struct ShapeDescriptors {
    ShapeDescriptors();

    ParameterDescriptorShape shape;
    ShapeOffsetAndLevelParameterDescriptor shapeOffset;
    ShapeOffsetAndLevelParameterDescriptor shapeLevel;
    const PhaseDegreesParameterDescriptorTemplate<1>& phase;
};

const ShapeDescriptors& GetShapeDescriptors();

} // namespace Quorvane
