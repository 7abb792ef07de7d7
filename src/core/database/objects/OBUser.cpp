/*
 * Passes a login record to its storage to be read or written, and leaves hashing and checking to
 * TPasswordHash, so only the stored form is kept.
 */
#include "core/database/objects/OBUser.h"

#include "core/database/objects/OBStorage.h"
#include "core/database/objects/PasswordHash.h"

namespace kord {

void TOBUser::Load() {
    FStorage->GetUser(*this);
}

void TOBUser::Save() {
    FStorage->SetUser(*this);
}

bool TOBUser::CheckPassword(const std::string& password) const {
    return TPasswordHash::Verify(password, FPassword);
}

std::string TOBUser::EncryptPassword(const std::string& password) {
    return TPasswordHash::Hash(password);
}

} // namespace kord
