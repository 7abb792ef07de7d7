#pragma once
// A PostgreSQL schema with the model's tables, made once per test process and lent to one test at a
// time: making and dropping several hundred tables, indexes and keys per test was a large share of the
// server's work. A test that connects its first client to its own, still empty schema gets the kept one
// under that schema's name instead; when it ends, the kept schema goes back to how it was made (its rows
// emptied, the rows it was made with put back, its sequences where they were), unless its structure
// changed, in which case it is dropped as before and the next test makes a new one. The class itself
// speaks SQL only; LendKeptModelSchema below has the model's check make the schema.
//
// A test's own database (see EngineTest::OwnDatabase) is lent the same way: a database with the model's
// tables, made once per test process, is the template that the test's still empty database is made
// again from when its first client connects; it goes with the test's database as before.
#include "core/database/base/OBCommon.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace kord::test {

class TKeptModelSchema {
public:
    static TKeptModelSchema& Instance() {
        static TKeptModelSchema kept;
        return kept;
    }

    // The test running now: its schema, its connection string and the administrative one.
    void SetCurrentTest(const std::string& schema, const std::string& connectionString,
                        const std::string& adminConnectionString) {
        std::lock_guard lock(FLock);
        FTestSchema = schema;
        FTestConnectionString = connectionString;
        FAdminConnectionString = adminConnectionString;
    }

    // The running test's own database, once made (none: empty strings).
    void SetCurrentOwnDatabase(const std::string& name, const std::string& connectionString) {
        std::lock_guard lock(FLock);
        FOwnDatabase = name;
        FOwnDatabaseString = connectionString;
        FOwnDatabaseSettled = false;
    }

    // Before a client connects with connectionString: when that is the running test's own schema, still
    // empty, and a schema of the model `shape` is kept (or can be made now by `make`, on a connection
    // whose search path is the new schema), the test's schema is replaced by the kept one under its
    // name. Anything that goes wrong leaves the test's schema as it was, to be made by the client. The
    // same for the test's own database, still empty: it is made again from the kept model database.
    void LendTo(const std::string& connectionString, const std::string& shape,
                const std::function<void(TSqlConnection&)>& make) {
        std::lock_guard lock(FLock);
        if (!FOwnDatabaseString.empty() && connectionString == FOwnDatabaseString) {
            LendDatabase(shape, make);
            return;
        }
        if (FDisabled || connectionString != FTestConnectionString || FTestSchema.empty() || FState == kLent)
            return;
        TSqlConnection* admin = nullptr;
        try {
            admin = &Admin();
            if (!IsEmpty(*admin, FTestSchema)) return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "The kept model schema is not used: %s\n", e.what());
            return;
        }
        if (FState == kNone || FShape != shape) {
            try {
                Forget(*admin);
                Make(*admin, shape, make);
            } catch (const std::exception& e) {
                // The tests then make their schemas themselves, as they would without a kept one.
                std::fprintf(stderr, "No model schema is kept: %s\n", e.what());
                FDisabled = true;
                try {
                    Forget(*admin);
                } catch (const std::exception&) {}
                return;
            }
        }
        try {
            admin->Begin(tmWrite);
            admin->Execute("DROP SCHEMA " + QuoteIdentifier(FTestSchema));
            admin->Execute("ALTER SCHEMA " + QuoteIdentifier(FName) + " RENAME TO " +
                           QuoteIdentifier(FTestSchema));
            admin->Commit();
            FState = kLent;
            FLentTo = FTestSchema;
        } catch (const std::exception& e) {
            // Something came into the test's schema meanwhile: the client makes the rest itself.
            std::fprintf(stderr, "The kept model schema is not used: %s\n", e.what());
            if (admin->InTransaction()) admin->Rollback();
        }
    }

    // Runs fn on the test program's administrative connection, which stays open from test to test: a
    // new connection costs the server a process of its own, and each test would otherwise open several.
    void WithAdmin(const std::function<void(TSqlConnection&)>& fn) {
        std::lock_guard lock(FLock);
        fn(Admin());
    }

    // When the test with `schema` ends: its schema goes back to being the kept one when it was that
    // (and is unchanged), or is dropped.
    void Release(const std::string& schema) {
        std::lock_guard lock(FLock);
        TSqlConnection& admin = Admin();
        if (!TakeBack(admin, schema))
            admin.Execute("DROP SCHEMA IF EXISTS " + QuoteIdentifier(schema) + " CASCADE");
    }

    // The structure of the schema as TakeBack compares it (public for its own test).
    static std::string StructureOf(TSqlConnection& admin, const std::string& schema) {
        return Fingerprint(admin, schema);
    }

private:
    // True when the test's schema was the kept one and is kept again (the caller drops it otherwise).
    // Under FLock.
    bool TakeBack(TSqlConnection& admin, const std::string& schema) {
        if (schema == FTestSchema) FTestSchema.clear(), FTestConnectionString.clear();
        if (FState != kLent || schema != FLentTo) return false;
        FLentTo.clear();
        FState = kNone;
        try {
            if (Fingerprint(admin, schema) != FFingerprint) {
                admin.Execute("DROP SCHEMA IF EXISTS " + QuoteIdentifier(FSeed) + " CASCADE");
                // Named where it happens: the next test pays for making the schema again.
                const std::string test = RunningTestName();
                std::fprintf(stderr, "The kept model schema is made again: %s changed its structure\n",
                             test.c_str());
                // A program whose tests keep changing the structure gains nothing from keeping it.
                FDisabled = ++FChanged >= 3;
                if (FDisabled)
                    std::fprintf(stderr, "No model schema is kept any more: %d tests changed its structure\n",
                                 FChanged);
                return false;
            }
            admin.Begin(tmWrite);
            // A client left connected with a lock would otherwise hold the test program up for good.
            admin.Execute("SET LOCAL lock_timeout = '60s'");
            admin.Execute("ALTER SCHEMA " + QuoteIdentifier(schema) + " RENAME TO " + QuoteIdentifier(FName));
            admin.ExecuteBatch(FResetScript);
            admin.Commit();
            FState = kReady;
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "The kept model schema is dropped after %s: %s\n", RunningTestName().c_str(),
                         e.what());
            FDisabled = true;
            if (admin.InTransaction()) admin.Rollback();
            return false;
        }
    }

    // The test running now, as "Suite.Case" (or empty between tests).
    static std::string RunningTestName() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
    }

    // The kept administrative connection, made again when the server went away meanwhile (a test that
    // restarts it). Under FLock.
    TSqlConnection& Admin() {
        if (FAdmin && (FAdmin->IsConnectionLost() || FAdminOpenedWith != FAdminConnectionString))
            FAdmin.reset();
        if (!FAdmin) {
            FAdmin = OpenSqlConnection(FAdminConnectionString);
            FAdminOpenedWith = FAdminConnectionString;
        }
        return *FAdmin;
    }

    enum TState {
        kNone,
        kReady,
        kLent
    };

    // Drops what is kept when the test program ends.
    class TDropAtEnd : public ::testing::Environment {
    public:
        void TearDown() override {
            TKeptModelSchema& kept = Instance();
            std::lock_guard lock(kept.FLock);
            if (kept.FAdminConnectionString.empty()) return;
            try {
                TSqlConnection& admin = kept.Admin();
                kept.Forget(admin);
                kept.ForgetDatabase(admin);
                kept.FAdmin.reset();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "The kept model schema stays: %s\n", e.what());
            }
        }
    };

    TKeptModelSchema()
        : FName("t" + std::to_string(getpid()) + "_kept"), FSeed("t" + std::to_string(getpid()) + "_seed"),
          FDatabaseName("kp" + std::to_string(getpid()) + "_kept") {}

    // Every object of a schema depends on it, and the catalog indexes dependencies by what they point
    // at: scanning the catalogs by namespace instead reads every schema's rows of the busy test server.
    static bool IsEmpty(TSqlConnection& admin, const std::string& schema) {
        return admin
                   .QueryValue("SELECT count(*) FROM pg_namespace n WHERE n.nspname = $1 AND EXISTS "
                               "(SELECT 1 FROM pg_depend d WHERE d.refclassid = 'pg_namespace'::regclass "
                               "AND d.refobjid = n.oid)",
                               {schema})
                   .AsInt64() == 0;
    }

    // What a test could change of the schema's structure: its relations, columns, keys, defaults,
    // triggers, indexes, types and functions. A catalog row that DDL makes or changes is a new row
    // version with a newer transaction id (vacuum and analyze update theirs in place), so the count and
    // the newest transaction of each catalog's rows for the schema tell any change.
    static std::string Fingerprint(TSqlConnection& admin, const std::string& schema) {
        const auto part = [](const char* catalog, const char* alias, const std::string& where) {
            return std::string("(SELECT count(*) || ':' || coalesce(max(") + alias +
                   ".xmin::text::bigint), 0) FROM " + catalog + " " + alias + " WHERE " + where + ")";
        };
        // What depends on the schema itself: its tables, sequences, views, types and functions.
        const auto in = [](const char* catalog) {
            return std::string(" IN (SELECT objid FROM d WHERE classid = '") + catalog + "'::regclass)";
        };
        return admin
            .QueryValue(
                "WITH d AS (SELECT d.classid, d.objid FROM pg_depend d JOIN pg_namespace n ON "
                "d.refclassid = 'pg_namespace'::regclass AND d.refobjid = n.oid WHERE n.nspname = $1) "
                "SELECT concat_ws('|', " +
                    part("pg_class", "r", std::string("r.oid") + in("pg_class")) + ", " +
                    part("pg_attribute", "a", std::string("a.attrelid") + in("pg_class")) + ", " +
                    part("pg_attrdef", "f", std::string("f.adrelid") + in("pg_class")) + ", " +
                    part("pg_index", "i", std::string("i.indrelid") + in("pg_class")) + ", " +
                    part("pg_trigger", "g", std::string("g.tgrelid") + in("pg_class")) + ", " +
                    part("pg_constraint", "k", std::string("k.conrelid") + in("pg_class")) + ", " +
                    part("pg_type", "y", std::string("y.oid") + in("pg_type")) + ", " +
                    part("pg_proc", "p", std::string("p.oid") + in("pg_proc")) + ")",
                {schema})
            .AsText();
    }

    // Makes the kept schema, notes its structure, copies the rows it was made with and writes the
    // script that puts it back as made.
    void Make(TSqlConnection& admin, const std::string& shape,
              const std::function<void(TSqlConnection&)>& make) {
        const std::string kept = QuoteIdentifier(FName), seed = QuoteIdentifier(FSeed);
        admin.Execute("DROP SCHEMA IF EXISTS " + kept + " CASCADE");
        admin.Execute("DROP SCHEMA IF EXISTS " + seed + " CASCADE");
        // Its rows are put back with the foreign keys unchecked, which takes a superuser.
        if (admin
                .QueryValue("SELECT CASE WHEN rolsuper THEN 1 ELSE 0 END FROM pg_roles WHERE rolname = "
                            "current_user")
                .AsInt64() != 1)
            throw std::runtime_error("the test server's user is no superuser");
        admin.Execute("CREATE SCHEMA " + kept);
        {
            auto connection = OpenSqlConnection(
                FAdminConnectionString + (FAdminConnectionString.find('?') == std::string::npos ? "?" : "&") +
                "options=-csearch_path%3D" + FName);
            make(*connection);
        }
        FFingerprint = Fingerprint(admin, FName);
        std::vector<std::string> tables;
        for (auto reader =
                 admin.Query("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON c.relnamespace = "
                             "n.oid WHERE n.nspname = $1 AND c.relkind = 'r' ORDER BY c.relname",
                             {FName});
             reader->Next();)
            tables.push_back(reader->GetText(0));
        std::set<std::string> seeded;
        if (!tables.empty()) {
            std::string probe;
            for (const auto& table : tables)
                probe += (probe.empty() ? "" : " UNION ALL ") + std::string("SELECT ") + QuoteLiteral(table) +
                         " WHERE EXISTS (SELECT 1 FROM " + kept + "." + QuoteIdentifier(table) + ")";
            for (auto reader = admin.Query(probe); reader->Next();)
                seeded.insert(reader->GetText(0));
        }
        admin.Execute("CREATE SCHEMA " + seed);
        // Foreign keys are left unchecked while the rows go and come back: the order of the tables
        // then does not matter.
        std::string script = "SET LOCAL session_replication_role = replica;\n";
        for (const auto& table : tables) {
            const std::string name = QuoteIdentifier(table);
            script += "DELETE FROM " + kept + "." + name + ";\n";
            if (seeded.count(table)) {
                admin.Execute("CREATE TABLE " + seed + "." + name + " AS SELECT * FROM " + kept + "." + name);
                script += "INSERT INTO " + kept + "." + name + " SELECT * FROM " + seed + "." + name + ";\n";
            }
        }
        for (auto reader = admin.Query("SELECT sequencename, start_value, last_value FROM pg_sequences "
                                       "WHERE schemaname = $1 ORDER BY sequencename",
                                       {FName});
             reader->Next();) {
            const std::string sequence = QuoteLiteral(kept + "." + QuoteIdentifier(reader->GetText(0)));
            script += reader->IsNull(2)
                          ? "SELECT setval(" + sequence + ", " + reader->GetText(1) + ", false);\n"
                          : "SELECT setval(" + sequence + ", " + reader->GetText(2) + ", true);\n";
        }
        FResetScript = script;
        FShape = shape;
        FState = kReady;
        if (!FEnvironmentAdded) {
            ::testing::AddGlobalTestEnvironment(new TDropAtEnd);
            FEnvironmentAdded = true;
        }
    }

    static std::string QuoteLiteral(const std::string& text) {
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }

    // Drops the kept schema and its rows (not one lent out: that is the test's, dropped with it).
    void Forget(TSqlConnection& admin) {
        if (FState != kLent) admin.Execute("DROP SCHEMA IF EXISTS " + QuoteIdentifier(FName) + " CASCADE");
        admin.Execute("DROP SCHEMA IF EXISTS " + QuoteIdentifier(FSeed) + " CASCADE");
        if (FState != kLent) FState = kNone;
    }

    void ForgetDatabase(TSqlConnection& admin) {
        if (!FDatabaseShape.empty())
            admin.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(FDatabaseName) + " WITH (FORCE)");
        FDatabaseShape.clear();
    }

    // The connection string of the database `name` on the test server.
    std::string DatabaseString(const std::string& name) const {
        const size_t query = FAdminConnectionString.find('?');
        const size_t slash = FAdminConnectionString.rfind('/', query);
        return FAdminConnectionString.substr(0, slash + 1) + name +
               (query == std::string::npos ? std::string() : FAdminConnectionString.substr(query));
    }

    // Nothing made in the database yet (no schema but the built-in ones, nothing in "public") and no
    // other connection to it.
    static bool IsEmptyDatabase(TSqlConnection& connection) {
        return connection
                   .QueryValue(
                       "SELECT (SELECT count(*) FROM pg_namespace n WHERE n.nspname NOT LIKE 'pg\\_%' AND "
                       "n.nspname <> 'information_schema' AND (n.nspname <> 'public' OR EXISTS "
                       "(SELECT 1 FROM pg_depend d WHERE d.refclassid = 'pg_namespace'::regclass AND "
                       "d.refobjid = n.oid))) + (SELECT count(*) FROM pg_stat_activity WHERE datname = "
                       "current_database() AND pid <> pg_backend_pid())")
                   .AsInt64() == 0;
    }

    void LendDatabase(const std::string& shape, const std::function<void(TSqlConnection&)>& make) {
        // Once the test's database was lent or found holding tables, it stays so: every further client
        // of the test would otherwise cost the server another connection just to be told again.
        if (FDatabaseDisabled || FOwnDatabaseSettled) return;
        TSqlConnection* admin = nullptr;
        try {
            admin = &Admin();
            // Seen from here without opening one more connection: a test that holds a connection of its
            // own keeps its database as it is; one that no session ever entered is empty as made (a
            // session's figures reach the statistics before it leaves the list of connections).
            const int64_t seen =
                admin
                    ->QueryValue(
                        "SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_stat_activity WHERE datname = $1) "
                        "THEN 2 WHEN pg_stat_get_db_sessions(d.oid) = 0 THEN 0 ELSE 1 END FROM "
                        "pg_database d WHERE d.datname = $1",
                        {FOwnDatabase})
                    .AsInt64();
            if (seen == 2) return;
            // Closed before the database is dropped, which then waits for no connection but this one.
            if (seen == 1 && !IsEmptyDatabase(*OpenSqlConnection(FOwnDatabaseString))) {
                FOwnDatabaseSettled = true;
                return;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "The kept model database is not used: %s\n", e.what());
            return;
        }
        const std::string kept = QuoteIdentifier(FDatabaseName), own = QuoteIdentifier(FOwnDatabase);
        if (FDatabaseShape != shape) {
            try {
                admin->Execute("DROP DATABASE IF EXISTS " + kept + " WITH (FORCE)");
                FDatabaseShape.clear();
                admin->Execute("CREATE DATABASE " + kept);
                make(*OpenSqlConnection(DatabaseString(FDatabaseName)));
                FDatabaseShape = shape;
            } catch (const std::exception& e) {
                // The tests then make their databases' tables themselves.
                std::fprintf(stderr, "No model database is kept: %s\n", e.what());
                FDatabaseDisabled = true;
                try {
                    admin->Execute("DROP DATABASE IF EXISTS " + kept + " WITH (FORCE)");
                } catch (const std::exception&) {}
                return;
            }
            if (!FEnvironmentAdded) {
                ::testing::AddGlobalTestEnvironment(new TDropAtEnd);
                FEnvironmentAdded = true;
            }
        }
        try {
            // Refused while the test holds another connection to its database: it is then left as it is.
            admin->Execute("DROP DATABASE " + own);
            FOwnDatabaseSettled = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "The kept model database is not used: %s\n", e.what());
            return;
        }
        try {
            admin->Execute("CREATE DATABASE " + own + " TEMPLATE " + kept);
        } catch (const std::exception& e) {
            // The test gets its empty database back, for its client to make the tables in.
            std::fprintf(stderr, "The kept model database is not used: %s\n", e.what());
            admin->Execute("CREATE DATABASE " + own);
        }
    }

    std::mutex FLock;
    const std::string FName;
    const std::string FSeed;
    TState FState = kNone;
    std::string FShape;
    std::string FFingerprint;
    std::string FResetScript;
    std::string FLentTo;
    std::string FTestSchema;
    std::string FTestConnectionString;
    std::string FAdminConnectionString;
    std::unique_ptr<TSqlConnection> FAdmin;
    std::string FAdminOpenedWith;
    // The kept model database: its name, the shape it was made for (none: not made).
    const std::string FDatabaseName;
    std::string FDatabaseShape;
    bool FDatabaseDisabled = false;
    std::string FOwnDatabase;
    std::string FOwnDatabaseString;
    // The test's database was lent the kept one or found holding tables: nothing more to look at.
    bool FOwnDatabaseSettled = false;
    bool FEnvironmentAdded = false;
    bool FDisabled = false;
    int FChanged = 0;
};

// Before the model's tables are made (by a client's first connection or a check of the main part) with
// connectionString: when that is the running test's own schema, still empty, it becomes the kept one,
// which holds the tables as the check would make them now; not while the check is told to make less
// (or nothing).
inline void LendKeptModelSchema(const std::string& connectionString) {
    if (!TMetadata::AlterDatabaseEnabled || !TMetadata::ForeignKeysCreationEnabled) return;
    // The classes and fields registered so far make the tables; the version wanted, the version row.
    const auto version = GetRequiredDatabaseVersion().Parts;
    std::string shape = std::to_string(HighClassId()) + "/" + std::to_string(HighFieldId());
    for (const auto part : version)
        shape += "/" + std::to_string(part);
    TKeptModelSchema::Instance().LendTo(connectionString, shape, [](TSqlConnection& connection) {
        TMetadata(connection, false).SetMetadata();
    });
}

} // namespace kord::test
