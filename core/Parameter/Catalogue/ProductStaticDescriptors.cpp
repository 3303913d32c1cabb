/*
 * Builds the product layer's program-wide objects in one constructor and gives the randomizer seed
 * a start value from a cycle count and the seed's own address.
 */
#include "Parameter/Catalogue/ProductStaticDescriptors.h"

#include "Engine/Context/CpuInfo.h"
#include "Parameter/Descriptors/GenericParameterStorageConverter.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

std::uint32_t ProductStaticDescriptors::MakeRandomizerSeed(std::uint64_t cycles, const void* seedAddress)
{
    // The cast keeps the low 32 bits: cycles 0x100000005 with address 0x1230 give 0x100000005 +
    // 0x123, cut to 0x128.
    return static_cast<std::uint32_t>(cycles + (reinterpret_cast<std::uintptr_t>(seedAddress) >> 4));
}

// A null reader selects CpuInfo's counter. Taking the address of randomizerSeed inside its own
// initializer is valid because its value is not read.
ProductStaticDescriptors::ProductStaticDescriptors(CycleCounterReader readCycleCounter)
    : randomizerSeed(MakeRandomizerSeed(readCycleCounter != nullptr ? readCycleCounter() : CpuInfo::ReadCycleCounter(),
                                        &randomizerSeed)),
      panelKnobMode("Panel Knob Mode"),
      setListSlot("Set List Slot", -1, 63, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                  ParameterDescriptor::NUMERIC_INT, &GenericParameterStorageConverter::GetInstance(), false),
      midiCCAssign("MidiCCAssignDescriptor", 1, 119, &IntegerNumberParameterTextConverter<false>::GetInstance(),
                   ParameterDescriptor::NUMERIC_INT, &GenericParameterStorageConverter::GetInstance(), false),
      volume("Volume", nullptr, false, 0.0f, 10.0f)
{
}

} // namespace Quorvane
