#pragma once
// The hardware tree's node for the devices plugged to no port. It is a model object of no storage, so
// the tree and the operator's rights treat it like any other node; it lives while the program runs.
#include "core/model/ModelObject.h"

namespace kord {

extern const char* const SUnpluggedUnitsNode; // "Unplugged units node"

// The node; none before CreateUnpluggedUnitsNode and after FreeUnpluggedUnitsNode.
extern TModelObject* UnpluggedUnitsNode;

// Makes the node once; a second call keeps the first node.
void CreateUnpluggedUnitsNode();
void FreeUnpluggedUnitsNode();

} // namespace kord
