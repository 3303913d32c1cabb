#pragma once

#include "platform/Microcontroller/EmulatedMcu.h"

#include <functional>
#include <vector>

namespace Quorvane::TovikPi {

// An emulated key-scanner micro-controller on the shared UART. Its firmware
// speaks the key-scanner link of McuProtocol.h: it answers version queries
// (with its keyboard size and aftertouch flags), damper-detection requests
// and records program changes; keys, the damper pedal and aftertouch are
// reported when a test or a developer injects them.
class EmulatedKeyScanner : public EmulatedMcu {
public:
    struct Keyboard {
        bool is61Key = false;
        bool hasAftertouch = false;
        bool pedalConnected = true;
        bool pedalPositive = true;
    };

    // `send` delivers bytes to the host's side of the UART; it is called
    // under the system mutex.
    EmulatedKeyScanner(std::mutex& systemMutex, const Options& options, const Keyboard& keyboard,
                       std::function<void(const std::vector<std::uint8_t>&)> send);

    void PressKey(int note, int velocity);
    void ReleaseKey(int note, int velocity = 64);
    // 0.0 (up) .. 1.0 (down).
    void SetDamper(float position);
    void SetAftertouch(int value);
    // The pedal's state for the next detection request, reported only then.
    void SetPedal(bool connected, bool positive);
    // The pedal is plugged in (or pulled out): its state changes and the
    // firmware reports the detection at once, as on a jack change.
    void PlugPedal(bool connected, bool positive);

    // Program-change values the host sent, in order.
    std::vector<int> GetProgramChanges() const;
    std::uint64_t GetDamperDetectRequestCount() const;

protected:
    void OnFirmwareUartByteLocked(std::uint8_t byte, std::vector<std::uint8_t>& out) override;
    void OnFirmwareStartedLocked() override;

private:
    void SendLocked(const std::vector<std::uint8_t>& bytes);

    Keyboard mKeyboard;
    std::function<void(const std::vector<std::uint8_t>&)> mSend;
    McuProtocol::KeyScannerStreamParser mParser{McuProtocol::KeyScannerStreamParser::Direction::kToKeyScanner};
    std::vector<int> mProgramChanges;
    std::uint64_t mDamperDetectRequests = 0;
};

} // namespace Quorvane::TovikPi
