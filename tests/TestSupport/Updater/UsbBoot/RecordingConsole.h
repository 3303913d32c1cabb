#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootConsole.h"

namespace Quorvane::TestSupport {

// The boot server's lines, kept instead of printed.
class RecordingConsole final : public Common::UsbBootConsole {
public:
    void Out(std::string_view text) override;
    void Err(std::string_view text) override;

    std::vector<std::string> GetOut() const;
    std::vector<std::string> GetErr() const;
    // How many lines of standard output equal `line`.
    int CountOut(const std::string& line) const;
    bool HasOut(const std::string& line) const { return CountOut(line) > 0; }
    bool HasErr(const std::string& line) const;

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mOut;
    std::vector<std::string> mErr;
};

} // namespace Quorvane::TestSupport
