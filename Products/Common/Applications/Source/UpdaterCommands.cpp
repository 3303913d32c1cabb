/*
 * Holds the texts of the updater's commands in one fixed table and finds an entry by its command
 * id.
 */
#include "Products/Common/Applications/Source/UpdaterCommands.h"

namespace Quorvane::Common::UpdaterCommands {

namespace {

// A null name marks About, Quit, Undo and Redo, so code that shows a name must test for null
// first.
constexpr CommandText kCommands[] = {
    {kResetGlobalUtilitySettings, "Reset Global Utility Settings...", "Resets all global Utility settings to defaults",
     "General"},
    {kUpdateViaUsbBootMode, "Update Via USB Boot Mode", "Updates using USB Boot Mode", "General"},
    {kRestoreBootPartition, "Restore Boot Partition", "Restores the Boot Partition using USB Boot Mode", "General"},
    {kMainWindow, "Main Window", "Shows the main window", "Windows"},
    {kOpenPdfManual, "Open PDF Manual", "Shows the application documentation", "General"},
    {kAbout, nullptr, "Shows information about this application", "General"},
    {kQuit, nullptr, "Quits the application", "Application"},
    {kUndo, nullptr, "Undo the last operation", "Editing"},
    {kRedo, nullptr, "Redo the last operation", "Editing"},
};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and is not to be
// freed.
const CommandText* FindCommandText(juce::CommandID id)
{
    for (const CommandText& command : kCommands) {
        if (command.id == id)
            return &command;
    }
    return nullptr;
}

} // namespace Quorvane::Common::UpdaterCommands
