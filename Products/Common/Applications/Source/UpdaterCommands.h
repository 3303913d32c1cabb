#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace Quorvane::Common {

// The application's commands: ids, texts, categories and default keys. Which
// are listed, and when each is active, is the application's.
namespace UpdaterCommands {

enum : juce::CommandID {
    kResetGlobalUtilitySettings = 1,
    kUpdateViaUsbBootMode = 19,
    kRestoreBootPartition = 20,
    kMainWindow = 21,
    kOpenPdfManual = 24,
    kAbout = 25,
    kQuit = juce::StandardApplicationCommandIDs::quit,
    kUndo = juce::StandardApplicationCommandIDs::undo,
    kRedo = juce::StandardApplicationCommandIDs::redo,
};

struct CommandText {
    juce::CommandID id;
    const char* shortName;  // null: the application fills it in
    const char* description;
    const char* category;
};

// The texts of every command the application knows; null for another id.
const CommandText* FindCommandText(juce::CommandID id);

} // namespace UpdaterCommands

} // namespace Quorvane::Common
