#pragma once

#include <cstddef>
#include <new>

#include "Engine/Context/Float4.h"
#include "Storage/ServerObject.h"

namespace ZarnProtocolMessage {
class ModulationProcess;
}

namespace Quorvane {

class ModulationSourceData;

// The kinds a process slot of the modulation processor can hold.
enum class ModulationProcessType : int {
    Off = 0,
    Gate = 1,
    Offset = 2,
    Scale = 3,
    Shape = 4,
    Smooth = 5,
    Sum = 6,
    Quantize = 7,
};
inline constexpr int kModulationProcessTypeCount = 8;

// A process's per-lane state, built in the 48 bytes of storage that the
// processor's params keep per slot position. The plain block has no state.
// Blocks hold no resources; reusing the storage ends their life.
struct alignas(16) ModulationProcessBaseSubRateParams {
    static constexpr std::size_t kStorageSize = 48;

    // Copies lane `sourceLane` of `source` (a block of the same process)
    // into lane `lane`.
    virtual void CopyLane(int lane, const ModulationProcessBaseSubRateParams& source, int sourceLane) {}

protected:
    ~ModulationProcessBaseSubRateParams() = default;
};

struct PlainModulationProcessSubRateParams final : ModulationProcessBaseSubRateParams {
};

template <class P>
P* ConstructProcessParams(void* memory)
{
    static_assert(sizeof(P) <= ModulationProcessBaseSubRateParams::kStorageSize, "process state too large");
    static_assert(alignof(P) <= 16, "process state over-aligned");
    return ::new (memory) P();
}

// One process of the modulation processor's chain: maps its input (the
// previous stage's four lanes) to an output once per step.
//
// Threads: parameters are edited on the control side; CreateSubRateParams,
// StartLanes and Process run on the audio side (no allocation, lock or
// system call). Processes read plain parameter values, the same for all
// four lanes.
class ModulationProcessBase : public ServerObject {
public:
    using ServerObject::ServerObject;

    // The kind of process this is (the slot's type it was made for).
    virtual ModulationProcessType GetKind() const = 0;

    // The process contract, in its fixed order.
    virtual ModulationProcessBaseSubRateParams* CreateSubRateParams(void* memory)
    {
        return ConstructProcessParams<PlainModulationProcessSubRateParams>(memory);
    }
    // Note-on work for the lanes of `laneMask`.
    virtual void StartLanes(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input,
                            Float4 laneMask)
    {
    }
    virtual Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input)
    {
        return input;
    }
    // Whether the process reads a per-voice source.
    virtual bool UsesVoiceSource() const { return false; }
    // The slot's message: the process sets its own member of the kind choice
    // and fills it.
    virtual void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) = 0;
    // Reads its own member of the slot's message, or that member's default
    // when the choice holds another kind.
    virtual void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) = 0;
};

// Whether source id `id` reads per-voice data (Poly Legato, voice
// modulators and voice-model sources).
inline constexpr bool IsVoiceSourceId(int id)
{
    return id == 309 || (id >= 703 && id <= 958);
}

} // namespace Quorvane
