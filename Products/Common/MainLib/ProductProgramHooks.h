#pragma once

#include <string>

#include "Bank/ProgramProduct.h"

namespace Quorvane::CommonProduct {

class Product;

// The product object's answers to the programs and performances of the
// engine context (what ProgramProduct asks), taken from the product: its
// name code stored with every program, its macro flags, the reload hooks,
// the damper carry-over when the current performance changes, and whether
// the vector envelope and the touch-pad physics run. The main application
// installs it into the context in place of the instrument-less default.
//
// The answers are read once at construction where they are constants (name
// code, flags), so they stay the same while programs exist.
class ProductProgramHooks final : public ProgramProduct {
public:
    explicit ProductProgramHooks(Product& product);

    bool HasAmpEGMacroModifiers() const override { return mAmpEG; }
    bool HasFilterMacroModifiers() const override { return mFilter; }
    bool HasPitchLfoMacroModifiers() const override { return mPitchLfo; }
    int GetFixedMacroModifierCount() const override { return mFixedMacros; }
    const char* GetProductName() const override { return mNameCode.c_str(); }
    void BeforeProgramReload(Program& program) override;
    void AfterProgramReload(Program& program) override;
    // The product's CarryOverControllerState.
    void PerformanceChanged(Performance* oldPerformance, Performance& newPerformance) override;
    // The product's PerformanceStartedSounding.
    void PerformanceActivated(Performance& performance) override;
    // The product's MIDI router (null before it is made).
    PerformanceMidiHandler* GetPerformanceMidiHandler() override;
    // The product's name code while it has a front panel.
    std::string GetPanelStateProductId() const override;
    // The front panel's state of its current performance.
    bool GetCurrentPanelState(const Performance& performance, std::string& state) override;
    bool IsPerformanceVectorEGEnabled() const override { return mVectorEG; }
    bool IsTouchPadPhysicsEnabled() const override { return mTouchPad; }

private:
    Product& mProduct;
    const std::string mNameCode;
    const bool mAmpEG;
    const bool mFilter;
    const bool mPitchLfo;
    const int mFixedMacros;
    const bool mVectorEG;
    const bool mTouchPad;
};

} // namespace Quorvane::CommonProduct
