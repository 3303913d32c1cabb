#pragma once

#include <cstdint>

#include "Parameter/Catalogue/EffectEditKnobTable.h"
#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/ParameterDescriptorPanelKnobMode.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The product layer's program-wide objects, built in this order just before
// the effects' descriptors: the effect edit-knob table, the randomizer's
// seed and the four descriptors of the root object, the MIDI control-change
// assignments and the main output. The ordered builder of the effect
// descriptors holds the one instance; destruction runs in reverse.
struct ProductStaticDescriptors {
    // The processor's cycle counter; tests give one of their own.
    using CycleCounterReader = std::uint64_t (*)();

    explicit ProductStaticDescriptors(CycleCounterReader readCycleCounter = nullptr);
    ProductStaticDescriptors(const ProductStaticDescriptors&) = delete;
    ProductStaticDescriptors& operator=(const ProductStaticDescriptors&) = delete;

    // The start value of a randomizer seed kept at `seedAddress`: the cycle
    // count plus that address shifted right by 4 bits, taken modulo 2^32, so
    // that two runs start from different states.
    static std::uint32_t MakeRandomizerSeed(std::uint64_t cycles, const void* seedAddress);

    EffectEditKnobTable editKnobTable;
    // The product randomizer reads and advances it.
    std::uint32_t randomizerSeed;
    // "Scale" 0, "Jump" 1.
    ParameterDescriptorPanelKnobMode panelKnobMode;
    // -1..63, "+" before positive values, stored as it is.
    IntegerParameterDescriptor setListSlot;
    // A control-change number 1..119, stored as it is.
    IntegerParameterDescriptor midiCCAssign;
    // 0..1000 (0.00 to 10.00), stored as a float value / 100.
    ScaledValueParameterDescriptor<100> volume;
};

} // namespace Quorvane
