#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"

#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"
#include "Storage/ObjectTreeEditCount.h"
#include "SubRate/Components/Modulator/DynamicVoiceModulator.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/MacroModulationSource.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceDataReads.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"
#include "SubRate/Modulation/ModulationSum.h"

namespace Quorvane {

namespace {

// The data as a vector when its layout is a voice vector's; else null.
const SoundingVoiceVector* VectorLayoutOf(const ModulationSourceData& data)
{
    return data.GetLayout() == ModulationSourceData::Layout::kVoiceVector ? &SourceDataReads::AsVector(data) : nullptr;
}

} // namespace

thread_local RhythmicStepGeneratorReadCache::Table RhythmicStepGeneratorReadCache::sTable;

inline void RhythmicStepGeneratorReadCache::StartGeneration()
{
    Table& table = sTable;
    table.used = 0;
    table.sourceValueCount = 0;
    if (++table.generation == 0) [[unlikely]]
        WrapGeneration(table);
}

void RhythmicStepGeneratorReadCache::WrapGeneration(Table& table)
{
    // Once in 2^32 passes the generation wraps: every entry is emptied.
    for (Entry& entry : table.entries)
        entry.generation = 0;
    table.generation = 1;
}

RhythmicStepGeneratorReadCache::RhythmicStepGeneratorReadCache(const ModulationSourceData& voices,
                                                               const ModulatorBaseSubRateParams& state)
    : mVoices(&voices), mState(&state), mPrevious(sTable.installed)
{
    Table& table = sTable;
    // With no cache installed the generation is already a fresh one: the
    // last cache to go started it, and nothing claims an entry while none is
    // installed. The thread's first cache starts the first.
    if (mPrevious != nullptr || table.generation == 0)
        StartGeneration();
    table.installed = this;
    table.voices = &voices;
    table.vector = VectorLayoutOf(voices);
}

RhythmicStepGeneratorReadCache::RhythmicStepGeneratorReadCache(ForRun)
    : mVoices(nullptr), mState(nullptr), mPrevious(sTable.installed)
{
    Table& table = sTable;
    if (mPrevious != nullptr || table.generation == 0)
        StartGeneration();
    table.installed = this;
    table.voices = nullptr;
    table.vector = nullptr;
}

RhythmicStepGeneratorReadCache::~RhythmicStepGeneratorReadCache()
{
    Table& table = sTable;
    table.installed = mPrevious;
    const ModulationSourceData* previous = mPrevious != nullptr ? mPrevious->mVoices : nullptr;
    table.voices = previous;
    table.vector = previous != nullptr ? VectorLayoutOf(*previous) : nullptr;
    // Nothing of this pass stays valid (nor of an outer pass, whose entries
    // this one replaced).
    StartGeneration();
}

void RhythmicStepGeneratorReadCache::Bind(const ModulationSourceData& voices, const ModulatorBaseSubRateParams& state)
{
    // The generation is a fresh one: the construction or Unbind started it,
    // and nothing claims an entry while no data is served.
    Table& table = sTable;
    mVoices = &voices;
    mState = &state;
    mRecords = nullptr;
    mRecordsKnown = false;
    table.voices = &voices;
    table.vector = VectorLayoutOf(voices);
}

void RhythmicStepGeneratorReadCache::Unbind()
{
    Table& table = sTable;
    mVoices = nullptr;
    mState = nullptr;
    table.voices = nullptr;
    table.vector = nullptr;
    StartGeneration();
}

inline const VoiceModulatorRecords* RhythmicStepGeneratorReadCache::Records()
{
    if (!mRecordsKnown) {
        const SoundingVoiceVector* vector = SourceDataReads::VoiceVectorOf(*mVoices);
        mRecords = vector != nullptr ? GetVoiceModulatorRecords(*vector) : nullptr;
        mRecordsKnown = true;
    }
    return mRecords;
}

inline bool RhythmicStepGeneratorReadCache::MayReadPassOutputs(const Memo& memo)
{
    if (memo.always)
        return true;
    if (memo.sourceCount == 0)
        return false;
    const VoiceModulatorRecords* records = Records();
    if (records == nullptr)
        return false;
    for (int i = 0; i < memo.sourceCount; ++i) {
        const int slot = memo.sources[i]->GetSlotIndex();
        if (slot >= 0 && slot < VoiceModulatorRecords::kSlotCount && records->records[slot].block == mState)
            return true;
    }
    return false;
}

[[gnu::always_inline]] inline RhythmicStepGeneratorReadCache::Entry* RhythmicStepGeneratorReadCache::Claim(
    Table& table, Entry& entry, const ModulatableIntParameterBase& parameter)
{
    if (table.used >= kMaxEntries)
        return nullptr;
    ++table.used;
    // The count is read before the modulations: an edit made while they are
    // walked advances it past the one kept, so a later pass derives again.
    const std::uint64_t editCount = ObjectTreeEditCount::Current();
    Memo& memo = MemoOf(table, entry);
    if (!entry.memoValid || entry.parameter != &parameter || memo.editCount != editCount) [[unlikely]] {
        Derive(parameter, memo);
        memo.editCount = editCount;
        entry.memoValid = true;
    }
    entry.generation = table.generation;
    entry.parameter = &parameter;
    entry.flags = table.installed->MayReadPassOutputs(memo) ? kReadEveryTime : 0;
    return &entry;
}

[[gnu::always_inline]] inline RhythmicStepGeneratorReadCache::Entry* RhythmicStepGeneratorReadCache::Find(
    Table& table, const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    if (voices == nullptr || voices != table.voices)
        return nullptr;
    const std::uint32_t generation = table.generation;
    std::uint32_t slot = SlotOf(parameter);
    for (int probe = 0; probe < kSlotCount; ++probe) {
        Entry& entry = table.entries[slot];
        if (entry.generation != generation)
            return Claim(table, entry, parameter);
        if (entry.parameter == &parameter)
            return &entry;
        slot = (slot + 1) & (kSlotCount - 1);
    }
    return nullptr;
}

namespace {

// The source's value as ModulationBase's contribution reads it for a
// source of a term's kind: false for a voice modulator slot that reads
// none.
template <class Data>
[[gnu::always_inline]] inline bool ReadTermSource(const ModulationSource* source, ModulationSource::Kind kind,
                                                  int outputIndex, const Data& data, Float4& value)
{
    if (kind == ModulationSource::Kind::kUnipolarController) {
        value = static_cast<const ChannelModulationSources::Controller<false>*>(source)->Read(data);
        return true;
    }
    if (kind == ModulationSource::Kind::kMacro) {
        value = static_cast<const MacroModulationSource*>(source)->ReadValue(data);
        return true;
    }
    return static_cast<const DynamicVoiceModulator*>(source)->ReadOutput(data, outputIndex, value);
}

} // namespace

// As ModulationBase's contribution with no intensity modulation source:
// zeros for an Off id or a source that reads none, else value × scaled
// intensity.
template <class Data>
[[gnu::always_inline]] inline Float4 RhythmicStepGeneratorReadCache::TermContribution(Table& table, Term& term,
                                                                                     const Data& voices)
{
    if (term.source == nullptr)
        return Float4();
    const Float4 intensity(term.scaledIntensity);
    const int count = table.sourceValueCount;
    const auto take = [&](const SourceValue& known) {
        return known.reads ? Float4(known.value) * intensity : Float4();
    };
    const auto matches = [&](const SourceValue& known) {
        return known.source == term.source && known.outputIndex == term.outputIndex;
    };
    if (term.readHint < count && matches(table.sourceValues[term.readHint]))
        return take(table.sourceValues[term.readHint]);
    for (int i = 0; i < count; ++i) {
        if (matches(table.sourceValues[i])) {
            term.readHint = static_cast<std::uint8_t>(i);
            return take(table.sourceValues[i]);
        }
    }
    Float4 value;
    const bool reads =
        ReadTermSource(term.source, static_cast<ModulationSource::Kind>(term.kind), term.outputIndex, voices, value);
    if (count < kMaxSourceValues) {
        SourceValue& kept = table.sourceValues[count];
        kept.value = value.GetNative();
        kept.source = term.source;
        kept.outputIndex = term.outputIndex;
        kept.reads = reads;
        table.sourceValueCount = count + 1;
        term.readHint = static_cast<std::uint8_t>(count);
    }
    return reads ? value * intensity : Float4();
}

// The terms added to zeros in order, as the modulation sum adds the
// children's contributions.
template <class Data>
[[gnu::always_inline]] inline Float4 RhythmicStepGeneratorReadCache::SumOfTerms(Table& table, Memo& memo,
                                                                               const Data& voices)
{
    Float4 sum(0.0f);
    const int count = memo.termCount;
    for (int i = 0; i < count; ++i)
        sum += TermContribution(table, memo.terms[i], voices);
    return sum;
}

[[gnu::always_inline]] inline Float4 RhythmicStepGeneratorReadCache::KnownSum(
    Table& table, const ModulatableIntParameterBase& parameter, const ModulationSourceData& voices, Memo& memo)
{
    // What GetModulationSum does for such a list: the installed sum, here
    // over the memo's terms where it has them (the same contributions, added
    // in the same order).
    const ServerObject::ChildList* children = parameter.GetChildList();
    if (children == nullptr || children->empty() || GetModulationSumFunction() != &ModulationSum::Sum) [[unlikely]]
        return parameter.GetModulationSum(&voices);
    if (memo.compact && memo.termCount == children->size()) {
        if (const SoundingVoiceVector* vector = table.vector)
            return SumOfTerms(table, memo, *vector);
        return SumOfTerms(table, memo, voices);
    }
    return ModulationSum::Sum(const_cast<ModulatableIntParameterBase&>(parameter), *children, voices);
}

// The table comes in as an argument: the compiler keeps its address in a
// register instead of deriving it from the thread pointer at every use.
[[gnu::noinline]] RhythmicStepGeneratorReadCache::Entry* RhythmicStepGeneratorReadCache::PassEntry(
    Table& table, const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
    std::uint8_t value)
{
    Entry* entry = Find(table, parameter, voices);
    if (entry == nullptr || (entry->flags & kReadEveryTime) != 0) [[unlikely]]
        return nullptr;
    if ((entry->flags & value) != 0)
        return entry;
    const Float4 sum =
        (entry->flags & kHasSum) != 0 ? Float4(entry->sum) : KnownSum(table, parameter, *voices, MemoOf(table, *entry));
    if (value == kHasSum) {
        entry->sum = sum.GetNative();
    } else {
        // GetRoundedModulatedValue of a parameter with modulations.
        entry->rounded = parameter.RoundModulatedSum(sum).GetNative();
    }
    entry->flags |= value;
    return entry;
}

Int4 RhythmicStepGeneratorReadCache::RoundedModulated(const ModulatableIntParameterBase& parameter,
                                                      const ModulationSourceData* voices)
{
    if (const Entry* entry = PassEntry(sTable, parameter, voices, kHasRounded))
        return Int4(entry->rounded);
    return parameter.GetRoundedModulatedValue(voices);
}

bool RhythmicStepGeneratorReadCache::RoundedForPass(const ModulatableIntParameterBase& parameter,
                                                    const ModulationSourceData* voices, Int4& value)
{
    const ServerObject::ChildList* children = parameter.GetChildList();
    if (children == nullptr || children->empty()) {
        value = Int4(parameter.GetIntValue());
        return true;
    }
    if (const Entry* entry = PassEntry(sTable, parameter, voices, kHasRounded)) {
        value = Int4(entry->rounded);
        return true;
    }
    value = parameter.GetRoundedModulatedValue(voices);
    return false;
}

Float4 RhythmicStepGeneratorReadCache::ModulatedSum(const ModulatableIntParameterBase& parameter,
                                                    const ModulationSourceData* voices)
{
    if (const Entry* entry = PassEntry(sTable, parameter, voices, kHasSum))
        return Float4(entry->sum);
    return parameter.GetModulationSum(voices);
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
    memo.compact = true;
    memo.termCount = 0;
    // A term for a plain Modulation whose intensity is not modulated and
    // whose source is Off or resolved to a kind the terms read.
    const auto addTerm = [&memo](const Modulation& modulation) {
        if (memo.termCount == kMaxTerms) {
            memo.compact = false;
            return;
        }
        auto& own = const_cast<Modulation&>(modulation);
        if (own.GetIntensityModSource().GetSourceId() != ModulationSourceId::kOff) {
            memo.compact = false;
            return;
        }
        ModulationSourceSelector& selector = own.GetSource();
        const int id = selector.GetSourceId();
        Term& term = memo.terms[memo.termCount++];
        term.readHint = 0;
        term.scaledIntensity = modulation.GetCachedScaledIntensity();
        term.source = nullptr;
        term.outputIndex = 0;
        term.kind = 0;
        if (id == ModulationSourceId::kOff)
            return;
        const ModulationSource* source = selector.GetCachedSource();
        if (source == nullptr) {
            memo.compact = false;
            return;
        }
        const ModulationSource::Kind kind = source->GetKind();
        if (kind != ModulationSource::Kind::kUnipolarController && kind != ModulationSource::Kind::kMacro &&
            kind != ModulationSource::Kind::kVoiceModulator) {
            memo.compact = false;
            return;
        }
        term.source = source;
        term.outputIndex = static_cast<std::int16_t>(ModulationSourceId::OutputIndexOf(id));
        term.kind = static_cast<std::uint8_t>(kind);
    };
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
    if (children == nullptr) {
        memo.compact = false;
        return;
    }
    for (Object* child : *children) {
        auto* modulation = static_cast<ParameterModulation*>(child);
        const ParameterModulation::ContributionTag tag = modulation->GetContributionTag();
        if (tag == ModulationSum::kModulationTag) {
            auto* own = static_cast<Modulation*>(modulation);
            note(own->GetSource());
            note(own->GetIntensityModSource());
            if (memo.compact)
                addTerm(*own);
        } else if (tag == ModulationSum::kBuiltInTag) {
            memo.compact = false;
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
        if (memo.always) {
            memo.compact = false;
            return;
        }
    }
}

} // namespace Quorvane
