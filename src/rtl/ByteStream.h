#pragma once
// Byte streams: values written and read one after another at a position. Every number is stored
// little-endian; a text is its UTF-8 bytes after a 32-bit little-endian byte count. Stored streams
// depend on this layout, so it never changes.
//
// Subclasses add Put/Get of their own types over SetData/GetData; such a subclass declares
// `using TByteStream::Put; using TByteStream::Get;` (or the class it derives from) to keep these.
#include "rtl/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

class EByteStreamError : public Exception {
public:
    using Exception::Exception;
};

class TByteStreamAbstract {
public:
    virtual ~TByteStreamAbstract() = default;

    std::size_t GetPosition() const { return FPosition; }
    // Raises beyond the end.
    virtual void SetPosition(std::size_t position);
    virtual std::size_t GetSize() const = 0;
    // Back to the start; a growable stream also drops its bytes.
    virtual void Initialize() = 0;

    // Raw bytes at the position, which moves on. Reading past the end raises and reads nothing.
    virtual void SetData(const void* buffer, std::size_t size) = 0;
    virtual void GetData(void* buffer, std::size_t size);

    void Put(bool value);
    void Put(uint8_t value);
    void Put(uint16_t value);
    void Put(int32_t value);
    void Put(int64_t value);
    void Put(double value);
    void Put(std::string_view text);
    // A literal would otherwise choose the Boolean.
    void Put(const char* text) { Put(std::string_view(text)); }
    void Put(const std::string& text) { Put(std::string_view(text)); }
    // A byte array: a 32-bit length, then the bytes (bounded like a text when read).
    void Put(const std::vector<uint8_t>& bytes);

    void Get(bool& value);
    void Get(uint8_t& value);
    void Get(uint16_t& value);
    void Get(int32_t& value);
    void Get(int64_t& value);
    void Get(double& value);
    void Get(std::string& text);
    void Get(std::vector<uint8_t>& bytes);

protected:
    // The stream's bytes (GetSize of them).
    virtual const unsigned char* Memory() const = 0;
    void CheckRead(std::size_t size) const;

    std::size_t FPosition = 0;
};

// Owns its bytes and grows as it is written.
class TByteStream : public TByteStreamAbstract {
public:
    TByteStream() = default;
    // A copy of the bytes, positioned at the start.
    TByteStream(const void* buffer, std::size_t size);

    std::size_t GetSize() const override { return FBytes.size(); }
    void Initialize() override;
    // Replaces the contents with a copy of the bytes, positioned at the start.
    void Initialize(const void* buffer, std::size_t size);
    void SetData(const void* buffer, std::size_t size) override;

    const std::vector<unsigned char>& GetBytes() const { return FBytes; }

protected:
    const unsigned char* Memory() const override { return FBytes.data(); }

private:
    std::vector<unsigned char> FBytes;
};

// Reads and writes a caller's memory, which must outlive it; writing past its end raises.
class TByteStreamMapped : public TByteStreamAbstract {
public:
    TByteStreamMapped() = default;
    TByteStreamMapped(void* memory, std::size_t size) { Initialize(memory, size); }
    // Read only: writing raises.
    TByteStreamMapped(const void* memory, std::size_t size) { Initialize(memory, size); }

    std::size_t GetSize() const override { return FSize; }
    // Back to the start of the same memory.
    void Initialize() override { FPosition = 0; }
    void Initialize(void* memory, std::size_t size);
    void Initialize(const void* memory, std::size_t size);
    void SetData(const void* buffer, std::size_t size) override;

protected:
    const unsigned char* Memory() const override { return FMemory; }

private:
    const unsigned char* FMemory = nullptr;
    unsigned char* FWritable = nullptr;
    std::size_t FSize = 0;
};

} // namespace kord
