/*
 * Ties a panel input to a server object and shows the object's value. The constructor registers
 * with the object first and then with the input; losing either one ends the link to both. Value
 * changes are shown directly, except on an audio thread, where a signal hands the work to the
 * panel's thread. Parking takes the binding off its input but leaves it on its object, and a
 * generation count keeps shows raised before an unparking from acting after it.
 */
#include "UI/Panel/PanelObjectBindingBase.h"

#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "Storage/ValueDescriptor.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectBindingBase::PanelObjectBindingBase(PanelBase* panel, int inputIndex, int mode, ServerObject* object,
                                               bool showsValue)
    : mPanel(panel)
    , mInput(nullptr)
    , mMode(mode)
    , mBuiltInputIndex(inputIndex)
{
    if (showsValue) {
        mShowSignal = std::make_unique<PanelThread::Signal>(mPanel->GetThread(), [this] {
            if (!IsParked() && mRaisedGeneration.load(std::memory_order_acquire) ==
                                   mGeneration.load(std::memory_order_relaxed))
                ShowBoundValue();
        });
    }
    ServerObjectListener::SetServerObject(object, false);
    mInput = mPanel->GetInput(inputIndex);
    if (mInput != nullptr) {
        mInput->AddListener(this);
        mInputIndex = mInput->GetIndex();
    }
}

PanelObjectBindingBase::~PanelObjectBindingBase()
{
    // The signal goes first, since its callback uses this binding's state.
    mShowSignal.reset();
    if (mInput != nullptr)
        mInput->RemoveListener(this);
    mInput = nullptr;
}

void PanelObjectBindingBase::SetServerObject(ServerObject* object, bool objectGone)
{
    std::lock_guard<std::recursive_mutex> lock(GetBindingMutex());
    if (object != GetServerObject())
        ServerObjectListener::SetServerObject(object, objectGone);
    // A dead binding leaves its input and forgets it: it is no longer told
    // when the input goes, so it must not reach it later.
    if (GetServerObject() == nullptr && mInput != nullptr) {
        mInput->RemoveListener(this);
        mInput = nullptr;
    }
}

void PanelObjectBindingBase::Detach()
{
    // Cleared before SetServerObject, which would otherwise call RemoveListener on an input that
    // is being destroyed.
    mInput = nullptr;
    mInputIndex = -1;
    SetServerObject(nullptr, false);
}

void PanelObjectBindingBase::SetBoundValue(const ParameterValue& value, bool newTransaction)
{
    mPanel->SetObjectValue(GetServerObject(), value, true, newTransaction);
}

void PanelObjectBindingBase::ObjectValueChanged(Object* object)
{
    if (IsParked())
        return;
    if (mPanel->GetEngineContext().IsOnAudioThread()) {
        if (mShowSignal != nullptr) {
            // Stamps the show with the current generation. If it is raised in generation 3 and the
            // binding is parked and unparked before the callback runs, the count is 4 and the
            // callback does nothing.
            mRaisedGeneration.store(mGeneration.load(std::memory_order_acquire), std::memory_order_release);
            mShowSignal->Raise();
        }
        return;
    }
    ShowBoundValue();
}

void PanelObjectBindingBase::Park()
{
    mParked.store(true, std::memory_order_release);
    if (mInput != nullptr)
        mInput->RemoveListener(this);
    mInput = nullptr;
}

void PanelObjectBindingBase::Unpark()
{
    // The count must advance before mParked is cleared: a callback that sees the binding unparked
    // then also sees the new generation and drops an old show.
    mGeneration.fetch_add(1, std::memory_order_acq_rel);
    mParked.store(false, std::memory_order_release);
    // Looks the input up again by the index given at construction, as the panel may hold another
    // input there by now, or none.
    mInput = mPanel->GetInput(mBuiltInputIndex);
    mInputIndex = -1;
    if (mInput != nullptr) {
        mInput->AddListener(this);
        mInputIndex = mInput->GetIndex();
    }
    Rebuild();
}

bool PanelObjectBindingBase::ModeIsActive(int mode, bool shifted)
{
    switch (mode) {
    case 0:
        return true;
    case 1:
        return shifted;
    case 2:
        return !shifted;
    default:
        return false;
    }
}

bool PanelObjectBindingBase::ModeAllowsEvent() const
{
    // The panel's Enter and Shift state is read at the time of the event, so the same input can
    // act on one press and be refused on the next.
    return !mPanel->IsEnterHeld() && ModeIsActive(mMode, mPanel->IsShifted());
}

void PanelObjectBindingBase::RefuseEvent()
{
    mPanel->ClearEnterClickAndShiftTap();
}

int PanelObjectBindingBase::GetInputIndex() const
{
    return mInputIndex;
}

int PanelObjectBindingBase::IntValueOf(Object* object)
{
    if (object == nullptr)
        return 0;
    const ParameterValue value = object->GetValue();
    // A value of another type counts as 0 and is not converted.
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

bool PanelObjectBindingBase::IsBoundOff() const
{
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return true;
    // Off means the descriptor's minimum, not zero: with a range of 1 .. 8, the value 1 is off.
    return GetBoundInt() == object->GetParameterDescriptor()->GetMinimumValue().GetAsInt();
}

void PanelObjectBindingBase::ShowOffOrOn(PanelObjectLed* led, const LedColour& on)
{
    // Without an object the LED keeps its colour, although IsBoundOff would report off.
    if (led != nullptr && GetServerObject() != nullptr)
        led->SetColour(0, IsBoundOff() ? LedColour::Off() : on);
}

} // namespace Quorvane
