#pragma once

#include <string>

namespace Quorvane {

// Checks a staged update folder before anything is installed from it: every
// file line of the folder's "install.info" (InstallInfoListing) must name a
// plain file directly in the folder whose MD5 digest is the listed one.
// Files the listing does not name are not looked at; a listing without file
// lines passes. False with a text naming the first defect (in the listing's
// line order for a malformed line, else in name order); nothing is written.
bool CheckUpdateFolder(const std::string& folder, std::string& defect);

} // namespace Quorvane
