/*
 * Holds two process-wide hooks, the modulation factory and the sum function, as atomic pointers
 * stored with release and loaded with acquire, so a reader that sees a new pointer also sees what
 * was written before it was installed. StoredModulation is the fallback class, which carries a
 * message as serialised bytes from reading to writing.
 */
#include "Parameter/ParameterModulation.h"

#include <atomic>

#include "SubRate/Modulation/Modulation.pb.h"

namespace Quorvane {

namespace {

std::atomic<ParameterModulationFactory> gFactory{nullptr};

} // namespace

void SetParameterModulationFactory(ParameterModulationFactory factory)
{
    gFactory.store(factory, std::memory_order_release);
}

ParameterModulationFactory GetParameterModulationFactory()
{
    ParameterModulationFactory factory = gFactory.load(std::memory_order_acquire);
    // The fallback is chosen at each read, so the result can be called without a null check.
    return factory != nullptr ? factory : &StoredModulation::Create;
}

void SetModulationSumFunction(ModulationSumFunction sum)
{
    gInstalledModulationSum.store(sum, std::memory_order_release);
}

StoredModulation::StoredModulation(const char* name) : ParameterModulation(name) {}

StoredModulation::~StoredModulation() = default;

void StoredModulation::WriteToMessage(ZarnProtocolMessage::Modulation& message)
{
    message.Clear();
    message.ParseFromString(mStored);
}

void StoredModulation::ReadFromMessage(const ZarnProtocolMessage::Modulation& message)
{
    mStored = message.SerializeAsString();
}

void StoredModulation::CopyFrom(Object* source)
{
    // A null source or another class fails the cast and leaves the stored bytes unchanged.
    if (auto* other = dynamic_cast<StoredModulation*>(source); other != nullptr && other != this)
        mStored = other->mStored;
}

ParameterModulation* StoredModulation::Create(ParameterBase&, const char* name)
{
    return new StoredModulation(name);
}

} // namespace Quorvane
