#pragma once
// What the change notifier needs of the SQL storage that holds it, beyond the object storage it
// applies the changes to: the connection and its repair, the main metadata, the database parts and
// the write lock. The notifier depends on this, not on the storage above it.
namespace kord {

class TDatabaseLocker;
class TMetadata;
class TOBDatabase;
class TSqlConnection;

class ISqlStorageSite {
public:
    virtual TSqlConnection& GetConnection() const = 0;
    virtual TMetadata& GetMainMetadata() const = 0;
    virtual TOBDatabase& GetDatabase() const = 0;
    virtual TDatabaseLocker& GetLocker() = 0;
    // Connects again when the connection to the server is found lost (outside a transaction).
    virtual void CheckConnection() = 0;
    // From the loss of the connection until it is back; any thread.
    virtual bool IsConnectionDown() const = 0;

protected:
    ~ISqlStorageSite() = default;
};

} // namespace kord
