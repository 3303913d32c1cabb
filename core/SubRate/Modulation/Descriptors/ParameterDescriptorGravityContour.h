#pragma once

#include <cstdint>

#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysics.pb.h"

namespace Quorvane {

// How the touch-pad physics' gravity point pulls with distance, by list
// position.
enum class GryzePhysicsContour : std::int32_t { Gravity = 0, Linear = 1, Shallow = 2, Steep = 3 };

inline constexpr int kGravityContourCount = 4;

// The gravity point's contour, stored as the protocol's GryzePhysics.Contour;
// a stored number outside the table reads back as "Gravity".
class ParameterDescriptorGravityContour
    : public TableListParameterDescriptor<kGravityContourCount, 0, ZarnProtocolMessage::GryzePhysics_Contour,
                                          GryzePhysicsContour> {
public:
    using TableListParameterDescriptor::TableListParameterDescriptor;
};

} // namespace Quorvane
