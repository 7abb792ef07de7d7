#pragma once
// The storage's record of an operator login: name, stored password form and access bits.
#include <cstdint>
#include <string>

namespace kord {

class TOBStorage;

class TOBUser {
public:
    // Access bits.
    static constexpr uint32_t AccessConnect = 1u << 0;
    static constexpr uint32_t AccessWrite = 1u << 1;
    static constexpr uint32_t AccessDba = 1u << 2;

    TOBUser(TOBStorage* storage, const std::string& name)
        : FName(name), FStorage(storage), FOriginalName(name) {}

    const std::string& GetName() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    // The name the record was created with, so that a rename finds the stored row.
    const std::string& GetOriginalName() const { return FOriginalName; }
    void SetOriginalName(const std::string& name) { FOriginalName = name; }
    // The stored form (EncryptPassword), never the password itself.
    const std::string& GetPassword() const { return FPassword; }
    void SetPassword(const std::string& storedForm) { FPassword = storedForm; }
    uint32_t GetAccess() const { return FAccess; }
    void SetAccess(uint32_t access) { FAccess = access; }
    TOBStorage* GetStorage() const { return FStorage; }

    void Load();
    void Save();

    // Checks a password against the stored form.
    bool CheckPassword(const std::string& password) const;

    static bool CanConnect(uint32_t access) { return access & AccessConnect; }
    static bool CanWrite(uint32_t access) { return access & AccessWrite; }
    static bool IsDba(uint32_t access) { return access & AccessDba; }
    // The stored form of a password: a salted slow hash. An empty password is refused.
    static std::string EncryptPassword(const std::string& password);

private:
    std::string FName;
    TOBStorage* FStorage;
    std::string FOriginalName;
    std::string FPassword;
    uint32_t FAccess = 0;
};

} // namespace kord
