#pragma once
// Conditions of the queries over the mapped schema. A condition names columns by their meaning (the
// object id, the type id, a registered field, a side table's columns) and carries its values; the query
// that holds it turns the columns into the names of the database part it reads and the values into $n
// parameters. Callers never write SQL text, so no value can end up inside a statement. Date-times are
// compared as what the columns hold: doubles counting days from 1899-12-30.
#include "core/database/base/ObjectId.h"
#include "core/database/sql/SqlValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kord {

enum TSqlOperator : uint8_t {
    soEqual,
    soNotEqual,
    soLess,
    soLessOrEqual,
    soGreater,
    soGreaterOrEqual,
    soLike
};

enum TQueryColumnKind : uint8_t {
    qcObjectId,
    qcTypeId,
    qcField, // a simple field of the selected class or one of its ancestors
    qcOwner, // the side table of a complex field: owner id, position, item
    qcIndex,
    qcItem
};

// A column of a query, by meaning.
struct TSqlColumnRef {
    TQueryColumnKind Kind = qcObjectId;
    int32_t FieldId = -1;

    static TSqlColumnRef ObjectId() { return {qcObjectId, -1}; }
    static TSqlColumnRef TypeId() { return {qcTypeId, -1}; }
    // Field -1 is the object id.
    static TSqlColumnRef Field(int32_t fieldId) {
        return fieldId < 0 ? ObjectId() : TSqlColumnRef{qcField, fieldId};
    }
    static TSqlColumnRef Owner() { return {qcOwner, -1}; }
    static TSqlColumnRef Index() { return {qcIndex, -1}; }
    static TSqlColumnRef Item() { return {qcItem, -1}; }

    friend bool operator==(const TSqlColumnRef&, const TSqlColumnRef&) = default;
};

// A value given later, by name, with TOBADOQuery::SetParam: a prepared query runs again with new
// values without being built again.
struct TSqlParamRef {
    std::string Name;
};

using TSqlOperand = std::variant<TSqlValue, TSqlParamRef>;

// The $n parameters of one statement in order: fixed values and named ones resolved when it runs.
class TSqlParamList {
public:
    // The placeholder of a new parameter.
    std::string Add(TSqlOperand operand);
    size_t GetCount() const { return FItems.size(); }
    const std::vector<TSqlOperand>& GetItems() const { return FItems; }
    // The values in order; a named parameter without a value raises.
    TSqlParams Resolve(const std::map<std::string, TSqlValue>& named) const;
    // One operand's value, as Resolve gives it.
    static const TSqlValue& ResolveOne(const TSqlOperand& operand,
                                       const std::map<std::string, TSqlValue>& named);
    void Clear() { FItems.clear(); }

private:
    std::vector<TSqlOperand> FItems;
};

// Names a column in the statement being built (a constant column may need a parameter).
class ISqlColumnResolver {
public:
    virtual ~ISqlColumnResolver() = default;
    virtual std::string ColumnName(const TSqlColumnRef& column, TSqlParamList& params) const = 0;
    // The side table of a complex field of any class, as the statement names it; raises where the
    // statement cannot reach side tables.
    virtual std::string FieldItemsTableName(int32_t complexFieldId) const;
};

class TSqlCondition {
public:
    static TSqlCondition Compare(TSqlColumnRef column, TSqlOperator op, TSqlOperand value);
    static TSqlCondition Field(int32_t fieldId, TSqlOperator op, TSqlOperand value) {
        return Compare(TSqlColumnRef::Field(fieldId), op, std::move(value));
    }
    static TSqlCondition ObjectId(TSqlOperator op, TSqlOperand value) {
        return Compare(TSqlColumnRef::ObjectId(), op, std::move(value));
    }
    static TSqlCondition IsNull(TSqlColumnRef column);
    static TSqlCondition IsNotNull(TSqlColumnRef column);
    // An empty list matches nothing.
    static TSqlCondition In(TSqlColumnRef column, std::vector<TSqlValue> values);
    static TSqlCondition In(TSqlColumnRef column, const TObjectIdDynArray& ids);
    // Both ends included.
    static TSqlCondition Between(TSqlColumnRef column, TSqlOperand low, TSqlOperand high);
    // An empty And matches everything, an empty Or nothing.
    static TSqlCondition And(std::vector<TSqlCondition> conditions);
    static TSqlCondition Or(std::vector<TSqlCondition> conditions);
    static TSqlCondition Not(TSqlCondition condition);
    // column IN (SELECT selected FROM the side table of complexFieldId WHERE condition): the side
    // table's columns (Owner, Index, Item) in selected and condition name that table; other columns
    // still name the enclosing statement's. Sub-selects nest.
    static TSqlCondition InFieldItems(TSqlColumnRef column, int32_t complexFieldId, TSqlColumnRef selected,
                                      TSqlCondition condition);

    friend TSqlCondition operator&&(TSqlCondition a, TSqlCondition b) {
        return And({std::move(a), std::move(b)});
    }
    friend TSqlCondition operator||(TSqlCondition a, TSqlCondition b) {
        return Or({std::move(a), std::move(b)});
    }
    friend TSqlCondition operator!(TSqlCondition a) { return Not(std::move(a)); }

    std::string Render(const ISqlColumnResolver& resolver, TSqlParamList& params) const;
    // Renders as `other` does with any resolver: the same nodes, columns, operators and number of
    // values, each one given or named alike (a named one by the same name); the values may differ.
    bool HasSameShape(const TSqlCondition& other) const;
    // The same shape with the same values, each of the same kind.
    bool IsSameAs(const TSqlCondition& other) const;
    // Appends the condition's values in the order Render numbers them; a column that a resolver names
    // by a parameter of its own adds none here.
    void CollectOperands(std::vector<TSqlOperand>& operands) const;
    // Appends the columns the condition names.
    void CollectColumns(std::vector<TSqlColumnRef>& columns) const;
    // The condition as alternatives, one per value of an IN list among its AND-joined terms (nested
    // ANDs looked into), each with `column = value` in the list's place: a row the condition takes is
    // taken by exactly one of them. The list is the shortest one that `splits` accepts (given its
    // column and its number of values); empty when there is none.
    std::vector<TSqlCondition> SplitIn(const std::function<bool(const TSqlColumnRef&, size_t)>& splits) const;

private:
    enum TNodeKind : uint8_t {
        nkCompare,
        nkIsNull,
        nkIsNotNull,
        nkIn,
        nkBetween,
        nkAnd,
        nkOr,
        nkNot,
        nkInFieldItems
    };
    struct TNode {
        TNodeKind Kind = nkAnd;
        TSqlColumnRef Column;
        TSqlOperator Operator = soEqual;
        TSqlColumnRef Selected;      // nkInFieldItems
        int32_t ComplexFieldId = -1; // nkInFieldItems
        std::vector<TSqlOperand> Operands;
        std::vector<TSqlCondition> Children;
    };

    explicit TSqlCondition(std::shared_ptr<const TNode> node) : FNode(std::move(node)) {}
    static TSqlCondition Make(TNode node);
    // The shortest IN list that `splits` accepts among the AND-joined terms, if any.
    const TNode* FindSplitIn(const std::function<bool(const TSqlColumnRef&, size_t)>& splits) const;
    // The condition with the node `target` among its AND-joined terms replaced by `by`.
    TSqlCondition Replaced(const TNode* target, const TSqlCondition& by) const;

    std::shared_ptr<const TNode> FNode;
};

} // namespace kord
