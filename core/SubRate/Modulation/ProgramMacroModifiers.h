#pragma once

#include <array>
#include <atomic>

#include "Bank/ProgramMacroModifiers.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Modulation/AssignableMacroParameterModulationList.h"
#include "SubRate/Modulation/MacroParameterModulationSource.h"
#include "SubRate/Modulation/ProgramAssignableMacroParameterModulation.h"

namespace Quorvane {

class ModulationContext;
class ModulationSource;
class ModulationSourceData;
class ProgramMacroModifierSwitches;

// A program's "Macro Modifiers": nine fixed macros in three groups (the
// envelope's "Attack", "Decay", "Sustain", "Release"; the filter's "Filter
// Cutoff", "Filter Resonance", "Filter EG Intensity"; the pitch LFO's "Pitch
// LFO Intensity", "Pitch LFO Frequency"; each "PercentTenths Signed", 0) and
// "Assignable", the list of up to 32 assignable macros. The nine always
// exist as members, but a group is a child, stored, recalled, evaluated and
// offered as modulation sources only when the product offers it
// (ProgramMacroModifierSwitches; without a product, none). On this
// instrument the node shows only "Assignable". Stored as the message
// ProgramMacroModifiers (storage version 0).
//
// Block values. Per modifier the sub-rate pass keeps its current clamped
// modulated value (-1 .. +1) and the previous block's value, each twice
// (copy 0 for the voices of the channel, copy 1 read where the per-channel
// flag is set, or the alternate selection of the filter). UpdateValues
// stores them once per block for the enabled groups (StoreBlockValue, into
// the copy the data's per-channel flag chooses); voices, modulators and the
// modifier sources read them. Values are relaxed atomics: one writer, any
// number of readers on the audio threads.
//
// Threads: the tree side is control side under the object-tree lock;
// UpdateValues, FindMacroSource and the block values are lock-free for the
// audio side.
struct ProgramMacroModifiers
    : public TypedStorableObjectBase<ZarnProtocolMessage::ProgramMacroModifiers, ServerObject> {
public:
    using AssignableList = AssignableMacroParameterModulationList<ProgramAssignableMacroParameterModulation, 32>;

    // The modifiers in the order of their source ids (268 + modifier).
    enum Modifier : int {
        ATTACK = 0,
        DECAY = 1,
        SUSTAIN = 2,
        RELEASE = 3,
        FILTER_CUTOFF = 4,
        FILTER_RESONANCE = 5,
        FILTER_EG_INTENSITY = 6,
        PITCH_LFO_AMOUNT = 7,
        PITCH_LFO_FREQUENCY = 8,
    };
    static constexpr int kModifierCount = 9;
    static constexpr int kCopyCount = 2;

    // `context`: the program's modulation context, whose source lists the
    // assignable macros refresh (may be null). `product`: the product's
    // answers, kept for the source lookups (null: no group and no source).
    explicit ProgramMacroModifiers(ModulationContext* context = nullptr,
                                   const ProgramMacroModifierSwitches* product = nullptr);
    ~ProgramMacroModifiers() override;

    // The modifier's names, "Attack" .. "Pitch LFO Frequency"; "" outside.
    static const char* GetModifierName(int modifier);

    // Whether the product offers the group of `modifier`.
    bool IsModifierEnabled(int modifier) const;
    // The fixed macro of `modifier` (0 .. 8), a child only when enabled.
    MacroParameterModulationSource& GetFixedMacro(int modifier);
    AssignableList& GetAssignable() { return mAssignable; }

    // The source of macro id `id`: 268 .. 276 the fixed macro when its
    // group is enabled; 277 .. 308 the assignable macro id - 277 when the id
    // lies above 276 plus the product's fixed count and the macro exists.
    // Null for anything else, and always without a product. Audio side too.
    ModulationSource* FindMacroSource(int id) const;

    // Sub-rate pass, once per block: every enabled fixed macro takes its
    // value for the data (and stores it as its block value); then, unless
    // the assignable list is paused, every assignable macro from the
    // product's fixed count on.
    void UpdateValues(const ModulationSourceData& data);

    // Each enabled group into its fields, then one `assignable` entry per
    // macro.
    void Store(Message& message) const override;
    // Each enabled group from its fields (an absent field gives the default
    // wrapper), then the assignable macros (at most 32). Not undoable.
    void Recall(const Message& message) override;

    // Current value of one copy (modifiers or copies out of range: 0).
    float GetValue(int modifier, int copy) const;
    using ServerObject::GetValue;
    float GetPreviousValue(int modifier, int copy) const;
    // Moves the current value of the copy into the previous one and stores
    // `value` clamped to -1 .. +1.
    void StoreBlockValue(int modifier, int copy, float value);
    // Sets current and previous value at once (a reset or a recall).
    void SetValue(int modifier, int copy, float value);
    using ServerObject::SetValue;

private:
    struct Entry {
        std::atomic<float> current{0.0f};
        std::atomic<float> previous{0.0f};
    };

    const ProgramMacroModifierSwitches* const mProduct;
    std::array<bool, kModifierCount> mEnabled{};
    std::array<MacroParameterModulationSource, kModifierCount> mFixed;
    AssignableList mAssignable;
    std::array<std::array<Entry, kCopyCount>, kModifierCount> mEntries{};
};

} // namespace Quorvane
