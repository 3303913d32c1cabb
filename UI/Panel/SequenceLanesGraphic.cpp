/*
 * Repaints the lanes only when something differs from the last draw. Draw reads the wave
 * sequence's settings, compares them and the caller's lane state with the stored copies, and
 * returns early when all match and no change mark is due. Otherwise it stores the new values first
 * and paints afterwards, because DrawLaneSteps takes its records from the stored snapshot. Dirty
 * flags hold back the master row's text until it is painted, and change marks decide which page of
 * steps a lane shows.
 */
#include "UI/Panel/SequenceLanesGraphic.h"

#include <algorithm>
#include <cmath>

#include "Storage/Object.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::CommonPanel {

namespace {

// The integer of a child's value; 0 (and `isInt` false) for another kind.
// The same few paths are read on every tick: their objects are remembered
// while the tree's structure stays.
int IntOf(Object* base, const char* path, bool* isInt = nullptr)
{
    Object* object = base != nullptr ? FindObjectByPathRemembered(base, path) : nullptr;
    // Cleared ahead of the early returns, so a caller can tell a stored 0 from a missing child or
    // a value of another kind.
    if (isInt != nullptr)
        *isInt = false;
    if (object == nullptr || !object->HasValue())
        return 0;
    const ParameterValue value = object->GetValue();
    if (value.GetType() != ParameterValue::INT)
        return 0;
    if (isInt != nullptr)
        *isInt = true;
    return value.GetAsInt();
}

// A state that matches no real one.
SequenceLanesGraphic::LaneState UnmatchedState()
{
    SequenceLanesGraphic::LaneState state;
    for (auto& record : state) {
        // The negative count also tells Draw that there is no earlier state to compare marks with.
        record.stepCount = -1;
        record.playingStep = -2;
        record.marks = {-2, -2, -2, -2};
        record.progress = -2.0f;
    }
    return state;
}

} // namespace

const std::array<const char*, 25>& SequenceLanesGraphic::GetDurationNoteNames()
{
    // The index is the parameter's value, so the order must stay. After "OFF" the lengths rise,
    // which is why a triplet comes before the dotted form of the next shorter note.
    static const std::array<const char*, 25> names = {
        "OFF",      "1/32 TRIP", "1/64 DOT", "1/32",     "1/16 TRIP", "1/32 DOT", "1/16",    "1/8 TRIP", "1/16 DOT",
        "1/8",      "1/4 TRIP",  "1/8 DOT",  "1/4",      "1/2 TRIP",  "1/4 DOT",  "1/2",     "WHOLE TR", "1/2 DOT",
        "WHOLE",    "BREVE TR",  "WHOLE DT", "BREVE",    "2xBRV TR",  "BREVE DT", "2xBREVE",
    };
    return names;
}

// The lane count is limited to 6, since value lane i uses record i and records 6 and 7 belong to
// the master and the timing lane.
SequenceLanesGraphic::SequenceLanesGraphic(PanelBase* panel, PanelObjectScreen* screen, int top, int laneCount)
    : mPanel(panel)
    , mScreen(screen)
    , mLaneCount(std::clamp(laneCount, 0, kMasterRecord))
    , mTop(top)
    , mSnapshot(UnmatchedState())
{
}

// Lanes return to the page of their playing step when next painted; clearing alone does not make a
// draw due.
void SequenceLanesGraphic::ClearChangeMarks()
{
    for (ChangeMark& mark : mChangeMarks)
        mark = ChangeMark{};
}

void SequenceLanesGraphic::ResetCache()
{
    // The snapshot itself is replaced at the start of the next Draw. The selection becomes -2
    // rather than -1, so that even "none selected" counts as a change and the names are drawn
    // again.
    mSnapshotReset = true;
    mSelectedLane = -2;
    mMasterInfoDirty = true;
    mDurationTextDirty = true;
}

// Picks a glyph by the step's mark, then by whether it is playing. A pair of marks on one step has
// its own glyph and is tested first; after that marks[2] and marks[3] win over marks[0] and
// marks[1]. With marks {2, 5, 0, 9} and step 5 playing, step 5 gives 85, step 2 gives 78, step 0
// gives 82 and the unmarked step 1 gives 80. A negative playing step counts as step 0.
int SequenceLanesGraphic::StepCode(const LaneRecord& record, int step) const
{
    const int s3 = record.marks[0], s4 = record.marks[1], s5 = record.marks[2], s6 = record.marks[3];
    const int playing = record.playingStep < 0 ? 0 : record.playingStep;
    int code;
    if ((s3 == s4 && step == s3) || (s5 == s6 && step == s5))
        code = 87;
    else if (step == s5)
        code = 81;
    else if (step == s6)
        code = 83;
    else if (step == s3)
        code = 77;
    else if (step == s4)
        code = 85;
    else
        code = 79;
    // The pair glyph is numbered the other way round: here the playing form is the higher code,
    // for the rest it is the lower one.
    if (code == 87)
        return step == playing ? 88 : 87;
    return step != playing ? code + 1 : code;
}

void SequenceLanesGraphic::DrawLaneSteps(int y, int recordIndex)
{
    const LaneRecord& record = mSnapshot[static_cast<std::size_t>(recordIndex)];
    const int count = std::max(record.stepCount, 0);
    const int playing = record.playingStep < 0 ? 0 : record.playingStep;
    const ChangeMark& mark = mChangeMarks[static_cast<std::size_t>(recordIndex)];
    // A recent change mark takes the page over from the playing step. A shown step of 40 gives
    // page 2, letter "C"; steps beyond the fourth page stay on "D".
    const int shown = mark.step >= 0 ? mark.step : playing;
    const int page = std::clamp(shown / kStepsPerPage, 0, 3);
    mScreen->SetFont(kTextFont);
    // Not clipped: the glyph's last row lies one below the 5-pixel box.
    mScreen->DrawText(std::string(1, static_cast<char>('A' + page)), PanelRect{29, y, 4, 5}, 0, true, false, false);
    // The marks draw their lit pixels only: the row is cleared first.
    mScreen->ClearRect(kStepX, y, mScreen->GetWidth() - kStepX, 5);
    // With 40 steps, page 2 collects steps 32 .. 39. A page that starts beyond the count collects
    // nothing, and the row stays cleared.
    std::string glyphs;
    for (int i = kStepsPerPage * page; i < std::min(count, kStepsPerPage * page + kStepsPerPage); ++i)
        glyphs.push_back(static_cast<char>(StepCode(record, i)));
    if (!glyphs.empty()) {
        mScreen->SetFont(kStepFont);
        mScreen->DrawTextAt(glyphs, kStepX, y);
        mScreen->SetFont(kTextFont);
    }
}

void SequenceLanesGraphic::Draw(Object* waveSequence, const LaneState& state, bool tick, bool full)
{
    if (waveSequence == nullptr || mScreen == nullptr)
        return;
    // Done before the comparisons below, so that each lane differs from the snapshot and a draw
    // follows. The count of -1 keeps this from being taken for moved marks.
    if (mSnapshotReset) {
        mSnapshot = UnmatchedState();
        mSnapshotReset = false;
    }
    // 1. The wave sequence's settings.
    bool useMasterIsInt = false;
    // Children that are missing or not integers read as 0, so the master then counts as off and
    // the duration is shown in seconds.
    const int useMasterValue = IntOf(waveSequence, "Use Master", &useMasterIsInt);
    const bool useMaster = useMasterIsInt && useMasterValue != 0;
    const int durationTime = IntOf(waveSequence, "Master Control|Master Duration Time");
    const int durationNote = IntOf(waveSequence, "Master Control|Master Duration Note");
    const int multiplier = IntOf(waveSequence, "Master Control|Master Duration Note Multiplier");
    const bool tempoMode = IntOf(waveSequence, "Timing Lane|Mode") == 1;
    const float progress = state[kMasterRecord].progress;
    const int selectedLane = mSelectedLaneSource ? mSelectedLaneSource() : -1;

    // 2. Change marks.
    bool due = full;
    // A full draw neither sets marks nor counts them down.
    if (!full) {
        for (int r = 0; r < kRecordCount; ++r) {
            const LaneRecord& now = state[static_cast<std::size_t>(r)];
            const LaneRecord& before = mSnapshot[static_cast<std::size_t>(r)];
            ChangeMark& mark = mChangeMarks[static_cast<std::size_t>(r)];
            bool changed = false;
            for (int k = 0; k < 4; ++k) {
                // When several marks of a lane move in one refresh, the last one in index order
                // decides the page.
                if (now.marks[static_cast<std::size_t>(k)] != before.marks[static_cast<std::size_t>(k)] && before.stepCount >= 0) {
                    mark = ChangeMark{now.marks[static_cast<std::size_t>(k)], kChangeMarkTicks};
                    changed = true;
                }
            }
            if (changed) {
                // A moved mark restarts the countdown at 25, and the tick that brings it is not
                // counted.
                due = true;
            } else if (tick && mark.countdown > 0 && --mark.countdown == 0) {
                // The lane state may be unchanged when the countdown ends, so the draw must be
                // made due here for the lane to go back to the playing step's page.
                mark = ChangeMark{};
                due = true;
            }
        }
    }

    // 3. Nothing due: nothing is sent.
    const bool masterSame = useMaster == mUseMaster && durationTime == mDurationTime && durationNote == mDurationNote &&
                            multiplier == mNoteMultiplier && tempoMode == mTempoMode;
    if (!due && selectedLane == mSelectedLane && state == mSnapshot && masterSame && progress == mMasterProgress)
        return;

    // 4. The new state.
    const bool selectionChanged = selectedLane != mSelectedLane;
    // Compared before the stored values are overwritten below. The old flag is kept in the result:
    // duration text that changes while the master is off stays marked until a draw with the master
    // on paints it.
    mMasterInfoDirty = mMasterInfoDirty || full || useMaster != mUseMaster;
    mDurationTextDirty = mDurationTextDirty || full || durationTime != mDurationTime || durationNote != mDurationNote ||
                         multiplier != mNoteMultiplier || tempoMode != mTempoMode;
    // Must come before the painting, as DrawLaneSteps reads its lane from here.
    mSnapshot = state;
    mUseMaster = useMaster;
    mDurationTime = durationTime;
    mDurationNote = durationNote;
    mNoteMultiplier = multiplier;
    mTempoMode = tempoMode;
    mMasterProgress = progress;
    mSelectedLane = selectedLane;
    ++mDraws;

    // 5.
    mScreen->SetFont(kTextFont);
    mScreen->SetDrawColour(FrameBufferGraphicsInterface::kColourLit);
    const int width = mScreen->GetWidth();

    // 6. The lane names and the line beside them.
    if (full || selectionChanged) {
        // The two extra rows are the master and the timing lane. Drawing all names moves the
        // highlight off the old row and onto the new one.
        for (int row = 0; row < mLaneCount + 2; ++row)
            mScreen->DrawText(GetLaneName(row), PanelRect{0, mTop + kRowSpacing * row, kNameWidth, 7}, 0, true, row == selectedLane, true);
        mScreen->DrawLine(kNameWidth, mTop, kNameWidth, mScreen->GetHeight() - 1, 0);
    }

    // 7. The master row.
    const int y = mTop + 1;
    if (mMasterInfoDirty) {
        // Clearing the row below also wipes the duration text, so it has to be drawn again.
        mDurationTextDirty = true;
        mScreen->ClearRect(29, y, width - 29, 5);
        if (!useMaster)
            mScreen->DrawTextAt("MASTER OFF", 58, y);
        mMasterInfoDirty = false;
    }
    if (useMaster) {
        // The box covers x 29 .. 80 and the bar inside it 30 .. 79, which leaves a border of one
        // pixel. A progress of 0.5 fills 25 pixels, 30 .. 54, and clears 55 .. 79. Negative
        // progress fills nothing, and anything above 1 fills all 50.
        mScreen->FillRect(PanelRect{29, y, 52, 5}, 0);
        int filled = 0;
        if (progress > 1.0f)
            filled = 50;
        else if (progress >= 0.0f)
            filled = static_cast<int>(progress * 50.0f);
        if (filled > 0)
            mScreen->FillRect(PanelRect{30, mTop + 2, filled, 3}, 1);
        if (filled < 50)
            mScreen->ClearRect(30 + filled, mTop + 2, 50 - filled, 3);
        if (mDurationTextDirty) {
            std::string text;
            if (tempoMode) {
                const auto& names = GetDurationNoteNames();
                // Note 12 with multiplier 2 gives "1/4 x2". A note outside the table leaves the
                // name empty but still shows the multiplier.
                text = durationNote >= 0 && durationNote < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(durationNote)] : "";
                text += " x" + std::to_string(multiplier);
            } else {
                Object* time = waveSequence->FindObjectByPath("Master Control|Master Duration Time");
                text = (time != nullptr ? time->GetValueAsText(time->GetValue()) : std::string()) + " SEC";
            }
            mScreen->DrawText(text, PanelRect{81, y, width - 81, 5}, 1, true, false, false);
            mDurationTextDirty = false;
        }
    }

    // 8. The timing lane, then the value lanes.
    DrawLaneSteps(mTop + 7, kTimingRecord);
    // Each row of steps lies one pixel below the top of its name: lane 2 is drawn at mTop + 25,
    // its name, row 4, at mTop + 24.
    for (int i = 0; i < mLaneCount; ++i)
        DrawLaneSteps(mTop + 13 + kRowSpacing * i, i);
}

} // namespace Quorvane::CommonPanel
