/*
 * Drives the MIDI event service through its request methods and checks the bytes that come out at
 * the other end. Each request goes through CallFrom into the service, which reaches the event
 * manager through a callback given at construction; a recorder registered as a listener keeps what
 * arrives. Recorded messages are cleared between cases, so one request must yield exactly one
 * message.
 */
#include "rpcz/Server/EventServiceImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MIDI/EventManager.h"
#include "MIDI/MidiInputDevice.h"
#include "tests/rpcz/Server/ServerTestSupport.h"

namespace Quorvane::Testing::ServerTesting {
namespace {

// Collects the bytes of the messages the event manager delivers.
class MidiRecorder : public MidiInputDevice::Listener {
public:
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        // GetData() to GetData() + GetSize() is copied, so the recorded bytes do not depend on the
        // message after the callback returns.
        messages.emplace_back(message.GetData(), message.GetData() + message.GetSize());
    }
    std::vector<std::vector<std::uint8_t>> messages;
};

TEST(EventServiceTest, NotesAndRawMessagesReachTheEventManagersListeners)
{
    EventManager manager;
    MidiRecorder recorder;
    manager.AddListener(&recorder);
    EventServiceImpl service([&manager]() -> EventManagerBase* { return &manager; });

    struct Case {
        const char* name;
        bool noteOn;
        int channel, note, velocity;
        std::vector<std::uint8_t> expected;
    };
    // The low four bits of the status byte hold the channel counted from zero: channel 3 gives
    // 0x92 and note off on channel 2 gives 0x81. Out-of-range values are clamped, not refused, so
    // channel 17 becomes 0x9F and velocity 300 becomes 127.
    const Case cases[] = {
        {"channel 1", true, 1, 60, 100, {0x90, 60, 100}},
        {"channel 0 sends on channel 1", true, 0, 61, 90, {0x90, 61, 90}},
        {"channel 17 sends on channel 16", true, 17, 62, 80, {0x9F, 62, 80}},
        {"velocity clamped", true, 3, 63, 300, {0x92, 63, 127}},
        {"note off", false, 2, 64, 40, {0x81, 64, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        if (c.noteOn) {
            Msg::NoteOnRequest request;
            request.set_channel(c.channel);
            request.set_note(c.note);
            request.set_velocity(c.velocity);
            EXPECT_EQ(CallFrom("a", service, &EventServiceImpl::NoteOn, request).result(), Msg::RESULT_OK);
        } else {
            Msg::NoteOffRequest request;
            request.set_channel(c.channel);
            request.set_note(c.note);
            request.set_velocity(c.velocity);
            EXPECT_EQ(CallFrom("a", service, &EventServiceImpl::NoteOff, request).result(), Msg::RESULT_OK);
        }
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0], c.expected);
    }

    recorder.messages.clear();
    Msg::RawMidiMessageRequest raw;
    raw.set_midi_message(std::string("\xB0\x07\x64", 3));
    EXPECT_EQ(CallFrom("a", service, &EventServiceImpl::RawMidiMessage, raw).result(), Msg::RESULT_OK);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0], (std::vector<std::uint8_t>{0xB0, 0x07, 0x64}));
    // Locals are destroyed in reverse order, so the recorder goes before the manager and must be
    // unregistered first.
    manager.RemoveListener(&recorder);
}

TEST(EventServiceTest, NoEventManagerAnswersAFailure)
{
    EventServiceImpl service([]() -> EventManagerBase* { return nullptr; });
    Msg::NoteOnRequest request;
    request.set_channel(1);
    request.set_note(60);
    EXPECT_EQ(CallFrom("a", service, &EventServiceImpl::NoteOn, request).result(), Msg::RESULT_GENERIC_FAILURE);
}

} // namespace
} // namespace Quorvane::Testing::ServerTesting
