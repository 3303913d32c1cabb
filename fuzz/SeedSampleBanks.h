#pragma once

// The sample banks of the sound-library import fuzzer: the fuzzer writes
// them into its library's collection folder (their PCM files), its seeds
// drop their index files, so that a dropped index finds the data it names.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SampleBankWriter/SampleBankWriter.h"

namespace Quorvane::Fuzzing {

// Owner and bank number of each bank: a user bank and a maker bank.
inline const std::vector<std::pair<std::uint8_t, std::uint16_t>>& SeedSampleBankKeys()
{
    static const std::vector<std::pair<std::uint8_t, std::uint16_t>> keys{{2, 1}, {0, 2}};
    return keys;
}

// One sample that every multisample plays.
inline QuorvaneTools::BankContent SeedSampleBank(std::uint8_t owner, std::uint16_t number)
{
    QuorvaneTools::BankContent design;
    design.owner = owner;
    design.bankNumber = number;
    design.name = "Seed Bank " + std::to_string(number);
    design.samples.push_back(QuorvaneTools::SampleContent{});
    for (const char* name : {"Grand", "Felt"}) {
        QuorvaneTools::MultiSampleContent multisample;
        multisample.name = name;
        multisample.zones.push_back(QuorvaneTools::KeyZoneContent{});
        design.multisamples.push_back(multisample);
    }
    return design;
}

} // namespace Quorvane::Fuzzing
