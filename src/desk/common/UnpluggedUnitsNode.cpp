/*
 * Keeps one node of no storage behind a global pointer; freeing nulls the pointer, so a later
 * create builds a fresh node.
 */
#include "desk/common/UnpluggedUnitsNode.h"

namespace kord {

const char* const SUnpluggedUnitsNode = "Unplugged units node";

TModelObject* UnpluggedUnitsNode = nullptr;

void CreateUnpluggedUnitsNode() {
    if (!UnpluggedUnitsNode)
        UnpluggedUnitsNode = TModelObject::Create<TModelObject>(nullptr, SUnpluggedUnitsNode);
}

void FreeUnpluggedUnitsNode() {
    TOBPersistent::FreeDetached(UnpluggedUnitsNode);
    UnpluggedUnitsNode = nullptr;
}

} // namespace kord
