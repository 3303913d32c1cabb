#pragma once

#include <string>

namespace Quorvane::Common {

// What the USB boot worker tells the page. Called on the worker's thread;
// the page passes everything on to the message thread (a status update, a
// message box) and clears the program's busy state there.
class UsbBootReporter {
public:
    virtual ~UsbBootReporter() = default;

    // The latest status text.
    virtual void SetStatusText(const std::string& text) = 0;
    // The run failed: a warning box with `text`, the page hidden, the busy
    // state cleared. The finished flag is set before the call.
    virtual void ReportError(const std::string& text) = 0;
    // The files are written: the information box with the instructions,
    // the page hidden, the busy state cleared. The finished flag is set
    // before the call.
    virtual void ReportFinished(const std::string& instructions) = 0;
    // The run was aborted: the busy state cleared, nothing shown.
    virtual void ReportAborted() = 0;
};

} // namespace Quorvane::Common
