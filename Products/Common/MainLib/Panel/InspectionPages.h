#pragma once

#include <array>
#include <string>

#include "Engine/Preferences/TestSignalGenerator.h"
#include "Products/Common/MainLib/Panel/FactoryTestScreenPage.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane::CommonPanel {

// A page of the inspection that a test station drives over MIDI: the
// station selects its item with a parameter (HandleItemCommand) and may
// query it while it is current (HandleItemQuery).
class ZisItemPageBase : public PanelScreenPageBase {
public:
    using PanelScreenPageBase::PanelScreenPageBase;

    virtual void HandleItemCommand(int parameter) {}
    virtual void HandleItemQuery(int a, int b) {}

protected:
    // The factory test screen page the item page lies on (its parent).
    FactoryTestScreenPage* GetScreenPage() const;
    void Send(const MidiMessage& message) const;
    // "Item started" then "item state".
    void SendItemReport(int item, int state) const;
};

// The first inspection page: reports the micro-controller checks, then runs
// the MIDI loopback (after a second), and shows the result.
class ZisInternalTestPage : public ZisItemPageBase, public FactoryTestScreenPage::MidiLoopbackProcessor::Listener {
public:
    static constexpr int kLoopbackDelayMs = 1000;

    ZisInternalTestPage(PanelBase* panel, PanelObjectScreen* screen);

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void LoopbackFinished(int result) override;
    void ShowResult(int result);
    void ShowMcuError();
    bool IsPassed() const { return mPassed; }

private:
    void RunTest();

    ServerObject mTaskOwner{""};
    bool mPassed = false;
};

// Item 1: the model and version queries.
class ZisCheckModelNameVersionPage : public ZisItemPageBase {
public:
    ZisCheckModelNameVersionPage(PanelBase* panel, PanelObjectScreen* screen);

    void ActivatePage() override;
    void Draw() override;
    void HandleItemQuery(int a, int b) override;
};

// Item 2: the audio measurements, one test signal per item number.
class ZisAudioTestPage : public ZisItemPageBase {
public:
    struct Item {
        const char* name;
        TestSignalGenerator::Settings settings;
    };
    static constexpr int kItemCount = 7;
    static const std::array<Item, kItemCount>& GetItems();

    ZisAudioTestPage(PanelBase* panel, PanelObjectScreen* screen);

    void DeactivatePage() override;
    void Draw() override;
    void HandleItemCommand(int parameter) override;
    void ShowSignal(int item);
    static std::string FormatTestSignal(const TestSignalGenerator::Settings& settings);

private:
    TestSignalGenerator* GetGenerator() const;
};

// Item 3: the power-off, asked of the operator (1) or at once (2).
class ZisPowerOffPage : public ZisItemPageBase {
public:
    ZisPowerOffPage(PanelBase* panel, PanelObjectScreen* screen);

    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void HandleItemCommand(int parameter) override;
    void ShowPrompt(const std::string& text);

private:
    void PowerOff();
};

} // namespace Quorvane::CommonPanel
