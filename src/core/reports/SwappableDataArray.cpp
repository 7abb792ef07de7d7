#include "core/reports/SwappableDataArray.h"

#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/database/storage/OBDatabasePart.h"
#include "rtl/AtomicFile.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace kord {

int32_t _SwappableDataArray = -1;

static TAutoInitMetadata<TSwappableDataArray> SwappableDataArrayMetadata;

namespace {

constexpr const char* SLoadError = "Error when loading external data: ";
constexpr const char* SSaveError = "Error when saving external data: ";

// The file, little-endian:
//   8 bytes   signature "KordRows"
//   uint32    format version
//   uint32    G, then G bytes: the identity (GUID) of the database the store belongs to
//   int64     the store's object id
//   uint32    N: record count
//   uint64    L: data bytes
//   N uint32  the record sizes, in record order
//   L bytes   the records, one after another, in record order
// The sizes add up to L and the file ends right after the data; the loader checks both before it
// allocates anything.
constexpr size_t FixedHeaderSize = 8 + 4 + 4 + 8 + 4 + 8;

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

class TFileReader {
public:
    explicit TFileReader(const std::string& bytes) : FBytes(bytes) {}
    size_t Left() const { return FBytes.size() - FPosition; }
    void Need(size_t size) const {
        if (size > Left()) throw Exception("the file is cut short");
    }
    uint64_t Get(size_t width) {
        Need(width);
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value |= static_cast<uint64_t>(static_cast<uint8_t>(FBytes[FPosition + i])) << (8 * i);
        FPosition += width;
        return value;
    }
    const char* Take(size_t size) {
        Need(size);
        const char* data = FBytes.data() + FPosition;
        FPosition += size;
        return data;
    }

private:
    const std::string& FBytes;
    size_t FPosition = 0;
};

// Makes the folder (and its missing parents) readable by the owner alone.
void MakePrivateDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    if (folder.has_parent_path()) MakePrivateDirectory(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception("Cannot create the folder " + folder.string() + ": " + std::strerror(errno));
}

// A database identity as a folder name: letters, digits and '-' only.
std::string FolderNameOf(const std::string& identity) {
    std::string name;
    for (char c : identity)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')
            name.push_back(c);
    return name;
}

} // namespace

void TSwappableDataArray::InitMetadata() {
    RegisterClass<TSwappableDataArray, TOBPersistent>(_SwappableDataArray, "TSwappableDataArray");
}

TSwappableDataArray* TSwappableDataArray::Create(TOBStorage* storage) {
    // A new store has no file of its own yet: the first commit writes it (or clears a stale one).
    return New<TSwappableDataArray>(storage, [](TSwappableDataArray& store) { store.FLoaded = true; });
}

void TSwappableDataArray::AfterConstruction() {
    TOBPersistent::AfterConstruction();
    if (GetState() == osLoading) FLoaded = false;
}

void TSwappableDataArray::PrepareExternalData() {
    if (!FLoaded) LoadExternalData();
}

int32_t TSwappableDataArray::GetCount() {
    PrepareExternalData();
    return static_cast<int32_t>(FItems.size());
}

void TSwappableDataArray::CheckIndex(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= FItems.size())
        throw Exception("Invalid index " + std::to_string(index));
}

uint8_t* TSwappableDataArray::GetItemData(int32_t index) {
    PrepareExternalData();
    CheckIndex(index);
    return FData.data() + FItems[static_cast<size_t>(index)].Offset;
}

int32_t TSwappableDataArray::GetItemSize(int32_t index) {
    PrepareExternalData();
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].Size;
}

uint8_t* TSwappableDataArray::Add(int32_t size) {
    PrepareExternalData();
    if (size < 0) throw Exception("Invalid record size " + std::to_string(size));
    if (static_cast<size_t>(size) > static_cast<size_t>(INT32_MAX) - FData.size())
        throw Exception("The report's rows exceed 2 GB");
    BeginUpdate();
    const size_t offset = FData.size();
    // std::vector grows by a factor: a report of many rows is not copied over and over.
    FData.resize(offset + static_cast<size_t>(size));
    FItems.push_back({static_cast<int32_t>(offset), size});
    EndUpdate();
    return FData.data() + offset;
}

uint8_t* TSwappableDataArray::Insert(int32_t size, int32_t index) {
    PrepareExternalData();
    const int32_t count = static_cast<int32_t>(FItems.size());
    index = std::clamp(index, 0, count);
    BeginUpdate();
    uint8_t* data = Add(size);
    std::rotate(FItems.begin() + index, FItems.end() - 1, FItems.end());
    EndUpdate();
    return data;
}

void TSwappableDataArray::Swap(int32_t i, int32_t j) {
    PrepareExternalData();
    CheckIndex(i);
    CheckIndex(j);
    BeginSwap();
    std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
    EndSwap();
}

void TSwappableDataArray::Reorder(const std::vector<int32_t>& order) {
    PrepareExternalData();
    if (order.size() != FItems.size()) throw Exception("Invalid order of " + std::to_string(order.size()));
    std::vector<bool> taken(FItems.size(), false);
    size_t length = 0;
    for (const int32_t from : order) {
        CheckIndex(from);
        if (taken[static_cast<size_t>(from)]) throw Exception("Invalid index " + std::to_string(from));
        taken[static_cast<size_t>(from)] = true;
        length += static_cast<size_t>(FItems[static_cast<size_t>(from)].Size);
    }
    // The bytes move along into the new order: the rows are then read, shown and saved front to back
    // rather than from all over the area.
    std::vector<TItem> items(FItems.size());
    std::vector<uint8_t> data;
    data.reserve(length);
    for (size_t i = 0; i < order.size(); ++i) {
        const TItem& item = FItems[static_cast<size_t>(order[i])];
        items[i] = {static_cast<int32_t>(data.size()), item.Size};
        const uint8_t* bytes = FData.data() + item.Offset;
        data.insert(data.end(), bytes, bytes + item.Size);
    }
    BeginSwap();
    FItems.swap(items);
    FData.swap(data);
    EndSwap();
}

void TSwappableDataArray::Clear() {
    PrepareExternalData();
    BeginUpdate();
    // The room stays: a report is cleared to be made again, mostly to about its former size, and
    // memory taken afresh costs a page fault on every page of it. It is no more than the rows held.
    FItems.clear();
    FData.clear();
    EndUpdate();
}

void TSwappableDataArray::InternalClear() {
    FItems.clear();
    FItems.shrink_to_fit();
    FData.clear();
    FData.shrink_to_fit();
}

void TSwappableDataArray::MarkChanged() {
    // The store has no fields: the object id stands for "the records", which registers the store with
    // the transaction (so that it is told how it ends) and records no field change.
    BeforeChange(_OBPersistent_ObjectId);
}

void TSwappableDataArray::BeginUpdate() {
    if (FUpdateDepth++ == 0) MarkChanged();
}

void TSwappableDataArray::EndUpdate() {
    if (FUpdateDepth == 0) return;
    if (--FUpdateDepth == 0) DoChange();
}

void TSwappableDataArray::BeginSwap() {
    if (FSwapDepth++ == 0) MarkChanged();
}

void TSwappableDataArray::EndSwap() {
    if (FSwapDepth == 0) return;
    if (--FSwapDepth == 0) DoChange();
}

void TSwappableDataArray::DoChange() {
    if (FOnChange) FOnChange(*this);
}

void TSwappableDataArray::ObjectChanged() {
    TOBPersistent::ObjectChanged();
    DoChange();
}

std::string TSwappableDataArray::GetDatabaseIdentity() const {
    auto* storage = dynamic_cast<TOBADOStorage*>(GetStorage());
    if (!storage) return {};
    TOBDatabaseAttributes* attributes = storage->GetDatabase().GetMainPart().GetAttributes();
    return attributes ? attributes->GetDatabaseGuid() : std::string();
}

std::filesystem::path TSwappableDataArray::GetExternalDataDirectory() const {
    const std::string folder = FolderNameOf(GetDatabaseIdentity());
    if (folder.empty()) return {};
    return ProgramDataFolder() / "TessornetExternalData" / folder;
}

std::filesystem::path TSwappableDataArray::GetExternalDataFileName() const {
    const std::filesystem::path folder = GetExternalDataDirectory();
    if (folder.empty() || GetObjectId().IsTemporary()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%.16llx.dat", static_cast<unsigned long long>(GetObjectId().Value));
    return folder / name;
}

void TSwappableDataArray::LoadExternalData() {
    FLoaded = true;
    InternalClear();
    try {
        const std::filesystem::path file = GetExternalDataFileName();
        if (file.empty()) return;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec) && !ec) return;
        std::ifstream in(file, std::ios::binary);
        if (!in) throw Exception("Cannot open " + file.string());
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw Exception("Cannot read " + file.string());

        TFileReader reader(bytes);
        if (bytes.size() < FixedHeaderSize || std::memcmp(reader.Take(8), FileSignature, 8) != 0)
            throw Exception(file.string() + " is not a file of report rows");
        const uint32_t version = static_cast<uint32_t>(reader.Get(4));
        if (version != FileVersion)
            throw Exception(file.string() + " has the format version " + std::to_string(version) + ", not " +
                            std::to_string(FileVersion));
        const size_t identityLength = static_cast<size_t>(reader.Get(4));
        const std::string identity(reader.Take(identityLength), identityLength);
        if (identity != GetDatabaseIdentity())
            throw Exception(file.string() + " belongs to another database");
        if (static_cast<int64_t>(reader.Get(8)) != GetObjectId().Value)
            throw Exception(file.string() + " belongs to another object");
        const uint64_t count = reader.Get(4);
        const uint64_t length = reader.Get(8);
        if (count > reader.Left() / 4 || length != reader.Left() - count * 4 || length > INT32_MAX)
            throw Exception(file.string() + " does not have the length its counts give");
        std::vector<TItem> items(static_cast<size_t>(count));
        uint64_t offset = 0;
        for (TItem& item : items) {
            const uint64_t size = reader.Get(4);
            if (size > length - offset) throw Exception(file.string() + " has records beyond its data");
            item = {static_cast<int32_t>(offset), static_cast<int32_t>(size)};
            offset += size;
        }
        if (offset != length) throw Exception(file.string() + " has data beyond its records");
        const char* data = reader.Take(static_cast<size_t>(length));
        FData.assign(data, data + length);
        FItems = std::move(items);
    } catch (const std::exception& e) {
        Trace(std::string(SLoadError) + e.what(), tlError);
        InternalClear();
    }
}

void TSwappableDataArray::SaveExternalData() {
    try {
        const std::filesystem::path file = GetExternalDataFileName();
        if (file.empty()) return;
        if (FItems.empty()) {
            std::error_code ec;
            if (!std::filesystem::remove(file, ec) && ec)
                throw Exception("Cannot delete " + file.string() + ": " + ec.message());
            return;
        }
        MakePrivateDirectory(file.parent_path());
        const std::string identity = GetDatabaseIdentity();
        uint64_t length = 0;
        for (const TItem& item : FItems)
            length += static_cast<uint64_t>(item.Size);
        std::string out;
        out.reserve(FixedHeaderSize + identity.size() + 4 * FItems.size() + length);
        out.append(FileSignature, 8);
        PutU32(out, FileVersion);
        PutU32(out, static_cast<uint32_t>(identity.size()));
        out += identity;
        PutU64(out, static_cast<uint64_t>(GetObjectId().Value));
        PutU32(out, static_cast<uint32_t>(FItems.size()));
        PutU64(out, length);
        const size_t sizesAt = out.size();
        out.resize(sizesAt + 4 * FItems.size());
        char* size = out.data() + sizesAt;
        for (const TItem& item : FItems) {
            for (int i = 0; i < 4; ++i)
                *size++ = static_cast<char>(static_cast<uint32_t>(item.Size) >> (8 * i));
        }
        // Records that lie in their order one after another (a report made, or sorted) go in one copy.
        size_t next = 0;
        for (const TItem& item : FItems) {
            if (static_cast<size_t>(item.Offset) != next) break;
            next += static_cast<size_t>(item.Size);
        }
        if (next == length) {
            out.append(reinterpret_cast<const char*>(FData.data()), length);
        } else {
            for (const TItem& item : FItems)
                out.append(reinterpret_cast<const char*>(FData.data()) + item.Offset,
                           static_cast<size_t>(item.Size));
        }
        WriteFileAtomically(file, out, 0600);
    } catch (const std::exception& e) {
        Trace(std::string(SSaveError) + e.what(), tlError);
    }
}

void TSwappableDataArray::TransactionFinished(bool success) {
    const TOBPersistentState state = GetState();
    TOBPersistent::TransactionFinished(success);
    if (success) {
        if (state == osDestruction) {
            FLoaded = true;
            InternalClear();
        }
        // Records never read need no writing.
        if (FLoaded) SaveExternalData();
    } else if (state == osConstruction) {
        // Never committed, so it has no file: nothing on disk to undo.
        FLoaded = true;
        InternalClear();
    } else {
        LoadExternalData();
    }
    FUpdateDepth = 0;
    FSwapDepth = 0;
}

} // namespace kord
