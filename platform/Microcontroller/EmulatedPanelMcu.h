#pragma once

#include "platform/Microcontroller/EmulatedDisplay.h"
#include "platform/Microcontroller/EmulatedMcu.h"
#include "platform/Microcontroller/SpiTransport.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// An emulated panel micro-controller behind its SPI transport. Its firmware
// speaks the panel link of McuProtocol.h: it answers version queries (with
// the configured start-up mode), reports the inputs a test or a developer
// injects, keeps what it receives for every LED channel, and, on the
// controller that owns the screen (McuProtocol::kDisplayMcu), draws the
// screen commands on its EmulatedDisplay, which it can save as PNG pictures.
class EmulatedPanelMcu : public EmulatedMcu, public SpiTransport {
public:
    // What the controller last received for one LED channel.
    struct LedState {
        // The newest level command's level and fade (a blink sets level to
        // its first level).
        int level = 0;
        int fade = 0;
        // Full until a trim command.
        int trim = 127;
        // Since the newest blink command, until a level command.
        bool blinking = false;
        int blinkLevel1 = 0;
        int blinkLevel2 = 0;
        int blinkTime1 = 0;
        int blinkTime2 = 0;
        // Level and blink commands received.
        std::uint64_t commands = 0;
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
    // Waits until the host has read every input injected before the call and
    // has finished handling the transfers that carried them (it has come back
    // for the next transfer). False when that did not happen within
    // `timeoutMs` (no link polls this controller).
    bool WaitUntilInputsTaken(int timeoutMs);

    // What the host sent, by LED channel.
    std::map<int, LedState> GetLeds() const;
    // Screen commands as opcode followed by its arguments (the newest 4096).
    std::vector<std::vector<std::uint8_t>> GetScreenCommands() const;
    std::uint64_t GetVersionQueryCount() const;
    // Messages that were too short for their type, or of no known type.
    std::uint64_t GetMalformedMessageCount() const;

    // The screen (only on the controller that owns it).
    bool OwnsDisplay() const { return mDisplay != nullptr; }
    // Calls `inspect` with the display under the controller's lock; false
    // when this controller has none.
    bool InspectDisplay(const std::function<void(const EmulatedDisplay&)>& inspect) const;
    // What the screen shows now (all dark without a display).
    EmulatedDisplay::Pixels GetScreen() const;
    // Writes "<name>.png" (1:1), "<name>.x4.png" (enlarged) and "<name>.log"
    // (the decoded commands since the previous save, one per line) into
    // `folder`. False, with `error` set, without a display or when a file
    // cannot be written.
    bool SaveScreen(const std::string& folder, const std::string& name, std::string& error);

protected:
    void OnFirmwareStartedLocked() override;

private:
    void HandleLocked(const McuProtocol::PanelMessage& message);
    void QueueLocked(std::uint8_t type, const std::vector<std::uint8_t>& payload);

    int mStartupMode;
    McuProtocol::PanelStreamParser mParser;
    std::deque<std::uint8_t> mOutgoing;
    // False from an injection until the host has come back for a transfer
    // after reading everything queued.
    bool mInputsTaken = true;
    std::condition_variable mInputsTakenChanged;
    std::map<int, LedState> mLeds;
    std::map<int, int> mAnalogValues;
    std::deque<std::vector<std::uint8_t>> mScreenCommands;
    std::unique_ptr<EmulatedDisplay> mDisplay;
    std::uint64_t mVersionQueries = 0;
    std::uint64_t mMalformedMessages = 0;
};

} // namespace Quorvane::TovikPi
