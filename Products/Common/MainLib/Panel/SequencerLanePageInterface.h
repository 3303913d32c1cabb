#pragma once

namespace Quorvane {
class Object;
}

namespace Quorvane::CommonPanel {

// What the front panel, the favourites section and the sequencer section
// ask of the sequencer lane page (page 19). The page tells the favourites
// section when a step is chosen on it (FavoritesSection::StepChosenOnLanePage).
class SequencerLanePageInterface {
public:
    virtual ~SequencerLanePageInterface() = default;

    // Shows `lane` (lane number `laneNumber`) of the wave sequence; any may
    // be null.
    virtual void SetLane(Object* waveSequence, Object* lane, int laneNumber) = 0;
    virtual void Refresh() = 0;
    virtual void Reset() = 0;
    // The step shown (-1: none) and the shown lane's step count.
    virtual int GetCurrentStep() const = 0;
    virtual int GetCurrentStepCount() const = 0;
    virtual void SelectStep(int step) = 0;
    // Opens the lane-preset choice at `step`.
    virtual void OpenLanePresetChoice(int step) = 0;
    // Whether a sub-page is in its modal state (every switch but Enter is
    // swallowed then).
    virtual bool IsInModalState() const = 0;
    // The step of the current lane soloed (the other lanes' solos off), and
    // every solo off.
    virtual void SetSoloStep(int step) {}
    virtual void ClearSoloSteps() {}
};

} // namespace Quorvane::CommonPanel
