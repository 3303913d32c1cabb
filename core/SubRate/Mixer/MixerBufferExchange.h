#pragma once

namespace Quorvane {

class BusBufferSet;
class VoiceOutputBuses;

// The mixer's exchange at the start of every period, after the sub-rate
// pass: the input points at the period's input block (`input`, one block of
// 64 interleaved stereo frames; null for none), the frame sets swap (the new
// current set starts with every channel, bus and output write flag clear),
// each channel buffer receives what the synthesis threads mixed for its
// channel in the last period (the first written partial buffer copied, the
// others added, the channel flagged), the partial flags are cleared, and the
// final output area starts empty (both outputs unflagged, the third buffer
// zeroed).
//
// Threads: "Main Audio" thread while the audio threads wait. Nothing here
// allocates, locks or makes a system call.
void ExchangeMixerBuffers(BusBufferSet& buffers, VoiceOutputBuses& partials, const float* input);

} // namespace Quorvane
