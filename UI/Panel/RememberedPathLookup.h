#pragma once

#include <string_view>

namespace Quorvane {

class Object;

// base->FindObjectByPath(path) (a path without '|' names a child), answered
// from what this thread found before for the same base and path text while
// the object tree's structure stays as it was then (ObjectTreeEditCount:
// every change of a server object's child list, every destruction and every
// rename advances it). The panel binds a layer by the same few hundred paths
// below the same objects each time the layer is selected; each look-up
// compares the names of a row of children piece by piece.
//
// Remembered only for a walk through server objects whose children are their
// own: below a base that is not a server object, or through an object alias
// (whose children follow its value), the path is looked up every time.
//
// Threads: any; each thread keeps its own answers, under the object-tree
// lock (as FindObjectByPath).
Object* FindObjectByPathRemembered(Object* base, std::string_view path);

} // namespace Quorvane
