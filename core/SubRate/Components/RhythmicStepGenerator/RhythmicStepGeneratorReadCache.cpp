#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"

#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"
#include "Storage/ObjectTreeEditCount.h"
#include "SubRate/Components/Modulator/DynamicVoiceModulator.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceDataReads.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"
#include "SubRate/Modulation/ModulationSum.h"

namespace Quorvane {

thread_local RhythmicStepGeneratorReadCache::Table RhythmicStepGeneratorReadCache::sTable;
thread_local RhythmicStepGeneratorReadCache* RhythmicStepGeneratorReadCache::sInstalled = nullptr;

RhythmicStepGeneratorReadCache::RhythmicStepGeneratorReadCache(const ModulationSourceData& voices,
                                                               const ModulatorBaseSubRateParams& state)
    : mVoices(voices), mState(state), mPrevious(sInstalled)
{
    StartGeneration();
    sInstalled = this;
    sTable.voices = &voices;
}

RhythmicStepGeneratorReadCache::~RhythmicStepGeneratorReadCache()
{
    sInstalled = mPrevious;
    sTable.voices = mPrevious != nullptr ? &mPrevious->mVoices : nullptr;
    // Nothing of this pass stays valid (nor of an outer pass, whose entries
    // this one replaced).
    StartGeneration();
}

void RhythmicStepGeneratorReadCache::StartGeneration()
{
    Table& table = sTable;
    table.used = 0;
    if (++table.generation != 0)
        return;
    // Once in 2^32 passes the generation wraps: every entry is emptied.
    for (Entry& entry : table.entries)
        entry.generation = 0;
    table.generation = 1;
}

inline int RhythmicStepGeneratorReadCache::OwnSlot()
{
    if (mOwnSlot == kOwnSlotUnknown)
        mOwnSlot = FindOwnSlot();
    return mOwnSlot;
}

inline bool RhythmicStepGeneratorReadCache::MayReadPassOutputs(const Memo& memo)
{
    if (memo.always)
        return true;
    if (memo.sourceCount == 0)
        return false;
    const int own = OwnSlot();
    if (own < 0)
        return false;
    for (int i = 0; i < memo.sourceCount; ++i) {
        if (memo.sources[i]->GetSlotIndex() == own)
            return true;
    }
    return false;
}

int RhythmicStepGeneratorReadCache::FindOwnSlot() const
{
    const SoundingVoiceVector* vector = SourceDataReads::VoiceVectorOf(mVoices);
    const VoiceModulatorRecords* records = vector != nullptr ? GetVoiceModulatorRecords(*vector) : nullptr;
    if (records == nullptr)
        return -1;
    for (int slot = 0; slot < VoiceModulatorRecords::kSlotCount; ++slot) {
        if (records->records[slot].block == &mState)
            return slot;
    }
    return -1;
}

inline RhythmicStepGeneratorReadCache::Entry* RhythmicStepGeneratorReadCache::Find(
    const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    RhythmicStepGeneratorReadCache* cache = sInstalled;
    if (cache == nullptr || voices != &cache->mVoices)
        return nullptr;
    Table& table = sTable;
    std::uint32_t slot = SlotOf(parameter);
    for (int probe = 0; probe < kSlotCount; ++probe) {
        Entry& entry = table.entries[slot];
        if (entry.generation != table.generation) {
            if (table.used >= kMaxEntries)
                return nullptr;
            ++table.used;
            // The count is read before the modulations: an edit made while
            // they are walked advances it past the one kept, so a later pass
            // derives again.
            const std::uint64_t editCount = ObjectTreeEditCount::Current();
            if (!entry.memoValid || entry.parameter != &parameter || entry.memo.editCount != editCount) {
                Derive(parameter, entry.memo);
                entry.memo.editCount = editCount;
                entry.memoValid = true;
            }
            entry.generation = table.generation;
            entry.parameter = &parameter;
            entry.flags = cache->MayReadPassOutputs(entry.memo) ? kReadEveryTime : 0;
            return &entry;
        }
        if (entry.parameter == &parameter)
            return &entry;
        slot = (slot + 1) & (kSlotCount - 1);
    }
    return nullptr;
}

Float4 RhythmicStepGeneratorReadCache::KnownSum(const ModulatableIntParameterBase& parameter,
                                                const ModulationSourceData* voices)
{
    // What GetModulationSum does for such a list: the installed sum.
    const ServerObject::ChildList* children = parameter.GetChildList();
    if (voices == nullptr || children == nullptr || children->empty() ||
        GetModulationSumFunction() != &ModulationSum::Sum)
        return parameter.GetModulationSum(voices);
    return ModulationSum::Sum(const_cast<ModulatableIntParameterBase&>(parameter), *children, *voices);
}

Int4 RhythmicStepGeneratorReadCache::RoundedModulated(const ModulatableIntParameterBase& parameter,
                                                      const ModulationSourceData* voices)
{
    Entry* entry = Find(parameter, voices);
    if (entry == nullptr || (entry->flags & kReadEveryTime) != 0)
        return parameter.GetRoundedModulatedValue(voices);
    if ((entry->flags & kHasRounded) == 0) {
        // GetRoundedModulatedValue of a parameter with modulations.
        entry->rounded = parameter.RoundModulatedSum(KnownSum(parameter, voices)).GetNative();
        entry->flags |= kHasRounded;
    }
    return Int4(entry->rounded);
}

Float4 RhythmicStepGeneratorReadCache::ModulatedSum(const ModulatableIntParameterBase& parameter,
                                                    const ModulationSourceData* voices)
{
    Entry* entry = Find(parameter, voices);
    if (entry == nullptr || (entry->flags & kReadEveryTime) != 0)
        return parameter.GetModulationSum(voices);
    if ((entry->flags & kHasSum) == 0) {
        entry->sum = KnownSum(parameter, voices).GetNative();
        entry->flags |= kHasSum;
    }
    return Float4(entry->sum);
}

int RhythmicStepGeneratorReadCache::ModulatedTime(
    const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor,
    const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices, int lane)
{
    // GetModulatedTime with the lane's sum: the plain time without
    // modulation, else the time modulated by the sum (unscaled).
    const float sum = Sum(parameter, voices).GetLane(lane & 3);
    if (sum == 0.0f)
        return parameter.GetIntValue();
    return descriptor.GetScaledModulatedTime(parameter, false, sum, 0.0f);
}

void RhythmicStepGeneratorReadCache::Derive(const ModulatableIntParameterBase& parameter, Memo& memo)
{
    memo.always = false;
    memo.sourceCount = 0;
    // A source the pass may move: one not resolved yet, one of unknown kind,
    // or a voice modulator slot (the pass's own one for the vector, told at
    // use).
    const auto note = [&memo](ModulationSourceSelector& selector) {
        if (selector.GetSourceId() == ModulationSourceId::kOff)
            return;
        const ModulationSource* source = selector.GetCachedSource();
        if (source == nullptr) {
            memo.always = true;
            return;
        }
        const ModulationSource::Kind kind = source->GetKind();
        if (kind == ModulationSource::Kind::kVirtual) {
            memo.always = true;
            return;
        }
        if (kind != ModulationSource::Kind::kVoiceModulator)
            return;
        if (memo.sourceCount == kMaxMemoSources) {
            memo.always = true;
            return;
        }
        memo.sources[memo.sourceCount++] = static_cast<const DynamicVoiceModulator*>(source);
    };
    const ServerObject::ChildList* children = parameter.GetChildList();
    if (children == nullptr)
        return;
    for (Object* child : *children) {
        auto* modulation = static_cast<ParameterModulation*>(child);
        const ParameterModulation::ContributionTag tag = modulation->GetContributionTag();
        if (tag == ModulationSum::kModulationTag) {
            auto* own = static_cast<Modulation*>(modulation);
            note(own->GetSource());
            note(own->GetIntensityModSource());
        } else if (tag == ModulationSum::kBuiltInTag) {
            auto* builtIn = static_cast<BuiltInModulation*>(modulation);
            note(builtIn->GetSource());
            if (const ServerObject::ChildList* intensities = builtIn->GetIntensityModulations().GetChildList()) {
                for (Object* intensity : *intensities)
                    note(static_cast<BuiltInModulation::SimpleIntensityModulation*>(intensity)->GetSource());
            }
        } else {
            // A modulation the sum calls virtually: what it reads is unknown.
            memo.always = true;
        }
        if (memo.always)
            return;
    }
}

} // namespace Quorvane
