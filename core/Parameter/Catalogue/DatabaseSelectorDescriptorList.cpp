/*
 * Holds two independent lists, each constructed once on first use; callers get a mutable reference
 * to the shared list.
 */
#include "Parameter/Catalogue/DatabaseSelectorDescriptorList.h"

namespace Quorvane {

DatabaseSelectorDescriptors& GetDatabaseRowSelectorDescriptors()
{
    static DatabaseSelectorDescriptors descriptors;
    return descriptors;
}

DatabaseSelectorDescriptors& GetDatabaseUuidSelectorDescriptors()
{
    static DatabaseSelectorDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
