#pragma once
// Queries over the mapped schema: callers name a class, add conditions (SqlCondition.h) and sort terms,
// and read the result through the query's reader (OBADOQueryReader.h). Table and column names come from
// the part's TMetadata; every value but the row limit is a bound parameter.
//
// A class kept in the additional database parts is read from every enabled part: one SELECT per part,
// each with its own copy of the parameters and, when bounds are given, restricted to the part's
// object-id range, joined by UNION (an object saved from the main database is written to every part,
// so the union keeps one row of it). In SQLite the parts that the query's connection has not attached
// are read in groups on connections of their own and their rows merged as the union would give them
// (TMergedPartsReader). A class of the main database is read from the root table
// OBPersistent (live rows only) joined with the tables of the classes whose columns the query names.
//
// Life cycle: unprepared (clauses editable) -> prepared (statement built and compiled; a read
// transaction is begun when the connection has none, and held until the query is unprepared) ->
// active (rows being read) -> closed (still prepared) -> unprepared. A query belongs to one thread.
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/sql/SqlCondition.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/MergedPartsReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kord {

class TDatabaseLocker;
class ISqlQuerySite;
class TOBDatabase;
class TPgConnection;
class TPgRowsReader;

class TMetadata;
class TOBStorage;
class TOBADOQueryReader;
class TTypeReader;
class TModificationReader;
class TObjectReader;
class TFieldItemsReader;

extern const char* const SQueryIsActive;
extern const char* const SCannotReadItemsOfSimpleField;

// The object-id range of one database part.
struct TSelectionBounds {
    int64_t MinObjectId = 0;
    int64_t MaxObjectId = 0;
};

struct TPartSelectionBounds {
    std::string PartName; // the part's database name
    TSelectionBounds Bounds;
};
using TSelectionBoundsList = std::vector<TPartSelectionBounds>;

class TOBADOQuery {
public:
    // additionalParts: the enabled additional database parts, newest first. partsDatabase: the database
    // the parts are of (a query on the storage's connection), where a part that the query finds damaged
    // is left out as the query goes on with the others; without it such a part fails the query.
    TOBADOQuery(TSqlConnection& connection, const TMetadata& mainMetadata,
                std::vector<const TMetadata*> additionalParts = {}, TOBDatabase* partsDatabase = nullptr);
    // A query on a connection of its own, a duplicate of the storage's (so that a prepared query
    // holds no transaction open on the storage's), over the storage's enabled parts.
    explicit TOBADOQuery(ISqlQuerySite& storage);
    virtual ~TOBADOQuery();
    TOBADOQuery(const TOBADOQuery&) = delete;
    TOBADOQuery& operator=(const TOBADOQuery&) = delete;

    TSqlConnection& GetConnection() const { return FConnection; }
    const TMetadata& GetMainMetadata() const { return FMainMetadata; }
    const std::vector<const TMetadata*>& GetAdditionalParts() const { return FAdditionalParts; }
    void SetAdditionalParts(std::vector<const TMetadata*> additionalParts);
    // A query made over a storage: its connection is attached to the parts the storage has now.
    bool IsConnectionCurrent() const;
    int32_t GetClassId() const { return FClassId; }
    // The selected class lives in the additional parts.
    bool IsAdditionalObjectsSelected() const { return FInParts; }
    std::string GetFirstEnabledAdditionalPartName() const;

    // Clauses. Each condition is put in parentheses and joined to the others by AND.
    void Where(TSqlCondition condition);
    void OrderBy(TSqlColumnRef column, bool descending = false);
    void OrderBy(int32_t fieldId, bool descending = false) {
        OrderBy(TSqlColumnRef::Field(fieldId), descending);
    }
    // 0: no limit.
    TOBADOQuery& SetTopRowCount(int32_t count);
    int32_t GetTopRowCount() const { return FTopRowCount; }
    // The caller takes every row (a few cardholders' events, say): a server plans the statement for all
    // of them and sends them in one answer, instead of a cursor planned for the first rows, which an
    // ordered read serves by walking the order's index past every row it does not want.
    void SetReadsEveryRow(bool every) { FReadsEveryRow = every; }
    // Every row must come (an object's load, where a row missing reads as the object deleted): a part
    // found damaged is noted in `database` (left out of the other queries) and the query raises naming
    // it, instead of going on without it.
    void SetRaisesOnDamagedParts(TOBDatabase* database) {
        FPartsDatabase = database;
        FRaisesOnDamage = database != nullptr;
    }
    // Unprepares and forgets the selection, conditions and order (the row limit stays).
    void Initialize();
    // Notes the class and conditions an enumeration selects with it, values and all (before the query
    // adds its own, such as the class's), for SelectedLast: its reader holds the objects of that
    // selection's last run in memory still (see TObjectReader).
    void NoteSelection(int32_t classId, std::vector<TSqlCondition> where);
    bool SelectedLast(int32_t classId, const std::vector<TSqlCondition>& where) const;

    // The value of a named parameter (TSqlParamRef) for the next execution.
    void SetParam(const std::string& name, TSqlValue value);

    void SetPrepared(bool prepared);
    bool GetPrepared() const { return FCommand != nullptr || FPartByPart; }
    bool GetActive() const { return FRecordset != nullptr; }
    // Counts the runs (Execute, ExecuteWithBounds): a reader tells a new run by it.
    uint64_t GetRunNumber() const { return FRunNumber; }
    // Runs the query; raises when it is active.
    TOBADOQueryReader& Execute();
    // The same, each part restricted to its range in `bounds` (parts without an entry are not restricted).
    TOBADOQueryReader& ExecuteWithBounds(const TSelectionBoundsList& bounds);
    virtual void Close();
    TOBADOQueryReader& GetReader();

    // The lowest and highest object id selected in each part, and the number of rows when asked.
    TSelectionBoundsList GetBounds(bool withCount, int64_t& count);
    int64_t GetCount();

    // The rows, for the readers: the recordset stands on a row until it is at its end.
    TSqlReader& GetRecordset() const;
    bool IsEof() const { return FEof; }
    void MoveNext();
    // Runs the statement again from its first row.
    void Rewind();
    // How many connections of its own the running read holds for parts its connection does not attach
    // (SQLite).
    size_t GetSideConnectionCount() const;

protected:
    virtual std::unique_ptr<TOBADOQueryReader> CreateReader();
    // Runs after the statement is prepared, before its rows are read.
    virtual void BeforeOpen() {}
    // BeforeOpen reads too: its statements and the rows' must read one snapshot.
    virtual bool ReadsBeforeOpen() const { return false; }

    // What descendants select.
    void SetSelection(int32_t classId, std::vector<TSqlColumnRef> columns, int32_t complexFieldId = -1);
    void AddSelectColumn(TSqlColumnRef column) { FSelectList.push_back(column); }
    const std::vector<TSqlCondition>& GetWhereList() const { return FWhereList; }
    const std::map<std::string, TSqlValue>& GetParams() const { return FParams; }
    // The statements that delete every row of the selected objects from each of `parts`: their side
    // tables' rows first, then their rows (a class of the main database: its root rows, which the
    // class rows follow by the cascading keys).
    struct TDeleteStatement {
        std::string Text;
        TSqlParamList Params;
        bool ObjectRows = false; // deletes the objects' rows, not side-table rows
        std::string PartName;    // empty for the main database
    };
    std::vector<TDeleteStatement> MakeDeleteStatements(const std::vector<const TMetadata*>& parts) const;
    // The storage the query was made over, if any.
    ISqlQuerySite* GetStorage() const { return FStorage; }
    // The database where a part found damaged is left out, if the query knows it.
    TOBDatabase* PartsDatabase() const;

private:
    class TResolver;
    struct TOrderTerm {
        TSqlColumnRef Column;
        bool Descending = false;
    };

    const TMetadata& MetadataFor(const std::string& partName) const;
    // The tables of the classes and side table the query names, in the order of first use.
    std::vector<int32_t> JoinedClasses() const;
    std::string MakeColumnList(const TResolver& resolver, TSqlParamList& params,
                               const std::vector<TSqlColumnRef>& columns) const;
    // FROM and WHERE for one part, with that part's bounds when given; `replacement`, when given,
    // stands for the condition at `replacedAt`.
    std::string MakeFromWhere(const TMetadata& part, TSqlParamList& params, const TSelectionBounds* bounds,
                              const TSqlCondition* replacement = nullptr, size_t replacedAt = 0) const;
    // A limited read in the order of an index whose first column a short IN list among the conditions
    // names, and whose second one is the first sort column: a statement per value of the list reads
    // its rows from the index in order, up to the limit, and their rows are merged. A server reads
    // the whole list otherwise, every row of every value, and sorts them for the first few.
    struct TWhereSplit {
        size_t At = 0; // in FWhereList
        std::vector<TSqlCondition> Alternatives;
    };
    static constexpr size_t MaxSplitValues = 32;
    std::optional<TWhereSplit> SplitWhere() const;
    // One part's select of `columns`, sorted and limited as the query is; split, its alternatives'
    // rows are merged in `unionOrder` (the sort terms by their places among the columns).
    std::string MakePartSelect(const TMetadata& part, TSqlParamList& params, const TSelectionBounds* bounds,
                               const std::vector<TSqlColumnRef>& columns, const TWhereSplit* split,
                               const std::string& unionOrder) const;
    std::string MakeOrderBy(const TResolver& resolver, TSqlParamList& params) const;
    std::string LimitClause() const;
    // The columns of a union over the parts; `order` receives the positions its sort terms sort by.
    std::vector<TSqlColumnRef> UnionColumns(std::vector<TMergedPartsReader::TOrderTerm>* order) const;
    std::string MakeSelectionScript(const TSelectionBoundsList* bounds, TSqlParamList& params,
                                    const std::vector<const TMetadata*>& parts) const;
    // SQLite: leaves in `parts` those attached to the query's connection and answers the others in
    // groups of as many as one connection attaches.
    std::vector<std::vector<const TMetadata*>> SplitDetachedParts(std::vector<const TMetadata*>& parts) const;
    std::vector<std::string> AttachedHere() const;
    bool IsAttachedHere(const TMetadata& part, const std::vector<std::string>& attached) const;
    std::string MainFileName() const;
    void OpenMergedRecordset(const TSqlParams& values);
    // A limited, sorted read over several parts goes part by part, the parts with the first rows
    // first, and stops reading parts once the limit is reached (TMergedPartsReader's lazy sources).
    bool IsReadPartByPart() const;
    // What decides the text and parameters of a statement read part by part, but for its parts: made
    // once per preparing.
    const std::string& PartsShapeKey(const TSelectionBoundsList* bounds);
    // One row: each part's highest (descending) or lowest value of the first sort column.
    std::string MakeExtremesScript(const std::vector<const TMetadata*>& parts) const;
    // What the database keeps a part's extreme under: the table and the first sort term.
    std::string ExtremeKey() const;
    // ofSplit: `here` and `detached` are the own connection's split of the parts (FSplit).
    void PreparePartByPart(const TSelectionBoundsList* bounds, const std::vector<const TMetadata*>& here,
                           const std::vector<std::vector<const TMetadata*>>& detached, bool ofSplit);
    void MakePartStatements(const std::vector<const TMetadata*>& here,
                            const std::vector<std::vector<const TMetadata*>>& detached);
    void ForgetPartStatements();
    // Part by part on the query's own connection: readies the kept statements of the parts for
    // this run (see FKeptShapes).
    void PrepareKeptCommands();
    // Runs the kept statement of the part at `index` in FPartStatements (compiled on `connection` at
    // its first run) with this run's values; null when the part has none, which the caller then
    // runs by its text.
    std::unique_ptr<TSqlReader> RunKeptCommand(size_t index, TSqlConnection& connection);
    // Forgets the kept statements made on a connection (0: the query's, else a side query's from 1).
    void DropKeptCommands(size_t connection);
    void OpenPartByPart();
    // How many parts the next statement of a read part by part reads, after `statementsRun`
    // statements read `partsRead` parts and found `given` rows of the limit.
    size_t PartsToJoin(size_t statementsRun, size_t partsRead, int64_t given) const;
    // Stands on the recordset's first row; a failure forgets the recordset.
    void MoveToFirstRow();
    void Prepare(const TSelectionBoundsList* bounds);
    // Ends an own transaction with a commit; with mayThrow false a failed commit is rolled back quietly.
    void Unprepare(bool mayThrow);
    const TSelectionBounds* FindBounds(const TSelectionBoundsList* bounds, const TMetadata& part) const;
    TOBADOQueryReader& Open(const TSelectionBoundsList* bounds);
    void OpenRecordset();

    struct TTakenConnection {
        std::unique_ptr<TSqlConnection> Connection;
        uint64_t PartsGeneration = 0;
    };
    static TTakenConnection TakeConnection(ISqlQuerySite& storage);
    TOBADOQuery(ISqlQuerySite& storage, TTakenConnection taken);

    // Set when the query made its connection; it goes after everything that uses it.
    std::unique_ptr<TSqlConnection> FOwnConnection;
    // The storage's parts generation the own connection was attached for; it goes back to the storage.
    uint64_t FConnectionGeneration = 0;
    ISqlQuerySite* FStorage = nullptr;
    TOBDatabase* FPartsDatabase = nullptr;
    bool FRaisesOnDamage = false;
    TSqlConnection& FConnection;
    const TMetadata& FMainMetadata;
    std::vector<const TMetadata*> FAdditionalParts;

    int32_t FClassId = _OBPersistent;
    bool FInParts = false;
    std::vector<TSqlColumnRef> FSelectList;
    int32_t FComplexFieldId = -1;
    std::vector<TSqlCondition> FWhereList;
    std::vector<TOrderTerm> FOrderList;
    int32_t FNotedClassId = -1;
    std::vector<TSqlCondition> FNotedWhere;
    int32_t FTopRowCount = 0;
    bool FReadsEveryRow = false;
    std::map<std::string, TSqlValue> FParams;

    std::unique_ptr<TSqlCommand> FCommand;
    TSqlParamList FCommandParams;
    // A group of parts read on a connection of its own, its read transaction held while prepared.
    struct TSideQuery {
        std::unique_ptr<TSqlConnection> Connection;
        std::unique_ptr<TSqlCommand> Command;
        TSqlParamList Params;
        // Part by part: the group's parts, its connection opened only when one of them is read.
        std::vector<const TMetadata*> Parts;
        // The parts generation a connection from the database's kept ones was attached for.
        uint64_t Generation = 0;
        std::vector<std::string> PartNames() const;
    };
    // The side query's connection, opened on first use (part by part), in a snapshot.
    TSqlConnection& ProvideSideConnection(TSideQuery& side);
    // Ends the side query's snapshot and lets its connection go: kept for the next run (the first
    // groups), given back to the database, or closed after a read without a limit.
    void ReleaseSideConnection(size_t index);
    // A part found damaged as it was read is left out from now on (TOBDatabase::NotePartDamaged); the
    // query raises naming it when it must give every row (SetRaisesOnDamagedParts).
    void LeaveOutDamagedPart(const TMetadata& part, const std::string& detail);
    // A statement over the parts (not read part by part) failed on a damaged page or table: each part is
    // read alone, and those that fail so are left out, the query too. False when none does.
    bool LeaveOutDamagedParts();
    // A statement over the parts met a damaged one after it gave rows: the damaged parts are left out
    // and, where the order tells every row apart, the read goes on past the last row given; else it
    // stops with the parts named.
    void GoOnWithoutDamagedParts(const ESqlError& error);
    // The statement's rows come in one order and each once: a run can go on past its last row given.
    bool MayGoOnPastLastRow() const;
    // The run's first row was read (or none was).
    void StartCounting();
    // Runs the prepared statement (and its side queries); OpenRecordset reads the parts again without
    // the damaged ones when it fails on one.
    void OpenCommand();
    // A server's statement over `group` met a damaged part: each part is read alone, in the read's
    // transaction, the damaged ones left out, and the others' rows merged.
    std::unique_ptr<TSqlReader> ReadPartsAlone(TPgConnection& server,
                                               const std::vector<const TMetadata*>& group,
                                               const TSelectionBoundsList* bounds);
    // Part by part: the extremes of the parts, kept by the database once read (the missing ones read
    // with one statement per connection); the newest part's is never needed (see OpenPartByPart).
    void ReadExtremes();
    std::vector<TSideQuery> FSideQueries;
    // The statements of a read part by part, one per part, each made when its part is first read
    // and run through the connection's kept statements.
    struct TPartStatement {
        size_t Connection = 0; // 0: the query's; else the side query's from 1
        TSqlValue Extreme;
        // The newest part: read first whatever its rows, so its extreme is not looked at.
        bool Unbounded = false;
        // Read in the running open, alone or with an earlier part.
        bool Read = false;
        const TMetadata* Part = nullptr;
        // Its place among its connection's parts.
        size_t Place = 0;
    };
    std::vector<TPartStatement> FPartStatements;
    // SQLite: the pages the part's cache holds go (a read without a limit has passed the part).
    void ReleasePartPages(const TPartStatement& statement) noexcept;
    // The rows of a read's first statement, run without a snapshot, are all the read gives: they fill
    // the limit before any part not read goes (`ordered`: the parts' places in FPartStatements, in the
    // order the merge opens them).
    // `extremes`: the parts' extremes in the order read (`ordered`, indices into FPartStatements).
    bool IsWholeRead(const TPgRowsReader& rows, const std::vector<size_t>& ordered,
                     const std::vector<TMergedPartsReader::TLazySource>& extremes) const;
    // How many parts, in the order read, a whole read from the part at `from` on reached: those the
    // merge would have opened for its rows (each whose extreme its last row does not go before).
    size_t PartsReachedBy(const TPgRowsReader& rows,
                          const std::vector<TMergedPartsReader::TLazySource>& extremes, size_t from) const;
    // What a run part by part found of its parts' order (indices into FPartStatements, empty parts
    // left out) and their extremes in that order, for the next run over the same parts while the
    // database's kept extremes stay (Version) and the query's own connection lives.
    struct TPartOrder {
        uint64_t Version = 0;
        // What ExtremeKey names, compared without making it for every run.
        int32_t ClassId = 0;
        TSqlColumnRef First;
        bool Descending = false;
        std::vector<const TMetadata*> Parts;
        size_t Statements = 0;
        std::shared_ptr<const std::vector<size_t>> Order;
        std::shared_ptr<const std::vector<TMergedPartsReader::TLazySource>> Sources;
    };
    TPartOrder FPartOrder;
    // On a server, how many parts in the order read the last run of each of the queries run last
    // (by shape key) over the same parts opened: the next run of the same query reads them with its
    // first statement. The most recent first, a few of them (a window's queries take turns).
    struct TPartsNeeded {
        std::string Shape;
        size_t Count = 0;
    };
    static constexpr size_t MaxPartsNeeded = 8;
    std::vector<TPartsNeeded> FPartsNeeded;
    std::vector<const TMetadata*> FPartsNeededOver;
    // The enabled parts split into those the own connection attaches and the detached groups.
    struct TPartSplit {
        std::vector<const TMetadata*> Parts;
        std::vector<const TMetadata*> Here;
        std::vector<std::vector<const TMetadata*>> Detached;
    };
    TPartSplit FSplit;
    // Prepared part by part (FPartStatements and FSideQueries made for it).
    bool FPartByPart = false;
    // FPartStatements and FSideQueries were made for FSplit: they serve again while it stays.
    bool FStatementsOfSplit = false;
    // The compiled statements of the parts of a shape of query read part by part, one per part (in the order
    // of FPartStatements), kept from run to run while the query's shape stays the same: a part's text differs
    // from the newest part's only in the part's names, and without bounds its values are the newest part's.
    // So a run renders its conditions once, not every part's statement, and runs each part's statement
    // without looking it up by its text. Those of the own connection's parts and of the first MaxKeptSides
    // side queries' (whose connections the query keeps, see FKeptSides); they go before their connections do.
    struct TKeptCommands {
        // What the statements were made for: the selection, the order, the limit, the conditions as
        // the newest attached part's statement has them (their text, the values apart), the parts.
        int32_t ClassId = 0;
        std::vector<TSqlColumnRef> Select;
        std::vector<TOrderTerm> Order;
        int32_t TopRowCount = 0;
        // The conditions whose shape the statements have (ByShape: compared node by node, their values
        // the parameters; else by their text).
        std::vector<TSqlCondition> Where;
        bool ByShape = false;
        std::string Conditions;
        std::vector<const TMetadata*> Parts;
        std::vector<size_t> Connections; // as TPartStatement::Connection
        // The newest attached part's parameters when they were made; the conditions' ones, at
        // ConditionsAt, take each run's values.
        std::vector<TSqlOperand> Items;
        size_t ConditionsAt = 0;
        size_t ConditionsCount = 0;
        std::vector<std::unique_ptr<TSqlCommand>> Commands;
        // Part by part values that another part's statement did not take, so it runs by text.
        std::vector<bool> Differs;
        TSqlParams Values; // the running one's
    };
    // The shapes run last, the most recent first (another limit or other conditions are another
    // shape, values apart), and the one of the running read part by part, if it has one.
    static constexpr size_t MaxKeptShapes = 4;
    std::vector<std::unique_ptr<TKeptCommands>> FKeptShapes;
    TKeptCommands* FKept = nullptr;
    // The connections of the first side queries read part by part, kept by the own connection's
    // query between its runs with their statements, instead of going back to the database.
    static constexpr size_t MaxKeptSides = 2;
    struct TKeptSide {
        std::vector<const TMetadata*> Parts;
        uint64_t Generation = 0;
        std::unique_ptr<TSqlConnection> Connection;
    };
    std::vector<TKeptSide> FKeptSides;
    std::string FPartsShapeKey;
    std::optional<TSelectionBoundsList> FPreparedBounds;
    bool FOwnTransaction = false;
    // Prepared without a transaction: the read begins its snapshot when it needs a second statement.
    bool FSnapshotWhenNeeded = false;
    std::unique_ptr<TSqlReader> FRecordset;
    bool FEof = true;
    // A run of a statement over the parts: its rows given so far and the sort values of the last one,
    // kept only where the run may have to go on past it (see GoOnWithoutDamagedParts).
    int64_t FRowsGiven = 0;
    bool FKeepsLastRow = false;
    std::vector<TMergedPartsReader::TOrderTerm> FLastRowOrder;
    std::vector<int> FLastRowColumns; // FLastRowOrder's columns, read at every row
    std::vector<TSqlValue> FLastRowKeys;
    uint64_t FRunNumber = 0;
    std::unique_ptr<TOBADOQueryReader> FReader;
};

// Object id and type id of the objects of a class.
class TSelectObjectTypesQuery : public TOBADOQuery {
public:
    using TOBADOQuery::TOBADOQuery;

    // Selects object id and type id (column "OBTypeId") of every live object in the root table, or of
    // every object of a class kept in the additional parts. Nothing happens while prepared for the class.
    void SelectTypes(int32_t classId);
    // Exactly this class (no descendants).
    void WhereClassId(int32_t classId);
    void WhereClassIn(const std::vector<int32_t>& classIds);
    // Deletes the selected objects outright, every row of theirs (side tables included) in the main
    // database and, for a class kept in the parts, in every part, enabled or not; no change records
    // are written. Runs on the storage's connection under the storage's lock and after the database
    // write lock, so that it is ordered with the other clients' saves: in the connection's transaction
    // when one is open, else in a write transaction of its own (SQLite parts that the storage's
    // connection has not attached: on connections of their own, committed when the call ends
    // successfully). Answers the number of objects' rows deleted (side-table rows not counted). The
    // first form needs a query made over a storage; the second a query on that storage's connection
    // or made over it.
    int64_t DeleteObjects();
    int64_t DeleteObjects(ISqlQuerySite& storage);

    TTypeReader& GetTypeReader();

protected:
    std::unique_ptr<TOBADOQueryReader> CreateReader() override;

private:
    int64_t DeleteSelected(ISqlQuerySite& storage);
};

// Object id, type id and every simple field of a class (own fields first, then each ancestor's).
class TSelectModificationsQuery : public TSelectObjectTypesQuery {
public:
    using TSelectObjectTypesQuery::TSelectObjectTypesQuery;

    void SelectObjects(int32_t classId, bool withDescendants = false);
    // With complex fields, executing also reads the items of every complex field of the selected
    // objects; the readers then give complete objects.
    bool GetLoadComplexFields() const { return FLoadComplexFields; }
    void SetLoadComplexFields(bool value) { FLoadComplexFields = value; }

    void Close() override;
    // The items read for an object's complex field; none when the field's items were not read.
    const TFieldValue* FindComplexFieldItems(int32_t fieldId, TObjectId owner) const;
    // The items were read but the object has none.
    bool HasComplexFieldItems(int32_t fieldId) const { return FItems.count(fieldId) != 0; }

    TModificationReader& GetModificationReader();

protected:
    std::unique_ptr<TOBADOQueryReader> CreateReader() override;
    void BeforeOpen() override;
    bool ReadsBeforeOpen() const override;

private:
    // The class's fields as the last selection walked them: the same class is selected again for each
    // enumeration that takes this query, and its fields do not change once registered.
    void WalkFieldsOf(int32_t classId);

    bool FSelectedWithDescendants = false;
    bool FLoadComplexFields = false;
    int32_t FFieldsOfClass = -1;
    std::vector<int32_t> FSimpleFields;
    std::vector<int32_t> FComplexFields;
    std::unordered_map<int32_t, std::unordered_map<int64_t, TFieldValue>> FItems;
};

// Whole objects, made live in the storage by the reader (TObjectReader).
class TSelectObjectsQuery : public TSelectModificationsQuery {
public:
    // On the storage's own connection, a part found damaged is left out in the storage's database.
    TSelectObjectsQuery(TSqlConnection& connection, const TMetadata& mainMetadata, TOBStorage& storage,
                        std::vector<const TMetadata*> additionalParts = {});
    // On a connection of its own (see TOBADOQuery).
    explicit TSelectObjectsQuery(ISqlQuerySite& storage);

    TOBStorage& GetStorage() const { return FStorage; }
    TObjectReader& GetObjectReader();

protected:
    std::unique_ptr<TOBADOQueryReader> CreateReader() override;

private:
    TOBStorage& FStorage;
};

// The items of one complex field: object id, type id and item, grouped by owner in index order.
class TSelectFieldItemsQuery : public TSelectObjectTypesQuery {
public:
    using TSelectObjectTypesQuery::TSelectObjectTypesQuery;

    // Nothing happens while prepared for the class and field.
    void SelectFieldItems(int32_t classId, int32_t fieldId);
    int32_t GetFieldId() const { return FFieldId; }

    TFieldItemsReader& GetFieldItemsReader();

protected:
    std::unique_ptr<TOBADOQueryReader> CreateReader() override;

private:
    int32_t FFieldId = -1;
};

} // namespace kord
