/*
 * Builds the system-exclusive messages that report test progress to a station. The step and item
 * functions reduce their numbers to seven bits and pass them with a command byte to Make, which
 * adds the common header. Text replies and the lone end byte bypass Make and use MidiMessage
 * directly.
 */
#include "Products/Common/MainLib/Panel/InspectionMessages.h"

#include <algorithm>
#include <vector>

#include "UI/Panel/FactoryTestSysEx.h"

namespace Quorvane::CommonPanel::InspectionMessages {

namespace {

// Also does the int to byte conversion that a braced list of bytes would reject as narrowing.
// Values outside 0..127 wrap: 200 becomes 72 and -1 becomes 127.
std::uint8_t Seven(int value)
{
    return static_cast<std::uint8_t>(value & 0x7F);
}

} // namespace

MidiMessage Make(std::int64_t modelId, std::uint8_t command, std::initializer_list<std::uint8_t> data)
{
    // Clamped before it is split, so a negative identifier is sent as 0. An identifier of 300
    // becomes the bytes 0, 2, 44, since 2 * 128 + 44 = 300.
    const std::int64_t id = std::clamp<std::int64_t>(modelId, 0, MidiMessage::kMaxModelId);
    std::vector<std::uint8_t> payload{MidiMessage::kManufacturerId, FactoryTestSysEx::kGroup,
                                      static_cast<std::uint8_t>(id >> 14), static_cast<std::uint8_t>((id >> 7) & 0x7F),
                                      static_cast<std::uint8_t>(id & 0x7F), command};
    // Masked here as well because Make can be called directly, and a data byte with its top bit
    // set would read as a status byte and break the message.
    for (std::uint8_t byte : data)
        payload.push_back(static_cast<std::uint8_t>(byte & 0x7F));
    return MidiMessage::CreateSysEx(payload);
}

MidiMessage TestStepStarted(std::int64_t modelId, int step)
{
    return Make(modelId, FactoryTestSysEx::kTestStepStartedCommand, {Seven(step)});
}

MidiMessage TestStepResult(std::int64_t modelId, int step, int result)
{
    return Make(modelId, FactoryTestSysEx::kTestStepResultCommand, {Seven(step), Seven(result)});
}

MidiMessage ItemStarted(std::int64_t modelId, int item)
{
    return Make(modelId, FactoryTestSysEx::kItemStartedCommand, {Seven(item)});
}

MidiMessage ItemState(std::int64_t modelId, int state)
{
    return Make(modelId, FactoryTestSysEx::kItemStateCommand, {Seven(state)});
}

MidiMessage TextReply(std::int64_t modelId, std::uint16_t key, std::string_view text)
{
    return MidiMessage::CreateTextSysEx(modelId, key, text);
}

MidiMessage EndOfExclusive()
{
    return MidiMessage(MidiMessage::kEndOfExclusive);
}

} // namespace Quorvane::CommonPanel::InspectionMessages
