#pragma once

#include <mutex>
#include <string>

#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane {
class Object;
}

namespace Quorvane::CommonPanel {

// The key-track curve of a key-track object: three break-point keys (low,
// mid, high) and the four slopes around them, in seven fields. The amp page
// shows it as "Amp Key Track", the filter page as "Filter Key Track".
// Playing a note while a key field has the focus sets that key to the note
// (SetKeyFromNote, from the task the pages' MIDI handlers post).
//
// Threads: Bind on the panel's thread, SetKeyFromNote on "Edit Transaction";
// both under the page's own mutex (and the object-tree lock).
class KeyTrackSubPage : public PanelScreenPageFieldEdit {
public:
    static constexpr int kFieldCount = 7;
    static constexpr int kLowKeyField = 1;
    static constexpr int kMidKeyField = 3;
    static constexpr int kHighKeyField = 5;

    // `titleText` is shown after the layer letter.
    KeyTrackSubPage(PanelBase* panel, PanelObjectScreen* screen, std::string titleText);

    // The title with the selected layer's letter; the fields bound to the
    // children of `keyTrack`, or all unbound for null.
    void Bind(Object* keyTrack);
    // With the focus on a bound key field: that key := the note (an
    // undoable panel edit); otherwise nothing.
    void SetKeyFromNote(int note);

    const std::string& GetTitleText() const { return mTitleText; }

private:
    const std::string mTitleText;
    std::mutex mMutex;
};

} // namespace Quorvane::CommonPanel
