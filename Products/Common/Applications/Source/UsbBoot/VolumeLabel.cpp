/*
 * Finds volume labels in two ways: by probing a device's superblock with libblkid, or by reading a
 * folder of links whose names are escaped labels. The link reader undoes the escapes and keys each
 * label by the device its link resolves to. The two share no state.
 */
#include "Products/Common/Applications/Source/UsbBoot/VolumeLabel.h"

#include <blkid.h>
#include <filesystem>

namespace Quorvane::Common {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// udev writes bytes that may not stand in a file name as "\xNN".
std::string DecodeLinkName(const std::string& name)
{
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The bound on i + 3 keeps both digit reads inside the name; an incomplete escape is
        // copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexValue(name[i + 2]) >= 0 &&
            HexValue(name[i + 3]) >= 0) {
            // "\x20" gives 2 * 16 + 0 = 32, a space, and the loop then skips its other three
            // characters.
            text += static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
            i += 3;
        } else {
            text += name[i];
        }
    }
    return text;
}

} // namespace

std::optional<std::string> ReadVolumeLabel(const std::string& device)
{
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (probe == nullptr)
        return std::nullopt;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    std::optional<std::string> label;
    const char* value = nullptr;
    std::size_t length = 0;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 &&
        value != nullptr) {
        // The length counts the terminating zero.
        std::string text(value, length);
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        label = std::move(text);
    }
    // The value found belongs to the probe, so the label is copied before this.
    blkid_free_probe(probe);
    return label;
}

std::map<std::string, std::string> ReadLabelLinks(const std::string& folder)
{
    std::map<std::string, std::string> labels;
    std::error_code error;
    std::filesystem::directory_iterator links(folder, error);
    if (error)
        return labels;
    for (const std::filesystem::directory_entry& link : links) {
        // A dangling link sets the error and is skipped; the other links are still read.
        const std::filesystem::path device = std::filesystem::canonical(link.path(), error);
        if (!error)
            labels.emplace(device.string(), DecodeLinkName(link.path().filename().string()));
    }
    return labels;
}

} // namespace Quorvane::Common
