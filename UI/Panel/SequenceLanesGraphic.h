#pragma once

#include <array>
#include <functional>
#include <string>

namespace Quorvane {

class Object;
class PanelBase;
class PanelObjectScreen;

namespace CommonPanel {

// The live state of a wave sequence on the perform page: one row per lane
// with its name, the lane's steps as small marks (16 steps a row page,
// "A" .. "D"; the playing step and four marked steps by marks of their
// own, in the step font, font 6), and a master row with a progress bar and
// the master duration. The perform page derives from it, names the rows and
// calls Draw with a snapshot of the lanes at its refresh rate (the caller
// holds the screen lock); a refresh with the state, the selection and the
// master values unchanged draws nothing. A lane whose marked step moves
// shows the page of that step for 25 ticks.
class SequenceLanesGraphic {
public:
    static constexpr int kRecordCount = 8;
    static constexpr int kMasterRecord = 6;
    static constexpr int kTimingRecord = 7;
    static constexpr int kStepsPerPage = 16;
    static constexpr int kChangeMarkTicks = 25;
    static constexpr int kRowSpacing = 6;
    static constexpr int kNameWidth = 27;
    static constexpr int kStepX = 33;
    static constexpr int kStepAdvance = 6;
    static constexpr int kTextFont = 4;
    static constexpr int kStepFont = 6;

    // One lane's state: its step count, its playing step (-1: none), and the
    // four marked steps; `progress` is the master progress in the master
    // record (0 .. 1).
    struct LaneRecord {
        int stepCount = 0;
        int playingStep = -1;
        int unused = 0;
        std::array<int, 4> marks{};
        float progress = 0.0f;
        int reserved = 0;

        bool operator==(const LaneRecord&) const = default;
    };
    // Records 0 .. laneCount - 1 the value lanes, 6 the master progress,
    // 7 the timing lane.
    using LaneState = std::array<LaneRecord, kRecordCount>;

    // The note names of "Master Duration Note" 0 .. 24.
    static const std::array<const char*, 25>& GetDurationNoteNames();

    SequenceLanesGraphic(PanelBase* panel, PanelObjectScreen* screen, int top, int laneCount);
    virtual ~SequenceLanesGraphic() = default;

    // Row `row`'s name: 0 master, 1 timing, 2 + i value lane i.
    virtual std::string GetLaneName(int row) = 0;

    // The selected lane (row), as the lane section tells it; -1 for none.
    void SetSelectedLaneSource(std::function<int()> source) { mSelectedLaneSource = std::move(source); }
    void ClearChangeMarks();
    // Every lane as not yet drawn: the next draw draws all.
    void ResetCache();
    // See the class comment. Nothing without a wave sequence. `full` draws
    // everything; `tick` counts the change marks down.
    void Draw(Object* waveSequence, const LaneState& state, bool tick, bool full);
    void DrawLaneSteps(int y, int record);

    // The step mark codes of step `step` of `record` (step font).
    int StepCode(const LaneRecord& record, int step) const;
    // Draws that sent anything.
    int GetDrawCount() const { return mDraws; }

private:
    struct ChangeMark {
        int step = -1;
        int countdown = 0;
    };

    PanelBase* const mPanel;
    PanelObjectScreen* const mScreen;
    const int mLaneCount;
    const int mTop;
    LaneState mSnapshot;
    // ResetCache was called: the next draw starts from a state that matches
    // no real one (a page shown does not draw the lanes on every layer).
    bool mSnapshotReset = false;
    bool mUseMaster = false;
    bool mMasterInfoDirty = true;
    bool mDurationTextDirty = true;
    int mDurationTime = -1;
    int mDurationNote = -1;
    int mNoteMultiplier = -1;
    bool mTempoMode = false;
    float mMasterProgress = -2.0f;
    int mSelectedLane = -2;
    std::array<ChangeMark, kRecordCount> mChangeMarks{};
    std::function<int()> mSelectedLaneSource;
    std::string mDurationTimeText;
    int mDraws = 0;
};

} // namespace CommonPanel
} // namespace Quorvane
