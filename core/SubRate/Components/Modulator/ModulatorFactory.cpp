/*
 * Maps modulator types to maker functions and builds models from them. The table is a
 * function-local static filled on first use, so registration does not depend on the order of
 * static initialisation. Lookup falls back to ModulatorOff whenever no model results.
 */
#include "SubRate/Components/Modulator/ModulatorFactory.h"

#include <array>
#include <atomic>

#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/ModulatorOff.h"

namespace Quorvane {

namespace {

ModulatorBase* MakeModulationProcessor(ModulationContext* context, int stepInterval, bool)
{
    return new ModulationProcessor(context, stepInterval);
}

std::array<std::atomic<ModulatorModelMaker>, kModulatorModelTypeCount>& Makers()
{
    static std::array<std::atomic<ModulatorModelMaker>, kModulatorModelTypeCount> makers{};
    // Runs once, before a caller gets the table, so a maker registered later replaces this default
    // and is not overwritten by it.
    static const bool installed = [] {
        makers[static_cast<int>(CommonModulatorType::ModulationProcessor)].store(&MakeModulationProcessor);
        return true;
    }();
    (void)installed;
    return makers;
}

} // namespace

void RegisterModulatorModel(int type, ModulatorModelMaker maker)
{
    // Type 0 is refused here and skipped in the lookup, so Off cannot be replaced.
    if (type <= 0 || type >= kModulatorModelTypeCount)
        return;
    Makers()[type].store(maker, std::memory_order_release);
}

ModulatorBase* CreateModulatorModel(int type, ModulationContext* context, int stepInterval, bool voice)
{
    if (type > 0 && type < kModulatorModelTypeCount) {
        if (ModulatorModelMaker maker = Makers()[type].load(std::memory_order_acquire)) {
            if (ModulatorBase* model = maker(context, stepInterval, voice))
                return model;
        }
    }
    return new ModulatorOff(context, stepInterval);
}

} // namespace Quorvane
