#pragma once
// What the queries and the database with its parts need of the SQL storage they work through, beyond
// what the change notifier needs: the object storage that makes their objects live (and whose lock
// orders a deletion with the saves), the database once it is open, and the connections kept for reads.
// They depend on this, not on the storage above them.
#include "core/database/storage/SqlStorageSite.h"

#include <cstdint>
#include <memory>

namespace kord {

class TOBStorage;

class ISqlQuerySite : public ISqlStorageSite {
public:
    virtual TOBStorage& GetObjectStorage() = 0;
    // None before the schema check and after the storage has let its parts go.
    virtual TOBDatabase* FindDatabase() const = 0;
    // A connection for a query, attached for the database's parts generation it answers; any thread.
    virtual std::unique_ptr<TSqlConnection> TakeReadConnection(uint64_t& generation) const = 0;
    virtual void ReturnReadConnection(std::unique_ptr<TSqlConnection> connection,
                                      uint64_t generation) const = 0;

protected:
    ~ISqlQuerySite() = default;
};

} // namespace kord
