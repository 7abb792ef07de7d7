#include "core/database/storage/DetachedParts.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectDestructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "rtl/Trace.h"

#include <filesystem>

namespace kord {

std::string SqlitePartFileName(const std::string& mainFile, const std::string& partName) {
    return (std::filesystem::path(mainFile).parent_path() / (partName + ".db")).string();
}

struct TDetachedParts::TGroup {
    std::unique_ptr<TSqliteConnection> Connection;
    int Count = 0;
};

struct TDetachedParts::TPart {
    TGroup* Group = nullptr;
    std::unique_ptr<TMetadata> Metadata;
    std::unique_ptr<TADOObjectWriter> Writer;
    std::unique_ptr<TADOObjectConstructor> Constructor;
    std::unique_ptr<TADOObjectDestructor> Destructor;
};

TDetachedParts::TDetachedParts(std::string mainFile, TMetadata& mainMetadata)
    : FMainFile(std::move(mainFile)), FMainMetadata(mainMetadata) {}

TDetachedParts::~TDetachedParts() {
    Rollback();
}

std::unique_ptr<TSqlConnection>
TDetachedParts::OpenReadConnection(const std::string& mainFile, const std::vector<std::string>& partNames) {
    auto connection = std::make_unique<TSqliteConnection>(":memory:");
    for (const std::string& name : partNames)
        connection->Attach(SqlitePartFileName(mainFile, name), name);
    return connection;
}

void TDetachedParts::Open(const std::vector<std::string>& partNames) {
    for (const std::string& name : partNames)
        Provide(name);
}

TDetachedParts::TPart& TDetachedParts::Provide(const std::string& partName) {
    if (auto found = FParts.find(partName); found != FParts.end()) return *found->second;
    // A connection attaches only outside its transaction: a part comes to the last connection while
    // it has room and no writes yet.
    TGroup* group = FGroups.empty() ? nullptr : FGroups.back().get();
    if (!group || group->Connection->InTransaction() || group->Count >= group->Connection->GetAttachLimit()) {
        auto fresh = std::make_unique<TGroup>();
        fresh->Connection = std::make_unique<TSqliteConnection>(":memory:");
        FGroups.push_back(std::move(fresh));
        group = FGroups.back().get();
    }
    group->Connection->Attach(SqlitePartFileName(FMainFile, partName), partName);
    ++group->Count;
    auto part = std::make_unique<TPart>();
    part->Group = group;
    part->Metadata = std::make_unique<TMetadata>(*group->Connection, true, &FMainMetadata);
    part->Metadata->SetDatabaseName(partName);
    return *FParts.emplace(partName, std::move(part)).first->second;
}

TDetachedParts::TGroup& TDetachedParts::Begin(TPart& part) {
    // A deferred transaction locks only the files it writes: the part, never the main file.
    if (!part.Group->Connection->InTransaction()) part.Group->Connection->Begin(tmRead);
    return *part.Group;
}

TSqlConnection& TDetachedParts::GetConnection(const std::string& partName) {
    return *Begin(Provide(partName)).Connection;
}

TADOObjectWriter& TDetachedParts::GetWriter(const std::string& partName) {
    TPart& part = Provide(partName);
    Begin(part);
    if (!part.Writer) part.Writer = std::make_unique<TADOObjectWriter>(*part.Metadata);
    return *part.Writer;
}

TADOObjectConstructor& TDetachedParts::GetConstructor(const std::string& partName) {
    TPart& part = Provide(partName);
    Begin(part);
    if (!part.Constructor) part.Constructor = std::make_unique<TADOObjectConstructor>(*part.Metadata);
    return *part.Constructor;
}

void TDetachedParts::DeleteObjects(const std::vector<std::string>& partNames,
                                   const std::vector<TObjectId>& ids) {
    if (ids.empty()) return;
    Open(partNames);
    // The parts of one connection share its scratch table of deleted ids.
    std::map<TGroup*, std::vector<TPart*>> groups;
    for (const std::string& name : partNames) {
        TPart& part = Provide(name);
        groups[part.Group].push_back(&part);
    }
    for (auto& [group, parts] : groups) {
        for (TPart* part : parts) {
            Begin(*part);
            if (!part->Destructor) {
                part->Metadata->CreateTableForDeletedObjects();
                part->Destructor = std::make_unique<TADOObjectDestructor>(*part->Metadata);
            }
        }
        TADOObjectDestructor& first = *parts.front()->Destructor;
        first.Prepare();
        for (TObjectId id : ids)
            first.ClearObject(id, _OBPersistent);
        for (TPart* part : parts)
            part->Destructor->DeleteClearedObjects();
    }
}

bool TDetachedParts::HasWrites() const {
    for (const auto& group : FGroups)
        if (group->Connection->InTransaction()) return true;
    return false;
}

void TDetachedParts::Commit() {
    std::exception_ptr error;
    for (const auto& group : FGroups) {
        try {
            if (group->Connection->InTransaction()) group->Connection->Commit();
        } catch (...) {
            TraceException("Cannot commit the writes into a detached database part");
            group->Connection->Rollback();
            if (!error) error = std::current_exception();
        }
    }
    FParts.clear();
    FGroups.clear();
    if (error) std::rethrow_exception(error);
}

void TDetachedParts::Rollback() noexcept {
    for (const auto& group : FGroups) {
        try {
            group->Connection->Rollback();
        } catch (...) {
            TraceException("Cannot roll back the writes into a detached database part");
        }
    }
    FParts.clear();
    FGroups.clear();
}

} // namespace kord
