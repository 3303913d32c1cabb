#pragma once

#include "UI/Panel/PanelSectionSelectableObjectGroup.h"
#include "UI/Panel/PanelServerObjectListener.h"

namespace Quorvane {

// A selectable group over a set of modulators (the LFOs, the envelopes):
// the modulators are the bound object's children from `offset` on, one per
// entry; a modulator whose type the section does not accept gives no object.
// The subclass's listener rebinds the knobs to the selected one.
class PanelSectionModulators : public PanelSectionSelectableObjectGroup {
public:
    // Bound to the selected modulator's content; the subclass binds the
    // knobs in CreateBindings.
    class SelectedModulatorListener : public PanelServerObjectListener {
    public:
        using PanelServerObjectListener::PanelServerObjectListener;
        void Refresh() override;
        virtual void CreateBindings() = 0;

        int modulatorIndex = 0;
    };

    PanelSectionModulators(PanelBase* panel, int offset);

    void Refresh() override;
    int GetChildCount() override;
    virtual Object* GetModulatorObject(int index);
    virtual bool IsTypeAccepted(int type) = 0;

    void SetModulatorListener(SelectedModulatorListener* listener) { mModulatorListener = listener; }
    SelectedModulatorListener* GetModulatorListener() const { return mModulatorListener; }
    int GetOffset() const { return mOffset; }

private:
    const int mOffset;
    SelectedModulatorListener* mModulatorListener = nullptr;
};

} // namespace Quorvane
