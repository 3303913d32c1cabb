#pragma once

#include <atomic>
#include <string>

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

// A sample step's start offset, whose descriptor knows which offsets the
// current sample offers: available while the descriptor accepts one of 1 ..
// its maximum (re-checked when the descriptor reports a change); "n/a" and
// no edits otherwise. The encoder moves from one offered offset to the next
// (an undoable panel edit, invalid values skipped).
//
// Threads: as ObjectListBoxField: the descriptor registration and the
// availability under the field's mutex; the destructor leaves the
// descriptor's list with the waiting removal.
class SampleStartOffsetNameValueField : public AdjacentNameValueFieldBase<PanelScreenNameValueField>,
                                        public ParameterDescriptor::Listener {
public:
    using AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;
    ~SampleStartOffsetNameValueField() override;

    void SetServerObject(ServerObject* object, bool objectGone) override;
    void ChangeValue(const EncoderDelta& delta) override;
    std::string GetValueText(const ParameterValue& value) override;
    std::string GetCurrentValueText() override;

    void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override { UpdateAvailability(); }
    void ParameterDescriptorDeleted(ParameterDescriptor* descriptor) override;

    // Re-checks the offsets the descriptor offers, then redraws when shown.
    void UpdateAvailability();
    bool IsAvailable() const { return mAvailable.load(std::memory_order_acquire); }

private:
    std::atomic<bool> mAvailable{false};
    ParameterDescriptor* mDescriptor = nullptr;  // under the binding mutex
};

} // namespace Quorvane::CommonPanel
