/*
 * Fills the chord note and voice assignment descriptors, and hands out one shared set built on the
 * first call.
 */
#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"

namespace Quorvane {

namespace {

constexpr const char* kVoiceAssignModeTexts[] = {"Poly", "Mono"};
// Position matches the stored number here: "Low" 0, "High" 1, "Last" 2.
constexpr const char* kMonoPriorityTexts[] = {"Low", "High", "Last"};

} // namespace

// maxNumNotes is absent from the list because its default constructor sets it up; it is still
// built in declaration order, between monoPriority and numUnisonVoices.
VoiceAssignmentDescriptors::VoiceAssignmentDescriptors()
    : relativeNoteOffset("RelativeNoteOffset", -36, 36, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false),
      relativeNoteVelocityScale("RelativeNoteVelocityScale", nullptr, false, 1, 200),
      voiceAssignMode("Voice Assign Mode", kVoiceAssignModeTexts, {0, 1}),
      monoPriority("Mono Priority", kMonoPriorityTexts, {0, 1, 2}),
      numUnisonVoices("Num Unison Voices", 1, 16, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true),
      unisonDetune("Unison Detune", nullptr, true, 0, 200)
{
}

const VoiceAssignmentDescriptors& GetVoiceAssignmentDescriptors()
{
    static const VoiceAssignmentDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
