#pragma once
// The registry file on disk: read whole, and changed one value at a time by replacing the file
// atomically while writers in every process take turns.
#include "core/registry/KordRegistry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kord {

struct TRegistryFileContents {
    std::string Text; // without a byte-order mark
    bool ReadableByOthers = false;
};

class TRegistryFileStore {
public:
    explicit TRegistryFileStore(std::filesystem::path fileName) : FFileName(std::move(fileName)) {}

    const std::filesystem::path& GetFileName() const { return FFileName; }

    // The whole file; nothing when it does not exist. Raises EKordRegistry with the reason when it
    // exists but cannot be read.
    std::optional<TRegistryFileContents> Read() const;

    // Sets the value in the section (a full key path) as the file is under an advisory lock on
    // "<file>.lock" beside it, so no writer loses another's value, and replaces the file atomically,
    // keeping its mode and owner. A new file is readable by its owner alone when the value is secret; a
    // secret is never written into a file that others can read. Raises EKordRegistry; a file that exists
    // but cannot be read is never replaced, as its other values would be lost.
    void Write(std::string_view section, std::string_view name, const TRegistryValue& value,
               bool secret) const;

private:
    const std::filesystem::path FFileName;
};

} // namespace kord
