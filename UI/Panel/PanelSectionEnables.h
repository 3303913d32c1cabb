#pragma once

#include <memory>
#include <vector>

#include "Storage/ServerObjectListener.h"
#include "UI/Panel/DoubleTapDetector.h"
#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane {

// A row of enable buttons, one per child of the bound object (the layers'
// on/off buttons): button i toggles child i's "Object|Enable" in a mode that
// lets its binding act, and a double press toggles it outside Shift; LED i
// shows it. A child whose content changes rebuilds the section.
class PanelSectionEnables : public PanelSectionBase {
public:
    static constexpr const char* kSoloUndoName = "Solo Layer";

    // Bound to the child of its button; a child added below it rebuilds the
    // section.
    class ChildTypeChangeListener : public ServerObjectListener {
    public:
        explicit ChildTypeChangeListener(PanelSectionEnables& section) : mSection(section) {}
        void ChildAdded(Object* parent, int index, int count) override { mSection.Refresh(); }

    private:
        PanelSectionEnables& mSection;
    };

    PanelSectionEnables(PanelBase* panel, int count, int firstInput, int firstLed, int mode);
    ~PanelSectionEnables() override;

    void Refresh() override;
    void AttachInputs() override;
    virtual Object* GetChildObject(int index);
    virtual int GetChildCount();
    virtual void HandleEnableSwitch(PanelObjectInput* input, bool pressed);
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleEnableSwitch(input, pressed); }

    // Child n enabled, every other disabled, as one undo step.
    void Solo(int index);

    int GetCount() const { return mCount; }

private:
    const int mCount;
    const int mFirstInput;
    const int mFirstLed;
    const int mMode;
    std::vector<std::unique_ptr<ChildTypeChangeListener>> mChildListeners;
    std::vector<std::unique_ptr<DoubleTapDetector>> mDoubleTaps;
};

} // namespace Quorvane
