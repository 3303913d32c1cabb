/*
 * Resolves modulation source ids for a voice and starts the slots for a new voice in two passes.
 * An id below the voice model's range is either the patch voice count or a slot; one inside it
 * goes to the voice components, four ids to a source. The same source count gives the last id and
 * bounds the lookup, so the two agree.
 */
#include "SubRate/Components/Modulator/VoiceModulators.h"

#include <algorithm>

#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/VoiceModelSources.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"

namespace Quorvane {

VoiceModulators::VoiceModulators(ModulationContext* patchContext, int setting,
                                 const VoiceModelSources* voiceComponents, void* data)
    : DynamicModulatorOwner(patchContext, "Modulation Source Program Patch Voice",
                            "Modulation Target Program Patch Voice", ModulationSourceId::kFirstPatchVoiceModulator,
                            ModulationSourceId::kLastPatchVoiceModulator, "Voice"),
      mSetting(setting),
      mVoiceComponents(voiceComponents),
      mData(data)
{
    // Called for its effect alone: FindModulationSource later uses only Find for this source.
    PatchVoiceCount::GetInstance();
}

VoiceModulators::~VoiceModulators()
{
    DeleteModulators();
}

void VoiceModulators::DeleteModulators()
{
    VoiceModulatorList& list = GetModulators();
    // Makes a repeated call harmless, as when an owner has emptied the list before the destructor
    // runs.
    if (list.GetNumChildren() > 0)
        list.DeleteChildObject(0, list.GetNumChildren(), Object::DIRECT);
}

int VoiceModulators::GetVoiceModelSourceCount() const
{
    // Null components and a negative count both give 0, so the last id does not fall below the
    // slots' range.
    return mVoiceComponents ? std::max(0, mVoiceComponents->GetVoiceModelSourceCount()) : 0;
}

int VoiceModulators::GetLastSourceId() const
{
    return ModulationSourceId::kLastPatchVoiceModulator + 4 * GetVoiceModelSourceCount();
}

ModulationSource* VoiceModulators::FindModulationSource(int id) const
{
    if (id < ModulationSourceId::kFirstVoiceModelSource) {
        if (id == ModulationSourceId::kPatchVoiceCount)
            return PatchVoiceCount::Find();
        auto* slot = static_cast<DynamicModulator*>(FindListSource(id));
        if (slot == nullptr || slot->GetAudioType() == static_cast<int>(VoiceModulatorType::Off))
            return nullptr;
        return slot;
    }
    // Also covers null components: the last id is then 830, so no id from 831 on gets past this
    // line. For id 837 the index below is (837 - 831) / 4 = 1.
    if (id > GetLastSourceId())
        return nullptr;
    ModulationSource* source =
        mVoiceComponents->GetVoiceModelSource((id - ModulationSourceId::kFirstVoiceModelSource) / 4);
    // Components without a source give the Off source, which offers nothing.
    if (source == nullptr || source == ModulationSourceOff::Find() ||
        !source->HasOutput(ModulationSourceId::OutputIndexOf(id)))
        return nullptr;
    return source;
}

void VoiceModulators::StartVoiceModulators(Voice& voice)
{
    const ServerObject::ChildList* slots = GetModulators().GetChildList();
    if (slots == nullptr)
        return;
    const int count = std::min<int>(static_cast<int>(slots->size()), DynamicModulatorListBase::kMaxSlots);
    // One bit per started slot, so kMaxSlots must not exceed 32. If slots 0 and 2 start in the
    // first pass, the mask is 5 and the second pass skips both.
    std::uint32_t started = 0;
    for (int i = 0; i < count; ++i) {
        auto* slot = static_cast<DynamicVoiceModulator*>((*slots)[i]);
        if (slot->GetAudioType() != static_cast<int>(VoiceModulatorType::ModulationProcessor))
            continue;
        auto* processor = dynamic_cast<ModulationProcessor*>(slot->GetAudioModel());
        // Slots passed over here are not dropped; the second pass starts them.
        if (processor == nullptr || processor->UsesVoiceSource())
            continue;
        slot->StartVoice(voice);
        started |= 1u << i;
    }
    for (int i = 0; i < count; ++i) {
        if ((started & (1u << i)) == 0)
            static_cast<DynamicVoiceModulator*>((*slots)[i])->StartVoice(voice);
    }
}

} // namespace Quorvane
