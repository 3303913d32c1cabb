#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "UI/Panel/PanelInputTypes.h"
#include "UI/Panel/PanelObjectBase.h"

namespace Quorvane {

class PanelBase;

// One input of the panel (switch, knob, slider, wheel, pedal, rotary
// encoder, two-axis control), entered at its hardware index into the
// panel's input table while it lives. It keeps its last raw and transformed
// value and its listeners (bindings, sections, the page manager), called in
// the order they registered.
//
// Threads: values and listener calls on the panel's thread under the
// object-tree write lock; the listener list changes under that lock too.
class PanelObjectInput : public PanelObjectBase {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void SwitchChanged(PanelObjectInput* input, bool pressed) {}
        virtual void AnalogChanged(PanelObjectInput* input, float value) {}
        virtual void XYChanged(PanelObjectInput* input, const XYPosition& position) {}
        virtual void RotaryEncoderChanged(PanelObjectInput* input, const EncoderDelta& delta) {}
        // Drop the state kept for this input (a slider's catch-up).
        virtual void Reset(PanelObjectInput* input) {}
        // The input is being destroyed.
        virtual void InputGone(PanelObjectInput* input) {}
    };

    // Enters itself at `index` of the panel's input table.
    PanelObjectInput(PanelBase* panel, int index);
    // Tells every listener InputGone (in order), then leaves the table.
    ~PanelObjectInput() override;
    PanelObjectInput(const PanelObjectInput&) = delete;
    PanelObjectInput& operator=(const PanelObjectInput&) = delete;

    PanelBase* GetPanel() const { return mPanel; }
    int GetIndex() const { return mIndex; }

    // Appends the listener unless it is registered already.
    void AddListener(Listener* listener);
    // Erases the first entry equal to the listener; the order of the rest
    // stays.
    void RemoveListener(Listener* listener);
    bool HasListener(const Listener* listener) const;
    const std::vector<Listener*>& GetListeners() const { return mListeners; }
    // Calls `call` with every listener, in order; a listener removed meanwhile
    // (by itself or another) is skipped.
    template <class Call>
    void ForEachListener(Call&& call)
    {
        // A copy to walk, on the stack for the usual few listeners.
        constexpr std::size_t kOnStack = 8;
        if (mListeners.size() <= kOnStack) {
            Listener* listeners[kOnStack];
            const std::size_t count = mListeners.size();
            std::copy(mListeners.begin(), mListeners.end(), listeners);
            for (std::size_t i = 0; i < count; ++i) {
                if (count == mListeners.size() && mListeners[i] == listeners[i])
                    call(listeners[i]);
                else if (HasListener(listeners[i]))
                    call(listeners[i]);
            }
            return;
        }
        const std::vector<Listener*> listeners = mListeners;
        for (Listener* listener : listeners) {
            if (HasListener(listener))
                call(listener);
        }
    }

    bool IsEnterInput() const;
    bool IsShiftInput() const;

    float GetRawValue() const { return mRawValue; }
    float GetValue() const { return mValue; }
    void SetRawValue(float value) { mRawValue = value; }
    void SetValue(float value) { mValue = value; }
    bool IsTransformBypassed() const { return mBypassTransform; }
    void SetTransformBypassed(bool bypass) { mBypassTransform = bypass; }
    const XYPosition& GetPosition() const { return mPosition; }
    void SetPosition(const XYPosition& position) { mPosition = position; }

private:
    PanelBase* const mPanel;
    const int mIndex;
    std::vector<Listener*> mListeners;
    float mRawValue = 0.0f;
    float mValue = 0.0f;
    bool mBypassTransform = false;
    XYPosition mPosition;
};

} // namespace Quorvane
