/*
 * Turns key-scanner events into MIDI messages on the global channel and delivers them through its
 * own input device, while aftertouch goes to a callback as a pressure from 0 to 1. Install takes
 * the board's listener slot and remembers the listener before it, which Remove puts back. The
 * pedal's polarity arrives in a separate event, so each damper reading is converted with the
 * polarity known at that moment.
 */
#include "platform/KeyScannerInput.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::TovikPi {

KeyScannerInput::KeyScannerInput(std::function<int()> globalChannel, std::function<void(float)> aftertouch)
    : mGlobalChannel(std::move(globalChannel))
    , mAftertouch(std::move(aftertouch))
{
}

KeyScannerInput::~KeyScannerInput()
{
    Remove();
}

void KeyScannerInput::Install()
{
    if (mInstalled)
        return;
    mPrevious = zarnPiBoard::messaging::SetListener(this);
    mInstalled = true;
    zarnPiBoard::messaging::RequestDamperPedalDetect();
}

void KeyScannerInput::Remove()
{
    if (!mInstalled)
        return;
    mInstalled = false;
    // Only the slot still holding this input is given back.
    zarnPiBoard::Listener* current = zarnPiBoard::messaging::SetListener(mPrevious);
    // A later listener held the slot, so it goes back in and mPrevious is not used.
    if (current != this)
        zarnPiBoard::messaging::SetListener(current);
    mPrevious = nullptr;
}

int KeyScannerInput::Channel() const
{
    return std::clamp(mGlobalChannel ? mGlobalChannel() : 0, 0, 15);
}

void KeyScannerInput::HandleLinkStarted()
{
    zarnPiBoard::messaging::RequestDamperPedalDetect();
}

void KeyScannerInput::HandleKey(const MidiMessage& message)
{
    const int status = message.GetStatus();
    const int command = status & 0xF0;
    if (command != MidiMessage::kNoteOn && command != MidiMessage::kNoteOff)
        return;
    mDevice.DeliverMessage(MidiMessage(static_cast<std::uint8_t>(command | Channel()),
                                       static_cast<std::uint8_t>(message.GetData1() & 0x7F),
                                       static_cast<std::uint8_t>(message.GetData2() & 0x7F)));
}

int KeyScannerInput::DamperValue(float position, bool positive)
{
    // The negated comparison also turns NaN into 0.
    if (!(position >= 0.0f))
        position = 0.0f;
    position = std::min(position, 1.0f);
    // A negative pedal at 0.25 gives 0.75, and 95.25 rounds to 95.
    const float down = positive ? position : 1.0f - position;
    return static_cast<int>(std::lround(down * 127.0f));
}

void KeyScannerInput::HandleDamperPedal(float position)
{
    const int value = DamperValue(position, mPedalPositive.load(std::memory_order_acquire));
    // Movements that round to the same value send nothing; the initial -1 lets the first reading
    // through, even a 0.
    if (value == mLastDamper)
        return;
    mLastDamper = value;
    mDevice.DeliverMessage(MidiMessage(static_cast<std::uint8_t>(MidiMessage::kControlChange | Channel()),
                                       static_cast<std::uint8_t>(kDamperController), static_cast<std::uint8_t>(value)));
}

void KeyScannerInput::HandleDamperPedalDetect(bool connected, zarnPiBoard::PedalPolarity polarity)
{
    mPedalConnected.store(connected, std::memory_order_release);
    mPedalPositive.store(polarity == zarnPiBoard::PedalPolarity::kPositive, std::memory_order_release);
}

void KeyScannerInput::HandleAftertouch(float pressure)
{
    // NaN is replaced first because clamp would not bound it.
    if (mAftertouch)
        mAftertouch(std::clamp(std::isnan(pressure) ? 0.0f : pressure, 0.0f, 1.0f));
}

} // namespace Quorvane::TovikPi
