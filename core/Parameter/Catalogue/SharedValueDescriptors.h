#pragma once

#include "Parameter/Catalogue/BPMParameterDescriptors.h"
#include "Parameter/Catalogue/BoolParameterDescriptor.h"
#include "Parameter/Catalogue/KeySignatureParameterDescriptor.h"
#include "Parameter/Catalogue/MidiChannelParameterDescriptor.h"
#include "Parameter/Catalogue/MidiKeyParameterDescriptor.h"
#include "Parameter/Catalogue/NameStringParameterDescriptor.h"
#include "Parameter/Catalogue/NoteLengthParameterDescriptor.h"
#include "Parameter/Catalogue/ObjectIdParameterDescriptor.h"
#include "Parameter/Catalogue/PanParameterDescriptor.h"
#include "Parameter/Catalogue/VelocityParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterDescriptorCurveType.h"

namespace Quorvane {

// The shared descriptors of object ids, tempo, switches, MIDI channels and
// keys, names, note lengths, pans, velocities and sloped-range curves.
// Components point their parameters at these instead of building their own.
// Members are built in declaration order, which is the order of their ids.
struct SharedValueDescriptors {
    ObjectIdParameterDescriptor objectId{"Object ID"};

    // Tempo, sync and note length.
    BPMParameterDescriptors::BPMParameterDescriptor bpm{"BPM", true, 40.0f, 300.0f};
    BPMParameterDescriptors::SyncSwitchParameterDescriptor bpmMidiSwitch{"BPM Midi Switch"};
    NoteLengthParameterDescriptor bpmNoteLength{"Note Length", true, 1};
    BPMParameterDescriptors::TimesParameterDescriptor times{"Times", true, 1.0f, 32.0f};

    BoolParameterDescriptor boolModulatable{"Bool Modulatable", true};
    BoolParameterDescriptor boolNonModulatable{"Bool Non-Modulatable", false};

    KeySignatureParameterDescriptor keySignature{"Non-Modulatable Key Signature", 0, 11, false, nullptr};

    MidiChannelParameterDescriptor midiChannel{"MIDI Channel", 0, 15};
    MidiChannelParameterDescriptor nullableMidiChannel{"Nullable MIDI Channel", -1, 15};

    MidiKeyParameterDescriptor standardMidiKey{"Standard Midi Key", 0, 127, true, nullptr};
    MidiKeyParameterDescriptor nonModulatableMidiKey{"Non-Modulatable Standard Midi Key", 0, 127, false, nullptr};

    NameStringParameterDescriptor nameString{"Name String", 256};

    // 0..24, with "Off": the timing steps of the step generator.
    NoteLengthParameterDescriptor noteLengthWithOff{"Note Length", true, 0};
    // 1..24: the step generator, its timing steps, tempo-synchronised
    // modulation.
    NoteLengthParameterDescriptor noteLength{"Note Length", true, 1};

    PanParameterDescriptor pan{"Pan", true};
    PanParameterDescriptor panNonModulatable{"Pan", false};

    VelocityParameterDescriptor modulatableVelocity{"Modulatable Velocity", 1, 127, true, nullptr};
    VelocityParameterDescriptor nonModulatableVelocity{"Non-Modulatable Velocity", 1, 127, false, nullptr};

    // The curve of every sloped range (its own shared instance).
    ParameterDescriptorCurveType& slopedRangeCurveType = ParameterDescriptorCurveType::GetInstance();
};

const SharedValueDescriptors& GetSharedValueDescriptors();

} // namespace Quorvane
