#include "Parameter/Descriptors/DummyParameterDescriptor.h"

#include <new>

namespace Quorvane {

namespace {

// Installs the dummy before main in every program that links this unit, so
// objects made from then on already answer it.
struct InstallDummyAtStartUp {
    InstallDummyAtStartUp() { DummyParameterDescriptor::GetInstance(); }
};
const InstallDummyAtStartUp sInstallDummyAtStartUp;

} // namespace

DummyParameterDescriptor& DummyParameterDescriptor::GetInstance()
{
    alignas(DummyParameterDescriptor) static unsigned char storage[sizeof(DummyParameterDescriptor)];
    static DummyParameterDescriptor* const instance = [] {
        auto* dummy = new (storage) DummyParameterDescriptor();
        ValueDescriptor::InstallDummy(dummy);
        return dummy;
    }();
    return *instance;
}

} // namespace Quorvane
