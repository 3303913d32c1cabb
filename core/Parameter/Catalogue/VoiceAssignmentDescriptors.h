#pragma once

#include "Parameter/Catalogue/MaxNumNotesDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Descriptors/CentsParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"

namespace Quorvane {

using VoiceAssignModeDescriptor = TableListParameterDescriptor<2, 0>;
using MonoPriorityDescriptor = TableListParameterDescriptor<3, 2>;

// Descriptors of a chord's relative notes and of a program's voice
// assignment. The note limit follows the product's (see
// MaxNumNotesDescriptor).
struct VoiceAssignmentDescriptors {
    VoiceAssignmentDescriptors();

    BasicParameterDescriptor relativeNoteOffset;
    PercentParameterDescriptor relativeNoteVelocityScale;
    VoiceAssignModeDescriptor voiceAssignMode;
    MonoPriorityDescriptor monoPriority;
    MaxNumNotesDescriptor maxNumNotes;
    BasicParameterDescriptor numUnisonVoices;
    CentsParameterDescriptorTemplate<1> unisonDetune;
};

const VoiceAssignmentDescriptors& GetVoiceAssignmentDescriptors();

} // namespace Quorvane
