#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ScaledFloatParameterStorageConverter.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "SubRate/Modulation/Descriptors/FrameRateParameterDescriptor.h"
#include "SubRate/Modulation/Descriptors/LagTimeParameterDescriptor.h"
#include "SubRate/Modulation/Descriptors/ParameterDescriptorGravityContour.h"

namespace Quorvane {

inline constexpr const char* kGravityContourTexts[kGravityContourCount] = {"Gravity", "Linear", "Shallow", "Steep"};

// The parameters of the touch-pad physics model, in id order.
struct TouchPadPhysicsDescriptors {
    // The two position descriptors' own converter (pad positions 0..100 are
    // stored as 0 to 1.00).
    ScaledFloatParameterStorageConverter<100> positionStorage;

    // "Gravity Point X", "Gravity Point Y".
    BasicParameterDescriptor position{"Position", 0, 100,
                                      &IntegerNumberParameterTextConverter<false>::GetInstance(),
                                      ParameterDescriptor::NUMERIC_INT, &positionStorage, true};
    // "Launch Point X", "Launch Point Y".
    BasicParameterDescriptor nonModulatablePosition{"Non-mod Position", 0, 100,
                                                    &IntegerNumberParameterTextConverter<false>::GetInstance(),
                                                    ParameterDescriptor::NUMERIC_INT, &positionStorage, false};
    // 0..100 (0.00 to 1.00 of a simulation frame per update).
    FrameRateParameterDescriptor time{"Time"};
    // "Launch Direction", whole degrees 0..360.
    ScaledValueParameterDescriptor<1> degrees{"Degrees", nullptr, false, 0.0f, 360.0f};
    ParameterDescriptorGravityContour gravityContour{"Gravity Contour", kGravityContourTexts, {0, 1, 2, 3}};
    // "Lag Time", milliseconds 0..10000.
    LagTimeParameterDescriptor lagTime{"Gryze Physics Lag Time"};
};

const TouchPadPhysicsDescriptors& GetTouchPadPhysicsDescriptors();

} // namespace Quorvane
