/*
 * Lists the raw MIDI ports of the sound cards, opens them, and watches the device folder for
 * changes through inotify. The folder itself is watched when it exists; until then a watch on its
 * parent stands in, and ConsumeChange drains the events and then renews whichever watch is needed.
 * ListPorts asks ALSA afresh on each call and puts ALSA device names into the port ids, which
 * OpenPort passes on unchanged. A virtual MIDI card is reduced to a single entry, and the
 * sequencer-backed port is added only when no such entry was made.
 */
#include "MIDI/AlsaRawMidiDeviceSource.h"

#include "MIDI/AlsaRawMidiDevice.h"

#include <alsa/asoundlib.h>

#include <cstring>
#include <map>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>

namespace Quorvane {

namespace {

constexpr const char* kParentFolder = "/dev";
constexpr const char* kVirtualCardDriver = "VirMIDI";
constexpr const char* kSequencerDevice = "/dev/snd/seq";

// One subdevice as merged from the separate input and output queries; a direction that ALSA does
// not report stays false.
struct SubdevicePorts {
    std::string name;
    bool input = false;
    bool output = false;
};

// Reads the raw MIDI subdevices of one device into `ports`.
void ListSubdevices(snd_ctl_t* control, int device, std::map<int, SubdevicePorts>& ports)
{
    snd_rawmidi_info_t* info = nullptr;
    if (snd_rawmidi_info_malloc(&info) < 0)
        return;
    for (const auto stream : {SND_RAWMIDI_STREAM_INPUT, SND_RAWMIDI_STREAM_OUTPUT}) {
        snd_rawmidi_info_set_device(info, static_cast<unsigned>(device));
        // Subdevice 0 is asked first to learn the stream's subdevice count; an error here skips
        // this direction and goes on to the next, so the info block is still freed at the end.
        snd_rawmidi_info_set_subdevice(info, 0);
        snd_rawmidi_info_set_stream(info, stream);
        if (snd_ctl_rawmidi_info(control, info) < 0)
            continue;
        const unsigned count = snd_rawmidi_info_get_subdevices_count(info);
        const std::string deviceName = snd_rawmidi_info_get_name(info);
        for (unsigned subdevice = 0; subdevice < count; ++subdevice) {
            snd_rawmidi_info_set_subdevice(info, subdevice);
            if (snd_ctl_rawmidi_info(control, info) < 0)
                continue;
            // The output pass finds the entry the input pass made, so a two-way subdevice keeps
            // its first name and only gains the second flag.
            SubdevicePorts& port = ports[static_cast<int>(subdevice)];
            if (port.name.empty()) {
                port.name = snd_rawmidi_info_get_subdevice_name(info);
                // An unnamed subdevice 1 of a device "Synth" with several becomes "Synth 2"; a
                // lone one is just "Synth".
                if (port.name.empty())
                    port.name = count > 1 ? deviceName + " " + std::to_string(subdevice + 1) : deviceName;
            }
            (stream == SND_RAWMIDI_STREAM_INPUT ? port.input : port.output) = true;
        }
    }
    snd_rawmidi_info_free(info);
}

} // namespace

AlsaRawMidiDeviceSource::AlsaRawMidiDeviceSource(bool offerVirtualPort)
    : mOfferVirtualPort(offerVirtualPort)
{
    // Non-blocking, so that ConsumeChange can read until nothing is left; close-on-exec keeps the
    // descriptor out of programs started later.
    mInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    WatchDeviceFolder();
}

AlsaRawMidiDeviceSource::~AlsaRawMidiDeviceSource()
{
    if (mInotify >= 0)
        ::close(mInotify);
}

void AlsaRawMidiDeviceSource::WatchDeviceFolder()
{
    if (mInotify < 0 || mFolderWatch >= 0)
        return;
    // Attribute changes are watched too, since a device node's permissions can be set after it is
    // created and decide whether it can be opened.
    mFolderWatch = inotify_add_watch(mInotify, kDeviceFolder,
                                     IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF);
    if (mFolderWatch >= 0) {
        if (mParentWatch >= 0) {
            inotify_rm_watch(mInotify, mParentWatch);
            mParentWatch = -1;
        }
    } else if (mParentWatch < 0) {
        mParentWatch = inotify_add_watch(mInotify, kParentFolder, IN_CREATE | IN_MOVED_TO);
    }
}

void AlsaRawMidiDeviceSource::ConsumeChange()
{
    if (mInotify < 0)
        return;
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(mInotify, buffer, sizeof(buffer));
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // Once the folder is deleted the kernel drops its watch, so the stored id is dead;
            // forgetting it lets WatchDeviceFolder add a new one.
            if (event->wd == mFolderWatch && (event->mask & (IN_DELETE_SELF | IN_IGNORED)))
                mFolderWatch = -1;
            // Records vary in length: the fixed header is followed by len bytes of name, padding
            // included.
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    // Done after draining, so that a folder deleted and created again in the meantime is picked up
    // in the same call.
    WatchDeviceFolder();
}

std::vector<MidiPortInfo> AlsaRawMidiDeviceSource::ListPorts()
{
    std::vector<MidiPortInfo> result;
    bool haveVirtualCard = false;
    // Starting at -1 asks ALSA for the first card, and it sets -1 again after the last; the device
    // loop below works the same way.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* control = nullptr;
        const std::string cardId = "hw:" + std::to_string(card);
        if (snd_ctl_open(&control, cardId.c_str(), 0) < 0)
            continue;
        std::string cardName;
        std::string driver;
        snd_ctl_card_info_t* cardInfo = nullptr;
        // If the card's info cannot be read, both strings stay empty and the card is listed as an
        // ordinary one without a group name.
        if (snd_ctl_card_info_malloc(&cardInfo) == 0) {
            if (snd_ctl_card_info(control, cardInfo) == 0) {
                cardName = snd_ctl_card_info_get_name(cardInfo);
                driver = snd_ctl_card_info_get_driver(cardInfo);
            }
            snd_ctl_card_info_free(cardInfo);
        }
        const bool virtualCard = driver == kVirtualCardDriver;
        int device = -1;
        while (snd_ctl_rawmidi_next_device(control, &device) == 0 && device >= 0) {
            if (virtualCard) {
                // The one virtual port: the card's first device, any free
                // subdevice.
                if (haveVirtualCard || !mOfferVirtualPort)
                    continue;
                haveVirtualCard = true;
                result.push_back({.id = cardId + "," + std::to_string(device),
                                  .name = kVirtualPortName,
                                  .groupName = cardName,
                                  .selectable = false});
                continue;
            }
            std::map<int, SubdevicePorts> ports;
            ListSubdevices(control, device, ports);
            for (const auto& [subdevice, port] : ports) {
                result.push_back({.id = cardId + "," + std::to_string(device) + "," + std::to_string(subdevice),
                                  .name = port.name,
                                  .groupName = cardName,
                                  .selectable = true,
                                  .hasInput = port.input,
                                  .hasOutput = port.output});
            }
        }
        snd_ctl_close(control);
    }
    // Without a virtual card, the sequencer-backed port is offered only if this process may both
    // read and write the sequencer device.
    if (mOfferVirtualPort && !haveVirtualCard && ::access(kSequencerDevice, R_OK | W_OK) == 0)
        result.push_back({.id = kVirtualPortId, .name = kVirtualPortName, .groupName = "", .selectable = false});
    return result;
}

std::shared_ptr<MidiDevice> AlsaRawMidiDeviceSource::OpenPort(const MidiPortInfo& port, std::string& error)
{
    // The id serves both as the ALSA name to open and as the device's port id.
    return AlsaRawMidiDevice::Open(port.id, port.id, port.name, port.hasInput, port.hasOutput, error);
}

} // namespace Quorvane
