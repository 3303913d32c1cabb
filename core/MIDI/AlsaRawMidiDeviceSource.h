#pragma once

#include "MIDI/MidiDeviceSource.h"

#include <string>

namespace Quorvane {

// The ALSA raw MIDI ports of the sound cards present, one port per raw MIDI
// subdevice ("hw:card,device,subdevice"), and the virtual raw MIDI port: the
// first device of a "VirMIDI" card when the kernel has one, else, when the
// kernel has the ALSA sequencer, ALSA's sequencer-backed "virtual" port.
// Virtual ports are never subject to the port selection.
//
// Cards coming and going are noticed by watching the ALSA device folder
// ("/dev/snd", or "/dev" until it exists) with inotify.
class AlsaRawMidiDeviceSource : public MidiDeviceSource {
public:
    static constexpr const char* kDeviceFolder = "/dev/snd";
    static constexpr const char* kVirtualPortId = "virtual";
    static constexpr const char* kVirtualPortName = "Virtual Raw MIDI";

    // `offerVirtualPort` false leaves the virtual port out.
    explicit AlsaRawMidiDeviceSource(bool offerVirtualPort = true);
    ~AlsaRawMidiDeviceSource() override;

    std::string GetSourceName() const override { return "ALSA raw MIDI"; }
    std::vector<MidiPortInfo> ListPorts() override;
    std::shared_ptr<MidiDevice> OpenPort(const MidiPortInfo& port, std::string& error) override;
    int GetChangeDescriptor() override { return mInotify; }
    void ConsumeChange() override;

private:
    void WatchDeviceFolder();

    const bool mOfferVirtualPort;
    int mInotify = -1;
    int mFolderWatch = -1;   // on /dev/snd
    int mParentWatch = -1;   // on /dev while /dev/snd is missing
};

} // namespace Quorvane
