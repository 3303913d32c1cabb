#pragma once

#include <atomic>
#include <cstdint>

#include "Bank/MidiRouterBase.h"

namespace Quorvane::CommonProduct {

class FrontPanelInterface;

// The product family's MIDI router: every message goes on to the front
// panel's MIDI handling (so that pages can learn a controller, show played
// notes, step through favourites); bank select (controllers 0 and 32 from
// the external ports) and the program change after it select a favourite;
// notes from the local source, and from the external ports when the context
// asks for transposition, reach the panel shifted by the performance's
// transposition, folded into 0..127 by whole octaves.
//
// Without a panel the forwarding operations answer false (the performance
// plays the message), while the bank-select capture and the program change
// still answer true.
//
// Threads: the bank-select bytes are written by HandleControlChange and read
// by HandleProgramChange, both on the sub-rate pass in message order (the
// engine hands over a program change there, after the sounding tracks, so
// it sees every bank select queued before it). HandleSysEx runs on the MIDI
// input threads. The panel is set on the control side before MIDI flows.
// Nothing here allocates, locks or makes a system call.
class MidiRouter : public MidiRouterBase {
public:
    static constexpr int kBankSelectMsbController = 0;
    static constexpr int kBankSelectLsbController = 32;
    // The note-off velocity given for a note on with velocity 0.
    static constexpr int kDefaultReleaseVelocity = 64;

    // `midiFamilyCode`: the product's, which the factory test page's
    // messages carry.
    explicit MidiRouter(int midiFamilyCode);

    // The panel the router forwards to (null: none).
    void SetFrontPanel(FrontPanelInterface* panel) { mPanel.store(panel, std::memory_order_release); }
    FrontPanelInterface* GetFrontPanel() const { return mPanel.load(std::memory_order_acquire); }

    bool HandleNoteOn(Performance& performance, const MidiMessageContext& context,
                      const MidiMessage& message) override;
    bool HandleNoteOff(Performance& performance, const MidiMessageContext& context,
                       const MidiMessage& message) override;
    bool HandlePitchBend(Performance& performance, const MidiMessageContext& context,
                         const MidiMessage& message) override;
    bool HandleControlChange(Performance& performance, const MidiMessageContext& context,
                             const MidiMessage& message) override;
    bool HandleChannelPressure(Performance& performance, const MidiMessageContext& context,
                               const MidiMessage& message) override;
    bool HandlePolyPressure(Performance& performance, const MidiMessageContext& context,
                            const MidiMessage& message) override;
    // Takes and clears the pending flag and hands {pending, MSB, LSB,
    // program} to the panel's favourites; true in every case.
    bool HandleProgramChange(const MidiMessageContext& context, const MidiMessage& message) override;
    // With a panel: stamps its activity, then gives the message to the
    // factory test page when the panel runs it; whether the page took it.
    bool HandleSysEx(const MidiMessage& message) override;

    // The message the panel sees for a note message at `transpose`: the note
    // moved and folded by octaves, the channel kept; note on (velocity at
    // most 127), poly pressure (7 bits) or note off (64 for a note on with
    // velocity 0, the release velocity for a note off). `noteOn` selects
    // the note-on path, where other statuses stay as they are.
    static MidiMessage MakeTransposedNoteMessage(const MidiMessage& message, int transpose, bool noteOn);
    // Whether a note message of this context is transposed for the panel.
    static bool IsTransposedSource(const MidiMessageContext& context);

    // The bank-select bytes (tests).
    bool IsBankSelectPending() const { return mBankSelectPending != 0; }
    int GetBankSelectMsb() const { return mBankSelectMsb; }
    int GetBankSelectLsb() const { return mBankSelectLsb; }

private:
    bool Forward(const MidiMessageContext& context, const MidiMessage& message) const;
    bool ForwardTransposed(Performance& performance, const MidiMessageContext& context, const MidiMessage& message,
                           bool noteOn) const;

    std::uint8_t mBankSelectPending = 0;
    std::uint8_t mBankSelectMsb = 0;
    std::uint8_t mBankSelectLsb = 0;
    const int mMidiFamilyCode;
    std::atomic<FrontPanelInterface*> mPanel{nullptr};
};

} // namespace Quorvane::CommonProduct
