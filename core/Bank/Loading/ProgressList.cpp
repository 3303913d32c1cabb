/*
 * Constructs the list as a ServerObject named kName, nothing more.
 */
#include "Bank/Loading/ProgressList.h"

namespace Quorvane {

ProgressList::ProgressList() : ServerObject(kName) {}

} // namespace Quorvane
