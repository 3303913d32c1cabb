#pragma once

#include "SubRate/Components/Filter/FourPoleResonantFilter.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilter.h"

namespace Quorvane {

// The eight resonant models of the filter slot, by slot type.
using LowPass2PoleFilter = TwoPoleResonantFilter<MmfType::LowPass, 5100>;       // 3 "LPF 2-pole"
using HighPass2PoleFilter = TwoPoleResonantFilter<MmfType::HighPass, 4000>;     // 8 "HPF 2-pole"
using BandPass2PoleFilter = TwoPoleResonantFilter<MmfType::BandPass, 4100>;     // 11 "BPF 2-pole"
using BandReject2PoleFilter = TwoPoleResonantFilter<MmfType::BandReject, 4900>; // 13 "Band Reject 2-pole"
using LowPass4PoleFilter = FourPoleResonantFilter<MmfType::LowPass, 7300>;      // 4 "LPF 4-pole"
using HighPass4PoleFilter = FourPoleResonantFilter<MmfType::HighPass, 8300>;    // 9 "HPF 4-pole"
using BandPass4PoleFilter = FourPoleResonantFilter<MmfType::BandPass, 8200>;    // 12 "BPF 4-pole"
using BandReject4PoleFilter = FourPoleResonantFilter<MmfType::BandReject, 7400>; // 14 "Band Reject 4-pole"

} // namespace Quorvane
