#pragma once

#include <cstdint>
#include <string>

#include "MIDI/MidiMessage.h"

namespace ZarnProtocolMessage::Tessal8 {
class FrontPanelCalibration;
}

namespace Quorvane {
class MidiInputDevice;
class Object;
}

namespace Quorvane::CommonProduct {

// What the product layer asks of the front panel. The panel itself (its
// sections, pages and screen) implements it; the product makes it with
// CreateFrontPanel, keeps it for the MIDI router and hands the panel's own
// MIDI input device ("Panel", GetMidiDevice) to the engine, which listens to
// it. Without a panel (null) every caller takes its no-panel branch.
//
// Threads: HandleMidiMessage and SelectFavorite come from the MIDI router on
// the main audio thread ("Main Audio", the sub-rate pass) and must neither
// allocate nor lock nor make a system call; HandleFactoryTestSysEx and
// NotifyActivity come from MIDI input threads (system exclusive is handled
// where it arrives); the rest from control threads (RPC workers, the
// engine's start). The panel runs what touches its state on its own thread.
class FrontPanelInterface {
public:
    // The screen the popup geometry is measured on.
    static constexpr int kScreenWidth = 128;
    static constexpr int kScreenHeight = 64;
    // The start-up modes whose panel runs the factory test page.
    static constexpr int kFactoryTestStartModeA = 2;
    static constexpr int kFactoryTestStartModeB = 3;

    // `startMode` is the start-up mode the panel was made for.
    explicit FrontPanelInterface(int startMode) : mStartMode(startMode) {}
    virtual ~FrontPanelInterface() = default;
    FrontPanelInterface(const FrontPanelInterface&) = delete;
    FrontPanelInterface& operator=(const FrontPanelInterface&) = delete;

    // The panel's own MIDI input device (its controllers, its favourites'
    // program changes), which the engine listens to.
    virtual MidiInputDevice& GetMidiDevice() = 0;

    int GetStartMode() const { return mStartMode; }
    bool RunsFactoryTest() const
    {
        return mStartMode == kFactoryTestStartModeA || mStartMode == kFactoryTestStartModeB;
    }
    virtual int GetScreenWidth() const { return kScreenWidth; }
    virtual int GetScreenHeight() const { return kScreenHeight; }

    // --- MIDI (audio thread) ---
    // Hands a message of source kind `sourceKind` to the panel's MIDI
    // handling; true when the panel consumed it.
    virtual bool HandleMidiMessage(int sourceKind, const MidiMessage& message) = 0;
    // Bank select and program change into the favourites section: it selects
    // the favourite when `program` is below its step count.
    virtual void SelectFavorite(bool bankPending, int bankMsb, int bankLsb, int program) = 0;
    // System exclusive for the factory test page (start-up modes 2 and 3
    // only); true when the page took it. It accepts only test messages with
    // `familyCode`.
    virtual bool HandleFactoryTestSysEx(const MidiMessage& message, int familyCode) = 0;

    // --- Activity ---
    // The instrument is in use: stamps the activity time and tells the
    // activity listeners (once).
    virtual void NotifyActivity() = 0;
    virtual std::int64_t GetActivityStamp() const = 0;
    // While set, panel input is ignored.
    virtual void SetActivityPrevented(bool prevented) = 0;
    virtual bool IsActivityPrevented() const = 0;
    // Back to the pages' start state.
    virtual void ResetPageState() = 0;

    // --- Timed popup and message display ---
    virtual void ClearPopupLines() = 0;
    virtual void AddPopupLine(const std::string& text) = 0;
    virtual void ShowPopup(int x, int y, int width, int height) = 0;
    virtual void HidePopup() = 0;
    virtual void StartPopupHideTimer(int milliseconds) = 0;
    // A full-screen message ("Restarting...").
    virtual void ShowMessage(const std::string& text) = 0;

    // --- Layer selection ---
    // Ignored at or above the layer count; the selection is published to
    // clients.
    virtual void SelectLayer(int layer) = 0;
    virtual int GetSelectedLayer() const = 0;

    // --- Calibration of the analog controllers ---
    virtual void ReadCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) = 0;
    virtual void ApplyCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) = 0;

    // --- The panel state stored with a performance ---
    // The state the panel keeps for `performance` when that is the panel's
    // current performance; false otherwise (and without a panel state).
    // Called under the object-tree lock.
    virtual bool GetPerformancePanelState(const Object& performance, std::string& state) { return false; }

private:
    const int mStartMode;
};

} // namespace Quorvane::CommonProduct
