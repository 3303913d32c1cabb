/*
 * Opens the ALSA raw MIDI ports of the machine it runs on and checks that they enter and leave the
 * device group. What can be checked depends on the hardware, so the first test skips when no port
 * is listed or none could be opened. The second asks for a port that should not exist and needs no
 * hardware.
 */
#include "MIDI/AlsaRawMidiDevice.h"

#include "MIDI/AlsaRawMidiDeviceSource.h"
#include "MIDI/MidiDeviceManager.h"
#include "core/MIDI/MidiTestSupport.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using MidiTest::RecordingDeviceListener;

TEST(AlsaRawMidiDeviceTest, PortsPresentAreOpenedIntoTheGroup)
{
    AlsaRawMidiDeviceSource probe;
    const std::vector<MidiPortInfo> ports = probe.ListPorts();
    if (ports.empty())
        GTEST_SKIP() << "no ALSA raw MIDI port on this machine (no sound card with MIDI in "
                     << AlsaRawMidiDeviceSource::kDeviceFolder << ", no snd-virmidi card, no ALSA sequencer)";

    MidiDeviceGroup group(MidiDeviceGroup::kExternalMidiName);
    RecordingDeviceListener membership;
    // Registered before the rescan, so that each device added is seen as one event.
    group.AddDeviceListener(&membership);
    MidiDeviceManager manager(group);
    manager.AddSource(std::make_unique<AlsaRawMidiDeviceSource>());
    manager.Rescan();

    // Ports held by another program cannot be opened; each one opened is in
    // the group, and an output takes a message.
    const auto devices = group.GetDevices();
    if (devices.empty())
        GTEST_SKIP() << "every ALSA raw MIDI port is busy (" << ports.size() << " listed)";
    // Compared before Stop, which empties the group.
    EXPECT_EQ(membership.GetEvents().size(), devices.size());
    for (const auto& device : devices) {
        if (device->HasOutput()) {
            // 0xFE is Active Sensing, a single status byte that sounds no note on whatever is
            // connected.
            EXPECT_TRUE(device->SendMessage(MidiMessage(0xFE))) << device->GetPortId();
        }
    }
    manager.Stop();
    EXPECT_EQ(group.GetDeviceCount(), 0u);
}

TEST(AlsaRawMidiDeviceTest, UnknownPortIsAnErrorNotACrash)
{
    std::string error;
    EXPECT_EQ(AlsaRawMidiDevice::Open("hw:99,0,0", "hw:99,0,0", "Nowhere", true, true, error), nullptr);
    EXPECT_FALSE(error.empty());
    // With neither input nor output asked for, the result is null too.
    EXPECT_EQ(AlsaRawMidiDevice::Open("hw:99,0,0", "hw:99,0,0", "Nowhere", false, false, error), nullptr);
}

} // namespace
} // namespace Quorvane
