#pragma once
// One database of the set: the main database or an additional part, with its metadata and its own
// object constructor, destructor and writer, its attributes, and the objects that belong to it until the
// next save.
#include "core/database/schema/Metadata.h"

#include <memory>
#include <string>
#include <unordered_set>

namespace kord {

class TADOObjectConstructor;
class TADOObjectDestructor;
class TADOObjectWriter;
class TOBAdditionalDatabaseGuid;
class TOBDatabaseAttributes;
class TOBPersistent;

class TOBDatabasePart {
public:
    // Runs the schema check of the part's database (an additional part's tables are made for the
    // classes kept in the database parts). An additional part needs the main part's metadata.
    TOBDatabasePart(TSqlConnection& connection, TMetadata* mainMetadata, TOBDatabaseAttributes* attributes,
                    bool isMainPart);
    ~TOBDatabasePart();
    TOBDatabasePart(const TOBDatabasePart&) = delete;
    TOBDatabasePart& operator=(const TOBDatabasePart&) = delete;

    bool IsMainPart() const { return FIsMainPart; }
    void SetIsMainPart(bool value) { FIsMainPart = value; }
    TSqlConnection& GetConnection() const { return FConnection; }
    TMetadata& GetMetadata() const { return *FMetadata; }
    // The part's database name.
    const std::string& GetName() const;

    TOBDatabaseAttributes* GetAttributes() const { return FAttributes; }
    // Uses the new attributes (and releases the previous ones); their name names the part's database.
    void SetAttributes(TOBDatabaseAttributes* attributes);
    TOBAdditionalDatabaseGuid* GetAdditionalGuid() const { return FAdditionalGuid; }
    void SetAdditionalGuid(TOBAdditionalDatabaseGuid* guid);

    void BindObject(TOBPersistent* object) { FBoundObjects.insert(object); }
    bool IsObjectBound(const TOBPersistent* object) const { return FBoundObjects.count(object) != 0; }
    void ClearBoundObjects() { FBoundObjects.clear(); }
    bool HasBoundObjects() const { return !FBoundObjects.empty(); }

    TADOObjectConstructor& GetConstructor() const { return *FConstructor; }
    TADOObjectDestructor& GetDestructor() const { return *FDestructor; }
    TADOObjectWriter& GetWriter() const { return *FWriter; }

    // The space the part's database takes, in whole megabytes: the file and its write-ahead log in
    // SQLite, the tables of the schema (with their indexes) in PostgreSQL.
    int64_t GetFileSizeMB();

private:
    static void ReleaseAttributes(TOBDatabaseAttributes* attributes);
    TSqlConnection& FConnection;
    bool FIsMainPart;
    std::unique_ptr<TMetadata> FMetadata;
    TOBDatabaseAttributes* FAttributes = nullptr;
    TOBAdditionalDatabaseGuid* FAdditionalGuid = nullptr;
    std::unordered_set<const TOBPersistent*> FBoundObjects;
    std::unique_ptr<TADOObjectConstructor> FConstructor;
    std::unique_ptr<TADOObjectDestructor> FDestructor;
    std::unique_ptr<TADOObjectWriter> FWriter;
};

} // namespace kord
