/*
 * Replaces the real front panel in tests with one that logs calls in public fields. Methods that
 * answer a question return whatever the test put into the matching field, so a test sets fields
 * first, runs the product code, and then reads the logs. The lists grow for as long as the object
 * lives, except for the popup lines, which the product code can clear.
 */
#pragma once

#include <string>
#include <vector>

#include "MIDI/MidiInputDevice.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"

namespace Quorvane::CommonProduct {

// A front panel that records what the product layer asks of it and answers
// what the test sets (tests only).
class RecordingFrontPanel : public FrontPanelInterface {
public:
    // The field order must match the arguments of SelectFavorite, which fills this by position.
    struct Favorite {
        bool bankPending = false;
        int msb = 0;
        int lsb = 0;
        int program = 0;
    };

    explicit RecordingFrontPanel(int startMode = 0) : FrontPanelInterface(startMode) {}

    MidiInputDevice& GetMidiDevice() override { return device; }

    bool HandleMidiMessage(int sourceKind, const MidiMessage& message) override
    {
        // Source and message go into two lists at the same index. They are logged whether or not
        // the panel then claims the message through consumeMidi.
        midiSources.push_back(sourceKind);
        midiMessages.push_back(message);
        return consumeMidi;
    }
    void SelectFavorite(bool bankPending, int bankMsb, int bankLsb, int program) override
    {
        favorites.push_back({bankPending, bankMsb, bankLsb, program});
    }
    bool HandleFactoryTestSysEx(const MidiMessage& message, int familyCode) override
    {
        // Only the family code is kept; the message itself is not recorded.
        factoryTestFamilyCodes.push_back(familyCode);
        return consumeFactoryTest;
    }
    void NotifyActivity() override { ++activityNotices; }
    // The count of notices doubles as the stamp, so it grows by one with each notice and does not
    // depend on a clock.
    std::int64_t GetActivityStamp() const override { return activityNotices; }
    void SetActivityPrevented(bool prevented) override { activityPrevented = prevented; }
    bool IsActivityPrevented() const override { return activityPrevented; }
    void ResetPageState() override { ++pageStateResets; }
    void ClearPopupLines() override { popupLines.clear(); }
    void AddPopupLine(const std::string& text) override { popupLines.push_back(text); }
    void ShowPopup(int x, int y, int width, int height) override
    {
        popupShown = true;
        popupRectangle = {x, y, width, height};
    }
    // The lines, rectangle and hide time stay as they were, so a test can still read them after
    // the popup has closed.
    void HidePopup() override { popupShown = false; }
    void StartPopupHideTimer(int milliseconds) override { popupHideMs = milliseconds; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void SelectLayer(int layer) override
    {
        // A layer outside 0 to layerCount - 1 is ignored and the earlier selection stays.
        if (layer >= 0 && layer < layerCount)
            selectedLayer = layer;
    }
    int GetSelectedLayer() const override { return selectedLayer; }
    void ReadCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& out) override { out = calibration; }
    void ApplyCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& in) override
    {
        // ReadCalibration hands back this same object, so a calibration that was applied can be
        // read again.
        calibration = in;
        ++calibrationsApplied;
    }

    MidiInputDevice device{kMidiSourceLocal, "Front Panel", false};
    bool consumeMidi = false;
    bool consumeFactoryTest = false;
    std::vector<int> midiSources;
    std::vector<MidiMessage> midiMessages;
    std::vector<Favorite> favorites;
    std::vector<int> factoryTestFamilyCodes;
    int activityNotices = 0;
    bool activityPrevented = false;
    int pageStateResets = 0;
    std::vector<std::string> popupLines;
    bool popupShown = false;
    std::vector<int> popupRectangle;
    int popupHideMs = 0;
    std::vector<std::string> messages;
    int layerCount = 4;
    int selectedLayer = 0;
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
    int calibrationsApplied = 0;
};

} // namespace Quorvane::CommonProduct
