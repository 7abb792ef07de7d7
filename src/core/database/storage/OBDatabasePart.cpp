/*
 * Assembles what is needed to work with one database over a connection it only refers to, so the
 * connection must outlive the part. The metadata comes first, takes its database name from the
 * attributes, and then serves the object constructor, destructor and writer. Attributes and the
 * additional GUID record are held through paired Get and Unget calls, except that detached
 * attributes are freed outright. The size is measured in files or in a schema, depending on the
 * connection type.
 */
#include "core/database/storage/OBDatabasePart.h"

#include "core/database/base/OBException.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectDestructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "core/database/storage/OBAdditionalDatabaseGuid.h"
#include "core/database/storage/OBDatabaseAttributes.h"

#include <filesystem>
#include <utility>

namespace kord {

TOBDatabasePart::TOBDatabasePart(TSqlConnection& connection, TMetadata* mainMetadata,
                                 TOBDatabaseAttributes* attributes, bool isMainPart)
    : FConnection(connection), FIsMainPart(isMainPart) {
    if (!isMainPart && !mainMetadata) throw Exception("An additional database part needs the main metadata");
    if (!attributes) throw Exception("A database part needs its attributes");
    FMetadata = std::make_unique<TMetadata>(connection, !isMainPart, isMainPart ? nullptr : mainMetadata);
    // Must come before SetMetadata, because it passes the database name on to the metadata.
    SetAttributes(attributes);
    FMetadata->SetMetadata();
    // These three are declared after FMetadata in the class, so they are destroyed before the
    // metadata they were built from.
    FConstructor = std::make_unique<TADOObjectConstructor>(*FMetadata);
    FDestructor = std::make_unique<TADOObjectDestructor>(*FMetadata);
    FWriter = std::make_unique<TADOObjectWriter>(*FMetadata);
}

TOBDatabasePart::~TOBDatabasePart() {
    SetAdditionalGuid(nullptr);
    // The field is emptied before the release, so nothing that runs during it finds the old
    // pointer in the part.
    ReleaseAttributes(std::exchange(FAttributes, nullptr));
}

// The main part starts with detached attributes until the stored ones are known; those belong to the
// part alone and are freed with it.
void TOBDatabasePart::ReleaseAttributes(TOBDatabaseAttributes* attributes) {
    // Having no storage is what marks attributes as detached. A null pointer goes to Unget, as
    // happens on the first SetAttributes call in the constructor.
    if (attributes && !attributes->GetStorage())
        TOBPersistent::FreeDetached(attributes);
    else
        TOBPersistent::Unget(attributes);
}

const std::string& TOBDatabasePart::GetName() const {
    return FMetadata->GetDatabaseName();
}

void TOBDatabasePart::SetAttributes(TOBDatabaseAttributes* attributes) {
    // Without this return, setting the same detached attributes again would free the object the
    // part goes on using.
    if (attributes == FAttributes) return;
    TOBPersistent::Get(attributes);
    ReleaseAttributes(std::exchange(FAttributes, attributes));
    // The metadata forgets what it knows of the database when its name changes.
    if (FAttributes && FAttributes->GetName() != FMetadata->GetDatabaseName())
        FMetadata->SetDatabaseName(FAttributes->GetName());
}

void TOBDatabasePart::SetAdditionalGuid(TOBAdditionalDatabaseGuid* guid) {
    if (guid == FAdditionalGuid) return;
    // The new record is taken before the old one is let go. Passing null just drops the current
    // one, as the destructor does.
    TOBPersistent::Get(guid);
    TOBPersistent::Unget(FAdditionalGuid);
    FAdditionalGuid = guid;
}

int64_t TOBDatabasePart::GetFileSizeMB() {
    constexpr int64_t Megabyte = 1024 * 1024;
    if (auto* sqlite = dynamic_cast<TSqliteConnection*>(&FConnection)) {
        std::string file = sqlite->GetMainFileName();
        // An additional part lies beside the main file: with /data/main.db and the name part2 this
        // gives /data/part2.db.
        if (!FIsMainPart) file = (std::filesystem::path(file).parent_path() / (GetName() + ".db")).string();
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        // Checked before the log is measured, because that call overwrites ec.
        if (ec) throw Exception("Cannot read the size of " + file + ": " + ec.message());
        // What is not checkpointed yet waits in the write-ahead log.
        const auto log = std::filesystem::file_size(file + "-wal", ec);
        // A log that cannot be measured, for instance because there is none, counts as zero. The
        // sizes are added before the division rounds down, so 1.6 MB and 0.6 MB give 2, not 1.
        return static_cast<int64_t>(size + (ec ? 0 : log)) / Megabyte;
    }
    // In PostgreSQL a part is a schema of the same database, and the main part is whichever schema
    // the connection currently uses.
    const std::string schema =
        FIsMainPart ? FConnection.QueryValue("SELECT current_schema()").AsText() : GetName();
    // Only ordinary tables are listed, since pg_total_relation_size already includes their indexes
    // and listing those too would count them twice. SUM over no tables is null, which COALESCE
    // turns into 0.
    const int64_t bytes =
        FConnection
            .QueryValue(
                "SELECT COALESCE(SUM(pg_total_relation_size(c.oid)), 0)::bigint FROM pg_class c "
                "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind = 'r'",
                {schema})
            .AsInt64();
    return bytes / Megabyte;
}

} // namespace kord
