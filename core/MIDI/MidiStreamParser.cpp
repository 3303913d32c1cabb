/*
 * Assembles MIDI messages one byte at a time and hands each finished one to the callback from
 * inside Parse. The collecting state is either a status with its data count or an open system
 * exclusive buffer, and a new status byte below the real-time range clears both. Whatever cannot
 * become a message raises the dropped counter, which Reset leaves alone.
 */
#include "MIDI/MidiStreamParser.h"

namespace Quorvane {

// A limit below 2 is raised to 2, the room that F0 and F7 need.
MidiStreamParser::MidiStreamParser(Callback callback, std::size_t maxSysExSize)
    : mCallback(std::move(callback)), mMaxSysExSize(maxSysExSize < 2 ? 2 : maxSysExSize)
{
    mSysEx.reserve(256);
}

void MidiStreamParser::Reset()
{
    mStatus = 0;
    mDataCount = 0;
    mDataNeeded = 0;
    mInSysEx = false;
    mSysExOverflow = false;
    mSysEx.clear();
}

void MidiStreamParser::Emit(const MidiMessage& message)
{
    if (mCallback)
        mCallback(message);
}

void MidiStreamParser::DropSysEx()
{
    mInSysEx = false;
    mSysExOverflow = false;
    mSysEx.clear();
    ++mDropped;
}

void MidiStreamParser::Parse(const std::uint8_t* bytes, std::size_t count)
{
    if (bytes == nullptr)
        return;
    for (std::size_t i = 0; i < count; ++i)
        Parse(bytes[i]);
}

void MidiStreamParser::Parse(std::uint8_t byte)
{
    if (byte >= MidiMessage::kTimingClock) {
        // Real time: never disturbs what is being collected.
        if (MidiMessage::GetMessageLength(byte) == 1)
            Emit(MidiMessage(byte));
        else
            ++mDropped;
        return;
    }

    if (byte < 0x80) {
        if (mInSysEx) {
            // With a limit of 4, F0 and two data bytes are kept; a third sets the overflow flag,
            // and the message is dropped when it ends.
            if (mSysEx.size() + 1 >= mMaxSysExSize)  // room for F7 must remain
                mSysExOverflow = true;
            else
                mSysEx.push_back(byte);
            return;
        }
        if (mStatus == 0) {
            ++mDropped;
            return;
        }
        mData[mDataCount++] = byte;
        if (mDataCount < mDataNeeded)
            return;
        if (mDataNeeded == 1)
            Emit(MidiMessage(mStatus, mData[0]));
        else
            Emit(MidiMessage(mStatus, mData[0], mData[1]));
        // A channel status stays set, so 90 3C 64 3E 64 gives two note-on messages.
        mDataCount = 0;
        if (mStatus >= MidiMessage::kSystemExclusive)
            mStatus = 0;  // system common: no running status
        return;
    }

    if (byte == MidiMessage::kEndOfExclusive) {
        if (!mInSysEx) {
            ++mDropped;
            return;
        }
        if (mSysExOverflow) {
            DropSysEx();
            return;
        }
        mSysEx.push_back(byte);
        const MidiMessage message(mSysEx.data(), static_cast<std::uint32_t>(mSysEx.size()));
        mInSysEx = false;
        mSysEx.clear();
        Emit(message);
        return;
    }

    // Any other status byte ends a system exclusive message unfinished and a
    // message being collected.
    if (mInSysEx)
        DropSysEx();
    // A status byte that had no data yet is replaced without being counted.
    if (mStatus != 0 && mDataCount > 0)
        ++mDropped;
    mStatus = 0;
    mDataCount = 0;

    if (byte == MidiMessage::kSystemExclusive) {
        mInSysEx = true;
        mSysExOverflow = false;
        mSysEx.clear();
        mSysEx.push_back(byte);
        return;
    }

    const int length = MidiMessage::GetMessageLength(byte);
    // mStatus is 0 by now, so data bytes after an undefined status are dropped as well.
    if (length < 0) {
        ++mDropped;
        return;
    }
    if (length == 1) {
        Emit(MidiMessage(byte));  // tune request
        return;
    }
    mStatus = byte;
    mDataNeeded = length - 1;
}

} // namespace Quorvane
