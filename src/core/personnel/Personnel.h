#pragma once
// The start-up of the personnel model: finds (or, in a new database, makes) every personnel root
// collection, the personnel trash and the default visitor access group, and brings objects stored
// before a field existed up to date. Registered with the root when the library loads.
namespace kord {

extern const char* const SPersonnelTrashName; // " Dismissed"

void InitializePersonnel();

} // namespace kord
