#pragma once

#include <cstdint>

#include "Engine/Voice/VoiceScale.h"

namespace Quorvane {

class Context;
class GlobalScaleSlot;
class ModulatableIntParameterBase;
class Program;
class ScaleAndKeyList;

// The scale a sounding instrument track's voices are tuned by: the system
// preferences' scale while their "Use Global Scale" is on; else the
// performance's "Scale List" entry at its "Scale" while its "Use Performance
// Scale" is on; else the entry of the program's "Scale List" at the
// program's "Scale". The holder that applies gives its offset even when its
// entry names no scale (then 0): it is not passed over for the next one.
//
// Choose, once per block, takes which holder applies. The lookups read that
// holder's selection, entry, scale and table at each call, through the
// lock-free reads those objects offer (the audio side's child list, the
// entries' and scales' atomic pointers, the global settings' published
// set), so a scale edit, a change of an entry or of a selection and a recall
// are heard from the next lookup on, without a lock or an allocation here. A
// selection that carries modulations is read for the voice's lane.
//
// Threads: built on the control side; Choose on the sub-rate pass; the
// lookups on the sub-rate pass and the synthesis threads.
class TrackVoiceScale : public VoiceScale {
public:
    // The program's list and "Scale"; the context's global scale slot (none
    // when the context has no slot).
    TrackVoiceScale(Context& context, Program& program);

    // The performance's list and selection while its "Use Performance
    // Scale" is on, else nulls. True when a holder applies that may give an
    // offset: the global scale while on, the performance's while on, the
    // program's while its list has an entry.
    bool Choose(const ScaleAndKeyList* performanceList, const ModulatableIntParameterBase* performanceSelection);

    std::int32_t GetPitchOffset(const SoundingVoiceVector& vector, int lane, int key) const override;

    enum class Holder { NONE, GLOBAL, PERFORMANCE, PROGRAM };
    // What the last Choose took.
    Holder GetHolder() const { return mHolder; }

private:
    GlobalScaleSlot* const mGlobal;
    const ScaleAndKeyList& mProgramList;
    const ModulatableIntParameterBase& mProgramSelection;
    Holder mHolder = Holder::NONE;
    const ScaleAndKeyList* mList = nullptr;
    const ModulatableIntParameterBase* mSelection = nullptr;
};

} // namespace Quorvane
