/*
 * Groups the descriptors for the arpeggiator's type and its slot settings into one struct, reached
 * through a single shared accessor. List settings use table descriptors whose first template
 * argument is the number of choices, and numeric settings use scaled descriptors with a factor of
 * 1, so their ints are the plain numbers.
 */
#pragma once

#include "Parameter/Catalogue/PitchTuneParameterDescriptorTemplate.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Catalogue/TempoResolutionParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// "Type" of the dynamic arpeggiator: the case of its arpeggiator_type oneof.
using ParameterDescriptorArpeggiatorType = TableListParameterDescriptor<2, 0>;

namespace ArpeggiatorSlotDescriptors {
using ArpOctaveParameterDescriptor = TableListParameterDescriptor<4, 0>;
using ArpTypeParameterDescriptor = TableListParameterDescriptor<4, 0>;
using ArpOctaveMotionParameterDescriptor = TableListParameterDescriptor<4, 0>;
using ArpStepsPerBeatParameterDescriptor = TableListParameterDescriptor<3, 0>;
using ArpToneModeParameterDescriptor = TableListParameterDescriptor<2, 0>;
using ArpFixedMotionParameterDescriptor = TableListParameterDescriptor<2, 0>;
using ArpModeParameterDescriptor = TableListParameterDescriptor<5, 0>;
} // namespace ArpeggiatorSlotDescriptors

// The arpeggiator's descriptors; the parameters hold their own defaults.
struct ArpeggiatorDescriptors {
    // The table sizes in the aliases above must match the text and number lists passed here.
    ArpeggiatorDescriptors();

    ParameterDescriptorArpeggiatorType arpeggiatorType;
    ArpeggiatorSlotDescriptors::ArpOctaveParameterDescriptor octave;
    TempoResolutionParameterDescriptor resolution;
    ArpeggiatorSlotDescriptors::ArpTypeParameterDescriptor type;
    ArpeggiatorSlotDescriptors::ArpOctaveMotionParameterDescriptor octaveMotion;
    ArpeggiatorSlotDescriptors::ArpStepsPerBeatParameterDescriptor stepsPerBeat;
    ArpeggiatorSlotDescriptors::ArpToneModeParameterDescriptor toneMode;
    ArpeggiatorSlotDescriptors::ArpFixedMotionParameterDescriptor fixedMotion;
    ArpeggiatorSlotDescriptors::ArpModeParameterDescriptor mode;
    ScaledValueParameterDescriptor<1> length;
    // Modulatable, 0..127; velocityNonMod has the same range without modulation.
    ScaledValueParameterDescriptor<1> velocity;
    ScaledValueParameterDescriptor<1> velocityNonMod;
    // Signed, -99..99, and not modulatable.
    ScaledValueParameterDescriptor<1> flam;
    // Signed and modulatable, -64..64, with both ends included.
    ScaledValueParameterDescriptor<1> stepMod;
    // Both pairs of limits are -4800..4800.
    PitchTuneParameterDescriptorTemplate<1> stepPitch;
};

// Returns the same object on each call.
const ArpeggiatorDescriptors& GetArpeggiatorDescriptors();

} // namespace Quorvane
