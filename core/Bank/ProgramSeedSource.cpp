/*
 * Reads raw seeds through one process-wide function pointer, which SetReader may replace.
 */
#include "Bank/ProgramSeedSource.h"

#include <atomic>

#include "Engine/Context/CpuInfo.h"

namespace Quorvane {

namespace {

std::uint32_t ReadCycleCounterAndAddress(const void* address)
{
    // Two addresses 64 bytes apart give seeds 4 apart at the same cycle count; the cast keeps the
    // low 32 bits.
    return static_cast<std::uint32_t>(CpuInfo::ReadCycleCounter() + reinterpret_cast<std::uintptr_t>(address) / 16);
}

std::atomic<ProgramSeedSource::Reader> sReader{&ReadCycleCounterAndAddress};

} // namespace

std::uint32_t ProgramSeedSource::Read(const void* address)
{
    return sReader.load(std::memory_order_relaxed)(address);
}

void ProgramSeedSource::SetReader(Reader reader)
{
    // Never stores null, so Read calls without a check.
    sReader.store(reader != nullptr ? reader : &ReadCycleCounterAndAddress, std::memory_order_relaxed);
}

} // namespace Quorvane
