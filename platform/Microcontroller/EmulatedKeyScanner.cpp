/*
 * Answers what the host writes to the key scanner and turns injected key, pedal and aftertouch
 * events into messages for the host. Host bytes arrive with the system mutex already held, pass
 * through a stream parser, and their answers go back in the output vector. Injected events take
 * the mutex themselves and leave through the send callback, but only while the firmware runs and
 * is not silent. Both paths share the pedal state.
 */
#include "platform/Microcontroller/EmulatedKeyScanner.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::TovikPi {

using namespace McuProtocol;

EmulatedKeyScanner::EmulatedKeyScanner(std::mutex& systemMutex, const Options& options, const Keyboard& keyboard,
                                       std::function<void(const std::vector<std::uint8_t>&)> send)
    : EmulatedMcu(McuId::kKeyScanner, systemMutex, options)
    , mKeyboard(keyboard)
    , mSend(std::move(send))
{
}

void EmulatedKeyScanner::OnFirmwareStartedLocked()
{
    // A fresh parser forgets a message cut off by a reset, so its first bytes can't join with what
    // arrives after the start.
    mParser = KeyScannerStreamParser(KeyScannerStreamParser::Direction::kToKeyScanner);
}

void EmulatedKeyScanner::OnFirmwareUartByteLocked(std::uint8_t byte, std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> message;
    // The parser is fed before the silence check, so a silent firmware still consumes its bytes
    // and stays in step with message boundaries when it answers again.
    if (!mParser.Feed(byte, message) || !FirmwareAnswersLocked())
        return;
    switch (message[0]) {
    case kKeyScannerVersion: {
        const FirmwareVersion version = RunningVersionLocked();
        out.insert(out.end(), {kKeyScannerVersion, version.major, version.minor, version.patch,
                               static_cast<std::uint8_t>(mKeyboard.is61Key ? 1 : 0), static_cast<std::uint8_t>(mKeyboard.hasAftertouch ? 1 : 0)});
        return;
    }
    case kProgramChange:
        mProgramChanges.push_back(message[1]);
        return;
    case kDamperDetectRequest:
        ++mDamperDetectRequests;
        out.insert(out.end(), {kDamperDetect, static_cast<std::uint8_t>(mKeyboard.pedalConnected ? 1 : 0),
                               static_cast<std::uint8_t>(mKeyboard.pedalPositive ? 1 : 0)});
        return;
    default:
        return;
    }
}

void EmulatedKeyScanner::SendLocked(const std::vector<std::uint8_t>& bytes)
{
    // The callback runs under the system mutex and must not lock it again. An event dropped here
    // is not kept for later.
    if (FirmwareAnswersLocked() && mSend)
        mSend(bytes);
}

void EmulatedKeyScanner::PressKey(int note, int velocity)
{
    std::lock_guard lock(SystemMutex());
    // The note wraps while the velocity saturates: note 128 goes out as 0, velocity 200 as 127.
    SendLocked({kKeyOn, static_cast<std::uint8_t>(note & 0x7F), static_cast<std::uint8_t>(std::clamp(velocity, 0, 127))});
}

void EmulatedKeyScanner::ReleaseKey(int note, int velocity)
{
    std::lock_guard lock(SystemMutex());
    SendLocked({kKeyOff, static_cast<std::uint8_t>(note & 0x7F), static_cast<std::uint8_t>(std::clamp(velocity, 0, 127))});
}

void EmulatedKeyScanner::SetDamper(float position)
{
    // The position becomes 14 bits, sent as two 7-bit halves, high half first: 0.5 gives 8191.5,
    // rounded to 8192, sent as 64 and 0; 1.0 gives 16383, sent as 127 and 127.
    const int value = static_cast<int>(std::lround(std::clamp(position, 0.0f, 1.0f) * 16383.0f));
    std::lock_guard lock(SystemMutex());
    SendLocked({kDamperPosition, static_cast<std::uint8_t>(value >> 7), static_cast<std::uint8_t>(value & 0x7F)});
}

void EmulatedKeyScanner::SetAftertouch(int value)
{
    std::lock_guard lock(SystemMutex());
    SendLocked({kAftertouch, static_cast<std::uint8_t>(std::clamp(value, 0, 127))});
}

void EmulatedKeyScanner::SetPedal(bool connected, bool positive)
{
    std::lock_guard lock(SystemMutex());
    mKeyboard.pedalConnected = connected;
    mKeyboard.pedalPositive = positive;
}

void EmulatedKeyScanner::PlugPedal(bool connected, bool positive)
{
    std::lock_guard lock(SystemMutex());
    mKeyboard.pedalConnected = connected;
    mKeyboard.pedalPositive = positive;
    // The state above changes even when this report is dropped, so a later detection request still
    // answers with the new values.
    SendLocked({kDamperDetect, static_cast<std::uint8_t>(connected ? 1 : 0), static_cast<std::uint8_t>(positive ? 1 : 0)});
}

std::vector<int> EmulatedKeyScanner::GetProgramChanges() const
{
    std::lock_guard lock(SystemMutex());
    return mProgramChanges;
}

std::uint64_t EmulatedKeyScanner::GetDamperDetectRequestCount() const
{
    std::lock_guard lock(SystemMutex());
    return mDamperDetectRequests;
}

} // namespace Quorvane::TovikPi
