/*
 * Passes the engine's questions about programs and performances on to the product. Name code and
 * flags are copied at construction, whereas the reload, controller and panel calls reach the
 * product each time. Front panel and MIDI router are fetched anew on each call, so one made later
 * is picked up.
 */
#include "Products/Common/MainLib/ProductProgramHooks.h"

#include "Bank/Performance.h"
#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "Products/Common/MainLib/MidiRouter.h"

namespace Quorvane::CommonProduct {

// Only a reference to the product is kept, so the product must outlive this object and be able to
// answer these getters already.
ProductProgramHooks::ProductProgramHooks(Product& product)
    : mProduct(product)
    , mNameCode(product.GetProductNameCode())
    , mAmpEG(product.HasAmpEGMacroModifiers())
    , mFilter(product.HasFilterMacroModifiers())
    , mPitchLfo(product.HasPitchLfoMacroModifiers())
    , mFixedMacros(product.GetFixedMacroModifierCount())
    , mVectorEG(product.HasVectorEnvelope())
    , mTouchPad(product.HasGryzePhysics())
{
}

void ProductProgramHooks::BeforeProgramReload(Program& program)
{
    mProduct.BeforeProgramReload(program);
}

void ProductProgramHooks::AfterProgramReload(Program& program)
{
    mProduct.AfterProgramReload(program);
}

void ProductProgramHooks::PerformanceChanged(Performance* oldPerformance, Performance& newPerformance)
{
    mProduct.CarryOverControllerState(oldPerformance, newPerformance);
}

std::string ProductProgramHooks::GetPanelStateProductId() const
{
    return mProduct.GetFrontPanel() != nullptr ? mNameCode : std::string();
}

bool ProductProgramHooks::GetCurrentPanelState(const Performance& performance, std::string& state)
{
    FrontPanelInterface* panel = mProduct.GetFrontPanel();
    // Without a panel the answer is false and `state` stays as the caller passed it.
    return panel != nullptr && panel->GetPerformancePanelState(performance, state);
}

ProgramProduct::PerformanceMidiHandler* ProductProgramHooks::GetPerformanceMidiHandler()
{
    return mProduct.GetMidiRouter();
}

void ProductProgramHooks::PerformanceActivated(Performance& performance)
{
    mProduct.PerformanceStartedSounding(performance);
}

} // namespace Quorvane::CommonProduct
