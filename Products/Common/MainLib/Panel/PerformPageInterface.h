#pragma once

namespace Quorvane {
class Object;
}

namespace Quorvane::CommonPanel {

// What the front panel asks of the Perform page (page 10).
class PerformPageInterface {
public:
    virtual ~PerformPageInterface() = default;

    // Set up for the performance, the track of the selected layer and the
    // layer's index (any object may be null).
    virtual void SetupForPerformance(Object* performance, Object* track, int layer) = 0;
    // A track's program changed: its "Tracks" fields rebind.
    virtual void RebindTracksFields() = 0;
    // Shift + Perform: the sound browser for the performance.
    virtual void OpenPerformanceBrowser() = 0;
    // The field index of its second sub-page that the "Arpeggiator On"
    // button's alternate target opens.
    virtual int GetSecondSubPageTargetField() const = 0;
};

} // namespace Quorvane::CommonPanel
