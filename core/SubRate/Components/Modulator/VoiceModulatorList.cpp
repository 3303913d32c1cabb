/*
 * Hands block processing, release and preparation of voices on to the slots, one after the other
 * in list order, and does nothing while there is no child list.
 */
#include "SubRate/Components/Modulator/VoiceModulatorList.h"

namespace Quorvane {

void VoiceModulatorList::ProcessVoiceVectors(const VoiceVectorList& vectors)
{
    if (const ChildList* slots = GetChildList()) {
        // The cast is unchecked and relies on the list holding DynamicVoiceModulator slots.
        for (Object* slot : *slots)
            static_cast<DynamicVoiceModulator*>(slot)->ProcessVoiceVectors(vectors);
    }
}

void VoiceModulatorList::ReleaseVoice(Voice& voice)
{
    if (const ChildList* slots = GetChildList()) {
        for (Object* slot : *slots)
            static_cast<DynamicVoiceModulator*>(slot)->ReleaseVoice(voice);
    }
}

void VoiceModulatorList::PrepareVoice(Voice& voice)
{
    if (const ChildList* slots = GetChildList()) {
        for (Object* slot : *slots)
            static_cast<DynamicVoiceModulator*>(slot)->PrepareVoice(voice);
    }
}

} // namespace Quorvane
