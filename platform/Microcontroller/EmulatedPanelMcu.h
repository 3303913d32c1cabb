#pragma once

#include "platform/Microcontroller/EmulatedMcu.h"
#include "platform/Microcontroller/SpiTransport.h"

#include <deque>
#include <map>
#include <vector>

namespace Quorvane::TovikPi {

// An emulated panel micro-controller behind its SPI transport. Its firmware
// speaks the panel link of McuProtocol.h: it answers version queries (with
// the configured start-up mode), reports the inputs a test or a developer
// injects, and keeps the LED levels and the screen commands it receives.
class EmulatedPanelMcu : public EmulatedMcu, public SpiTransport {
public:
    struct LedState {
        int level = 0;
        int fade = 0;
        int trim = 0;
        bool blinking = false;
    };

    EmulatedPanelMcu(McuId id, std::mutex& systemMutex, const Options& options, int startupMode);

    // SPI transfer from the host; the controller answers only while its
    // firmware runs (else the host reads idle bytes).
    bool Transfer(const std::uint8_t* send, std::uint8_t* receive, std::size_t count) override;

    // Inputs, reported at the host's next transfers.
    void InjectSwitch(int code, bool pressed);
    void InjectRotary(int code, int steps, int speed);
    void InjectAnalog(int code, int value);
    void InjectTwoAxis(int code, int flag, int x, int y, int rawX, int rawY);

    // What the host sent.
    std::map<int, LedState> GetLeds() const;
    // Screen commands as opcode followed by its arguments (the newest 4096).
    std::vector<std::vector<std::uint8_t>> GetScreenCommands() const;
    std::uint64_t GetVersionQueryCount() const;

protected:
    void OnFirmwareStartedLocked() override;

private:
    void HandleLocked(const McuProtocol::PanelMessage& message);
    void QueueLocked(std::uint8_t type, const std::vector<std::uint8_t>& payload);

    int mStartupMode;
    McuProtocol::PanelStreamParser mParser;
    std::deque<std::uint8_t> mOutgoing;
    std::map<int, LedState> mLeds;
    std::map<int, int> mAnalogValues;
    std::deque<std::vector<std::uint8_t>> mScreenCommands;
    std::uint64_t mVersionQueries = 0;
};

} // namespace Quorvane::TovikPi
