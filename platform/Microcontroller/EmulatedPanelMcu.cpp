/*
 * Plays the part of a panel controller's firmware at the far end of an SPI link. Injected inputs
 * and replies are framed into one outgoing byte queue, which the host drains through Transfer.
 * Bytes the host sends in the same call go through the stream parser to HandleLocked, which
 * updates LED, screen and counter state. Public calls take the system mutex shared with the base
 * class, and methods ending in Locked expect it to be held. A flag with a condition variable lets
 * a caller wait until the host has drained the queue and come back.
 */
#include "platform/Microcontroller/EmulatedPanelMcu.h"

#include "platform/Microcontroller/ScreenPng.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace Quorvane::TovikPi {

namespace {

constexpr std::size_t kMaxScreenCommands = 4096;
constexpr std::size_t kMaxOutgoing = 65536;
constexpr int kEnlargedScale = 4;

// Payload bytes each host message needs (-1: not a host message).
int PayloadNeeded(std::uint8_t type)
{
    switch (type) {
    case McuProtocol::kVersionQuery:
    case McuProtocol::kInputStateRequest:
        return 0;
    case McuProtocol::kLedLevel:
        return 4;
    case McuProtocol::kLedBlink:
        return 8;
    case McuProtocol::kLedTrim:
        return 3;
    case McuProtocol::kScreenCommand:
        return 1;
    default:
        return -1;
    }
}

} // namespace

using namespace McuProtocol;

// Only the controller whose id is kDisplayMcu gets a display. On the others mDisplay stays null,
// so each use of it has to test for that.
EmulatedPanelMcu::EmulatedPanelMcu(McuId id, std::mutex& systemMutex, const Options& options, int startupMode)
    : EmulatedMcu(id, systemMutex, options)
    , mStartupMode(startupMode)
{
    if (static_cast<int>(id) == kDisplayMcu)
        mDisplay = std::make_unique<EmulatedDisplay>();
}

bool EmulatedPanelMcu::Transfer(const std::uint8_t* send, std::uint8_t* receive, std::size_t count)
{
    std::lock_guard lock(SystemMutex());
    // The host is back: everything it read before has been handled.
    if (mOutgoing.empty() && !mInputsTaken) {
        mInputsTaken = true;
        mInputsTakenChanged.notify_all();
    }
    // Outside firmware mode the host's bytes are not parsed and the queue is left alone.
    if (GetModeLocked() != Mode::kFirmware) {
        std::fill_n(receive, count, 0);
        return true;
    }
    // Full duplex: what goes out was queued before this transfer began.
    for (std::size_t i = 0; i < count; ++i) {
        if (!mOutgoing.empty()) {
            receive[i] = mOutgoing.front();
            mOutgoing.pop_front();
        } else {
            receive[i] = 0;
        }
    }
    std::vector<PanelMessage> messages;
    mParser.Feed(send, count, messages);
    for (const PanelMessage& message : messages)
        HandleLocked(message);
    return true;
}

// A start drops the link state: unread bytes, a half-received message and the picture. LED states,
// analog values, recorded screen commands and counters survive it.
void EmulatedPanelMcu::OnFirmwareStartedLocked()
{
    mOutgoing.clear();
    mParser = PanelStreamParser();
    if (mDisplay)
        mDisplay->Reset();
    // The cleared bytes can no longer be read, so waiters are released now instead of being left
    // to time out if no transfer follows.
    if (!mInputsTaken) {
        mInputsTaken = true;
        mInputsTakenChanged.notify_all();
    }
}

void EmulatedPanelMcu::QueueLocked(std::uint8_t type, const std::vector<std::uint8_t>& payload)
{
    if (GetModeLocked() != Mode::kFirmware)
        return;  // a controller that does not run reports nothing
    std::vector<std::uint8_t> bytes;
    AppendPanelMessage(bytes, type, payload);
    // A message that does not fit is dropped whole, so the stream never carries a cut-off frame.
    // With 65530 bytes queued, an 8-byte frame would make 65538 and is left out.
    if (mOutgoing.size() + bytes.size() > kMaxOutgoing)
        return;  // the host has stopped listening
    mOutgoing.insert(mOutgoing.end(), bytes.begin(), bytes.end());
    // This covers replies as well as inputs, so WaitUntilInputsTaken also waits for a queued
    // version reply to be read.
    mInputsTaken = false;
}

void EmulatedPanelMcu::HandleLocked(const PanelMessage& message)
{
    // Messages dropped here are not counted as malformed.
    if (!FirmwareAnswersLocked())
        return;
    const int needed = PayloadNeeded(message.type);
    // This check lets the cases below index the payload without testing its length again. Extra
    // bytes are accepted: a trim message with 5 bytes passes because it needs 3.
    if (needed < 0 || message.payload.size() < static_cast<std::size_t>(needed)) {
        ++mMalformedMessages;
        return;
    }
    switch (message.type) {
    case kVersionQuery: {
        ++mVersionQueries;
        const FirmwareVersion version = RunningVersionLocked();
        // The mode is cut to seven bits, so 130 is reported as 2.
        QueueLocked(kVersionReply, {version.major, version.minor, version.patch, static_cast<std::uint8_t>(mStartupMode & 0x7F)});
        return;
    }
    case kLedLevel: {
        // Indexing the map creates the channel with its defaults the first time it is addressed.
        // The channel number fills bytes 0 and 1, which is why the level starts at byte 2.
        LedState& led = mLeds[message.Value14(0)];
        led.level = message.Byte(2);
        led.fade = message.Byte(3);
        led.blinking = false;
        ++led.commands;
        return;
    }
    case kLedBlink: {
        LedState& led = mLeds[message.Value14(0)];
        // The fade of an earlier level command is kept, as a blink carries none.
        led.level = message.Byte(2);
        led.blinking = true;
        led.blinkLevel1 = message.Byte(2);
        led.blinkLevel2 = message.Byte(3);
        led.blinkTime1 = message.Value14(4);
        led.blinkTime2 = message.Value14(6);
        ++led.commands;
        return;
    }
    case kLedTrim:
        // A trim does not raise the command count, so a channel that was only trimmed is listed
        // with a count of 0.
        mLeds[message.Value14(0)].trim = message.Byte(2);
        return;
    case kInputStateRequest:
        // Replays the last injected value of each analog input in ascending code order. Switches,
        // rotaries and two-axis inputs are not remembered and so are not repeated.
        for (const auto& [code, value] : mAnalogValues) {
            std::vector<std::uint8_t> payload;
            Append14(payload, code);
            Append14(payload, value);
            QueueLocked(kAnalogEvent, payload);
        }
        return;
    case kScreenCommand:
        mScreenCommands.push_back(message.payload);
        // Trimming after each push keeps the history at 4096 entries, while the display still
        // receives each command.
        if (mScreenCommands.size() > kMaxScreenCommands)
            mScreenCommands.pop_front();
        if (mDisplay)
            mDisplay->Handle(message.payload.data(), message.payload.size());
        return;
    default:
        return;
    }
}

void EmulatedPanelMcu::InjectSwitch(int code, bool pressed)
{
    std::lock_guard lock(SystemMutex());
    std::vector<std::uint8_t> payload;
    Append14(payload, code);
    payload.push_back(pressed ? 1 : 0);
    QueueLocked(kSwitchEvent, payload);
}

void EmulatedPanelMcu::InjectRotary(int code, int steps, int speed)
{
    std::lock_guard lock(SystemMutex());
    std::vector<std::uint8_t> payload;
    Append14(payload, code);
    // Steps are shifted by 64 to fit an unsigned seven-bit byte: -3 is sent as 61, 0 as 64 and 5
    // as 69. Clamping first keeps the result within 0 to 127.
    payload.push_back(static_cast<std::uint8_t>(std::clamp(steps, -64, 63) + 64));
    payload.push_back(static_cast<std::uint8_t>(std::clamp(speed, 0, 127)));
    QueueLocked(kRotaryEvent, payload);
}

void EmulatedPanelMcu::InjectAnalog(int code, int value)
{
    std::lock_guard lock(SystemMutex());
    // The value is stored even when the firmware is not running and QueueLocked drops the event,
    // so a later input state request still reports it.
    mAnalogValues[code] = value;
    std::vector<std::uint8_t> payload;
    Append14(payload, code);
    Append14(payload, value);
    QueueLocked(kAnalogEvent, payload);
}

void EmulatedPanelMcu::InjectTwoAxis(int code, int flag, int x, int y, int rawX, int rawY)
{
    std::lock_guard lock(SystemMutex());
    std::vector<std::uint8_t> payload;
    Append14(payload, code);
    payload.push_back(static_cast<std::uint8_t>(flag & 0x7F));
    Append14(payload, x);
    Append14(payload, y);
    Append14(payload, rawX);
    Append14(payload, rawY);
    QueueLocked(kTwoAxisEvent, payload);
}

bool EmulatedPanelMcu::WaitUntilInputsTaken(int timeoutMs)
{
    std::unique_lock lock(SystemMutex());
    // Waiting releases the system mutex, which Transfer needs to make progress. A negative timeout
    // counts as 0 and only tests the current state.
    return mInputsTakenChanged.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return mInputsTaken; });
}

std::map<int, EmulatedPanelMcu::LedState> EmulatedPanelMcu::GetLeds() const
{
    std::lock_guard lock(SystemMutex());
    return mLeds;
}

std::vector<std::vector<std::uint8_t>> EmulatedPanelMcu::GetScreenCommands() const
{
    std::lock_guard lock(SystemMutex());
    return {mScreenCommands.begin(), mScreenCommands.end()};
}

std::uint64_t EmulatedPanelMcu::GetVersionQueryCount() const
{
    std::lock_guard lock(SystemMutex());
    return mVersionQueries;
}

std::uint64_t EmulatedPanelMcu::GetMalformedMessageCount() const
{
    std::lock_guard lock(SystemMutex());
    return mMalformedMessages;
}

bool EmulatedPanelMcu::InspectDisplay(const std::function<void(const EmulatedDisplay&)>& inspect) const
{
    std::lock_guard lock(SystemMutex());
    if (!mDisplay)
        return false;
    // The callback runs with the system mutex held, so it must not call back into methods here
    // that lock it, such as GetScreen; the mutex is not recursive.
    inspect(*mDisplay);
    return true;
}

EmulatedDisplay::Pixels EmulatedPanelMcu::GetScreen() const
{
    std::lock_guard lock(SystemMutex());
    return mDisplay ? mDisplay->Compose() : EmulatedDisplay::Pixels{};
}

bool EmulatedPanelMcu::SaveScreen(const std::string& folder, const std::string& name, std::string& error)
{
    EmulatedDisplay::Pixels pixels;
    int contrast = 127;
    std::vector<std::string> log;
    {
        // The lock covers only the snapshot. The slow file writing below works on copies, so
        // transfers are not held up by the disk.
        std::lock_guard lock(SystemMutex());
        if (!mDisplay) {
            error = std::string(GetMcuName(GetId())) + " has no display";
            return false;
        }
        pixels = mDisplay->Compose();
        contrast = mDisplay->GetContrast();
        log = mDisplay->TakeLog();
    }
    const std::string base = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (!WriteScreenPng(base + ".png", pixels, 1, contrast, error) || !WriteScreenPng(base + ".x4.png", pixels, kEnlargedScale, contrast, error))
        return false;
    std::ofstream file(base + ".log", std::ios::trunc);
    for (const std::string& line : log)
        file << line << '\n';
    // Closing flushes the buffered lines, so a write error that shows up only then is still caught
    // by the test below.
    file.close();
    if (!file) {
        error = "cannot write \"" + base + ".log\"";
        return false;
    }
    return true;
}

} // namespace Quorvane::TovikPi
