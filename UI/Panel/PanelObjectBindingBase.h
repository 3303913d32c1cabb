#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Storage/ParameterValue.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {

class PanelBase;

// A binding of one panel input (and sometimes an LED) to one object value.
// Its mode says when it acts on its input (table below); in every mode no
// event acts while Enter is held. An event it does not act on clears the
// panel's Enter click and Shift double-tap state. A binding whose object goes
// (deleted, or rebound to none) leaves its input: it is dead.
//
//   mode 0  always
//   mode 1  while the panel is shifted (Shift held or latched)
//   mode 2  while it is not
//   other   never (the binding only shows the value on its LED)
//
// Threads: the panel's thread and the threads that change the tree, under
// the object-tree write lock. A change notified on an audio thread is shown
// on the panel's thread (ShowBoundValue).
class PanelObjectBindingBase : public ServerObjectListener, public PanelObjectInput::Listener {
public:
    // Without `showsValue` the binding shows nothing (ShowBoundValue does
    // nothing), so a change notified on an audio thread needs no turn of the
    // panel's thread: it makes no show signal.
    PanelObjectBindingBase(PanelBase* panel, int inputIndex, int mode, ServerObject* object, bool showsValue = true);
    // Leaves its input and its object.
    ~PanelObjectBindingBase() override;

    void SetServerObject(ServerObject* object, bool objectGone) override;
    virtual void Detach();
    virtual void SetBoundValue(const ParameterValue& value, bool newTransaction);
    void InputGone(PanelObjectInput* input) override { Detach(); }
    void ObjectValueChanged(Object* object) override;

    // Whether the mode lets an event act in the panel's state now (with the
    // Enter rule).
    bool ModeAllowsEvent() const;
    // Whether the mode lets the binding act in the panel's shift state (no
    // Enter rule).
    static bool ModeIsActive(int mode, bool shifted);

    PanelBase* GetPanel() const { return mPanel; }
    // The input while the binding listens to it (null once dead or after
    // the input has gone).
    PanelObjectInput* GetInput() const { return mInput; }
    // The input's index, kept by a dead binding; -1 once the input has gone.
    int GetInputIndex() const;
    int GetMode() const { return mMode; }
    bool IsDead() const { return GetServerObject() == nullptr; }

    // A binding kept for another use of its section (ParkedBindings): parked,
    // it leaves its input and shows nothing, though it stays registered on
    // its object (whose deletion still leaves it dead); unparked, it is on
    // its input again, as it was built, its state as new (Rebuild).
    void Park();
    void Unpark();
    bool IsParked() const { return mParked.load(std::memory_order_acquire); }

protected:
    // Shows the bound object's value (LEDs); on the thread that changed it,
    // or on the panel's thread for a change notified on an audio thread.
    virtual void ShowBoundValue() {}
    // What the binding's constructor did after its base's, done again when
    // it is unparked: its state as a new binding's, its value shown.
    virtual void Rebuild() {}
    // What a refused event does.
    void RefuseEvent();
    // The bound object's integer value (0 when it has none).
    int GetBoundInt() const { return IntValueOf(GetServerObject()); }
    // An object's integer value (0 without one or for no object).
    static int IntValueOf(Object* object);
    // Whether the bound value is at the descriptor's minimum ("off").
    bool IsBoundOff() const;
    // The LED (when there is one, and an object) dark for off, else in `on`.
    void ShowOffOrOn(PanelObjectLed* led, const LedColour& on);

    PanelBase* const mPanel;
    PanelObjectInput* mInput;
    int mInputIndex = -1;
    const int mMode;

private:
    const int mBuiltInputIndex;
    std::atomic<bool> mParked{false};
    // Advanced by each unparking: a show raised before it is dropped.
    std::atomic<std::uint32_t> mGeneration{0};
    std::atomic<std::uint32_t> mRaisedGeneration{0};
    std::unique_ptr<PanelThread::Signal> mShowSignal;  // null without showsValue
};

} // namespace Quorvane
