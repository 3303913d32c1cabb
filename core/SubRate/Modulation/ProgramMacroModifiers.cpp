/*
 * Holds a program's fixed macros and, for each, the modulated value of the current and the
 * previous block. The constructor asks the product once which groups are on; the resulting flags
 * then gate children, storing, recalling, evaluation and source lookup alike. UpdateValues
 * evaluates the enabled macros and passes each result to StoreBlockValue, whose entries GetValue
 * and GetPreviousValue read. The name table, the field table and the member arrays are all indexed
 * by the Modifier enum, so a change to its order must be made in the tables too.
 */
#include "SubRate/Modulation/ProgramMacroModifiers.h"

#include <algorithm>

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ProgramMacroModifierSwitches.h"

namespace Quorvane {

namespace {

using Message = ZarnProtocolMessage::ProgramMacroModifiers;
using Wrapper = ZarnProtocolMessage::FloatParameter;

constexpr const char* kModifierNames[ProgramMacroModifiers::kModifierCount] = {
    "Attack", "Decay", "Sustain", "Release", "Filter Cutoff", "Filter Resonance", "Filter EG Intensity",
    "Pitch LFO Intensity", "Pitch LFO Frequency",
};

// The stored field of each modifier.
struct Field {
    // The two accessors differ for an absent field: the mutable one creates it in the message,
    // while the reading one returns the default instance and leaves the message unchanged.
    Wrapper* (*write)(Message&);
    const Wrapper& (*read)(const Message&);
};
// Rows follow the Modifier enum; a swapped pair would still compile but would store one macro's
// value in another's field.
const Field kFields[ProgramMacroModifiers::kModifierCount] = {
    {[](Message& m) { return m.mutable_eg_attack_time_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.eg_attack_time_signed_percent(); }},
    {[](Message& m) { return m.mutable_eg_decay_time_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.eg_decay_time_signed_percent(); }},
    {[](Message& m) { return m.mutable_eg_sustain_level_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.eg_sustain_level_signed_percent(); }},
    {[](Message& m) { return m.mutable_eg_release_time_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.eg_release_time_signed_percent(); }},
    {[](Message& m) { return m.mutable_filter_frequency_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.filter_frequency_signed_percent(); }},
    {[](Message& m) { return m.mutable_filter_resonance_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.filter_resonance_signed_percent(); }},
    {[](Message& m) { return m.mutable_filter_eg_intensity_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.filter_eg_intensity_signed_percent(); }},
    {[](Message& m) { return m.mutable_pitch_lfo_intensity_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.pitch_lfo_intensity_signed_percent(); }},
    {[](Message& m) { return m.mutable_pitch_lfo_frequency_signed_percent(); },
     [](const Message& m) -> const Wrapper& { return m.pitch_lfo_frequency_signed_percent(); }},
};

// Keeps the block value accessors inside mEntries: readers answer 0 and writers do nothing when
// this fails.
bool InRange(int modifier, int copy)
{
    return modifier >= 0 && modifier < ProgramMacroModifiers::kModifierCount && copy >= 0 &&
           copy < ProgramMacroModifiers::kCopyCount;
}

// Relies on the groups being contiguous in the enum: 0 to 3 envelope, 4 to 6 filter, 7 and 8 pitch
// LFO. Modifier 5 fails the first comparison and passes the second, so the filter answer decides.
// The modifier is expected to be in range; it is not checked here.
bool GroupEnabled(const ProgramMacroModifierSwitches* product, int modifier)
{
    if (product == nullptr)
        return false;
    if (modifier <= ProgramMacroModifiers::RELEASE)
        return product->HasAmpEGMacroModifiers();
    if (modifier <= ProgramMacroModifiers::FILTER_EG_INTENSITY)
        return product->HasFilterMacroModifiers();
    return product->HasPitchLfoMacroModifiers();
}

} // namespace

ProgramMacroModifiers::ProgramMacroModifiers(ModulationContext* context, const ProgramMacroModifierSwitches* product)
    : TypedStorableObjectBase("Macro Modifiers"), mProduct(product), mAssignable("Assignable", context)
{
    auto* descriptor = const_cast<PercentTenthsParameterDescriptor*>(&GetPercentDescriptors().percentTenthsSigned);
    for (int modifier = 0; modifier < kModifierCount; ++modifier) {
        MacroParameterModulationSource& macro = mFixed[static_cast<std::size_t>(modifier)];
        mEnabled[static_cast<std::size_t>(modifier)] = GroupEnabled(product, modifier);
        // A disabled macro still gets its name, descriptor and zero value, so GetFixedMacro can
        // hand it out, but it does not join the children.
        if (mEnabled[static_cast<std::size_t>(modifier)])
            AddParameter(&macro, kModifierNames[modifier], descriptor, ParameterValue(std::int32_t{0}));
        else
            macro.Initialize(kModifierNames[modifier], descriptor, ParameterValue(std::int32_t{0}), 1);
    }
    AddChildObject(&mAssignable);
}

ProgramMacroModifiers::~ProgramMacroModifiers() = default;

const char* ProgramMacroModifiers::GetModifierName(int modifier)
{
    return modifier >= 0 && modifier < kModifierCount ? kModifierNames[modifier] : "";
}

bool ProgramMacroModifiers::IsModifierEnabled(int modifier) const
{
    return modifier >= 0 && modifier < kModifierCount && mEnabled[static_cast<std::size_t>(modifier)];
}

MacroParameterModulationSource& ProgramMacroModifiers::GetFixedMacro(int modifier)
{
    // An index out of range is clamped rather than refused, as a reference must be returned: -1
    // gives "Attack" and 12 gives "Pitch LFO Frequency".
    return mFixed[static_cast<std::size_t>(std::clamp(modifier, 0, kModifierCount - 1))];
}

ModulationSource* ProgramMacroModifiers::FindMacroSource(int id) const
{
    namespace Id = ModulationSourceId;
    if (mProduct == nullptr)
        return nullptr;
    if (id >= Id::kFirstProgramMacroModifier && id <= Id::kLastProgramMacroModifier) {
        const int modifier = id - Id::kFirstProgramMacroModifier;
        return IsModifierEnabled(modifier)
                   ? const_cast<MacroParameterModulationSource*>(&mFixed[static_cast<std::size_t>(modifier)])
                   : nullptr;
    }
    // With a fixed count of 4, ids up to 276 + 4 = 280 are refused and 281 is the first accepted,
    // giving index 281 - 277 = 4. That is the same index from which UpdateValues has the
    // assignable macros evaluated, so no source is offered for a macro that the block pass skips.
    if (id < Id::kFirstProgramMacro || id > Id::kLastProgramMacro ||
        id <= Id::kLastProgramMacroModifier + mProduct->GetFixedMacroModifierCount())
        return nullptr;
    const ServerObject::ChildList* macros = mAssignable.GetChildList();
    const std::size_t index = static_cast<std::size_t>(id - Id::kFirstProgramMacro);
    if (macros == nullptr || index >= macros->size())
        return nullptr;
    return dynamic_cast<AssignableMacroParameterModulation*>((*macros)[index]);
}

void ProgramMacroModifiers::UpdateValues(const ModulationSourceData& data)
{
    const int copy = data.GetPerChannelFlag() ? 1 : 0;
    for (int modifier = 0; modifier < kModifierCount; ++modifier) {
        // Only lane 0 is kept, as a block value is a single number that ModifierSource later
        // spreads over its lanes.
        if (mEnabled[static_cast<std::size_t>(modifier)])
            StoreBlockValue(modifier, copy, mFixed[static_cast<std::size_t>(modifier)].UpdateValue(data).GetLane(0));
    }
    // Without a product the start index is 0, so no assignable macro is skipped, although
    // FindMacroSource then offers none of them.
    mAssignable.UpdateMacroValues(data, mProduct != nullptr ? mProduct->GetFixedMacroModifierCount() : 0);
}

void ProgramMacroModifiers::Store(Message& message) const
{
    // StoreValue changes nothing; it is not declared const.
    auto& self = const_cast<ProgramMacroModifiers&>(*this);
    // Clearing first keeps fields of disabled modifiers, left from an earlier use of the message,
    // out of the stored result.
    message.Clear();
    for (int modifier = 0; modifier < kModifierCount; ++modifier) {
        if (mEnabled[static_cast<std::size_t>(modifier)])
            self.mFixed[static_cast<std::size_t>(modifier)].StoreValue(*kFields[modifier].write(message));
    }
    mAssignable.Store(*message.mutable_assignable());
}

void ProgramMacroModifiers::Recall(const Message& message)
{
    for (int modifier = 0; modifier < kModifierCount; ++modifier) {
        // A disabled macro keeps its value even if the message carries a field for it. The block
        // values are not touched here either; they follow at the next UpdateValues.
        if (mEnabled[static_cast<std::size_t>(modifier)])
            mFixed[static_cast<std::size_t>(modifier)].RecallValue(kFields[modifier].read(message));
    }
    mAssignable.Recall(message.assignable());
}

float ProgramMacroModifiers::GetValue(int modifier, int copy) const
{
    return InRange(modifier, copy) ? mEntries[modifier][copy].current.load(std::memory_order_relaxed) : 0.0f;
}

float ProgramMacroModifiers::GetPreviousValue(int modifier, int copy) const
{
    return InRange(modifier, copy) ? mEntries[modifier][copy].previous.load(std::memory_order_relaxed) : 0.0f;
}

void ProgramMacroModifiers::StoreBlockValue(int modifier, int copy, float value)
{
    if (!InRange(modifier, copy))
        return;
    Entry& entry = mEntries[modifier][copy];
    entry.previous.store(entry.current.load(std::memory_order_relaxed), std::memory_order_relaxed);
    entry.current.store(std::clamp(value, -1.0f, 1.0f), std::memory_order_relaxed);
}

// Writing both values leaves no difference between the blocks, so a reader that compares or ramps
// between them sees no step.
void ProgramMacroModifiers::SetValue(int modifier, int copy, float value)
{
    if (!InRange(modifier, copy))
        return;
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    mEntries[modifier][copy].previous.store(clamped, std::memory_order_relaxed);
    mEntries[modifier][copy].current.store(clamped, std::memory_order_relaxed);
}

} // namespace Quorvane
