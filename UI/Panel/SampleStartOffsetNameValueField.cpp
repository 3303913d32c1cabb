/*
 * Follows the bound object and also listens to that object's descriptor. A new binding, a
 * descriptor change or a descriptor's deletion leads to UpdateAvailability, which scans the
 * offsets and stores one flag. The text and encoder methods read that flag instead of scanning
 * again. The binding and the descriptor pointer change together under the binding mutex, while
 * redrawing happens after it is released.
 */
#include "UI/Panel/SampleStartOffsetNameValueField.h"

#include <mutex>

#include "Storage/ServerObject.h"
#include "UI/Panel/ListenerRemoval.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane::CommonPanel {

SampleStartOffsetNameValueField::~SampleStartOffsetNameValueField()
{
    ParameterDescriptor* descriptor = nullptr;
    {
        std::lock_guard lock(GetBindingMutex());
        descriptor = mDescriptor;
        mDescriptor = nullptr;
    }
    // Removed outside the lock: a callback still running may be waiting for the binding mutex, and
    // waiting for that callback with the mutex held would never end.
    if (descriptor != nullptr)
        RemoveListenerAndWait(*descriptor, static_cast<ParameterDescriptor::Listener*>(this));
}

void SampleStartOffsetNameValueField::SetServerObject(ServerObject* object, bool objectGone)
{
    {
        std::lock_guard lock(GetBindingMutex());
        // Rebinding the same object stops here, so the listener is not added a second time.
        if (object == GetServerObject())
            return;
        if (mDescriptor != nullptr) {
            mDescriptor->RemoveListener(this);
            mDescriptor = nullptr;
        }
        AdjacentNameValueFieldBase<PanelScreenNameValueField>::SetServerObject(object, objectGone);
        if (object != nullptr) {
            // A descriptor of another kind leaves the pointer null: the field then gets no change
            // reports and keeps the availability found at binding.
            mDescriptor = dynamic_cast<ParameterDescriptor*>(object->GetParameterDescriptor());
            if (mDescriptor != nullptr)
                mDescriptor->AddListener(this);
        }
    }
    UpdateAvailability();
}

void SampleStartOffsetNameValueField::UpdateAvailability()
{
    bool available = false;
    {
        std::lock_guard lock(GetBindingMutex());
        if (ServerObject* object = GetServerObject()) {
            const ValueDescriptor* descriptor = object->GetParameterDescriptor();
            const int maximum = descriptor->GetMaximumValue().GetAsInt();
            // Offset 0 does not count. With a maximum of 3 and only 2 valid, 1 is refused, 2 is
            // accepted and the loop ends; a maximum of 0 never enters it. The wide counter can
            // step past the largest int without overflowing.
            for (long long offset = 1; offset <= maximum && !available; ++offset)
                available = descriptor->IsValidValue(ParameterValue(static_cast<std::int32_t>(offset)));
        }
        mAvailable.store(available, std::memory_order_release);
        if (GetServerObject() == nullptr)
            return;
    }
    RedrawIfShown();
}

void SampleStartOffsetNameValueField::ParameterDescriptorDeleted(ParameterDescriptor* descriptor)
{
    {
        std::lock_guard lock(GetBindingMutex());
        // Cleared without RemoveListener, as the descriptor itself is going away. The object is
        // unbound as well, so UpdateAvailability then stores false.
        if (mDescriptor == descriptor)
            mDescriptor = nullptr;
        if (GetServerObject() == nullptr)
            return;
        AdjacentNameValueFieldBase<PanelScreenNameValueField>::SetServerObject(nullptr, false);
    }
    UpdateAvailability();
}

void SampleStartOffsetNameValueField::ChangeValue(const EncoderDelta& delta)
{
    ServerObject* object = GetServerObject();
    PanelBase* panel = GetPanel();
    if (object == nullptr || panel == nullptr || !IsAvailable())
        return;
    panel->SetObjectValueByRelativeSteps(object, delta.steps, false, true, true);
}

std::string SampleStartOffsetNameValueField::GetValueText(const ParameterValue& value)
{
    if (!IsAvailable())
        return "n/a";
    return AdjacentNameValueFieldBase<PanelScreenNameValueField>::GetValueText(value);
}

std::string SampleStartOffsetNameValueField::GetCurrentValueText()
{
    ServerObject* object = GetServerObject();
    return object != nullptr ? GetValueText(object->GetValue()) : std::string("n/a");
}

} // namespace Quorvane::CommonPanel
