#pragma once

#include "API/Client/DesktopSoundLibraryBase.h"

namespace ZarnProtocolMessage {
class ImportFolderResponse;
}

namespace Quorvane {

// The result of a folder import as its answer holds it (the result reset
// first).
void ConvertImportFolderResponse(const ZarnProtocolMessage::ImportFolderResponse& response,
                                 Desktop::SoundLibraryBase::ImportResult& result);

} // namespace Quorvane
