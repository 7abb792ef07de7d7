/*
 * Builds search conditions as trees of immutable nodes and turns them into SQL text with numbered
 * placeholders. The factory functions fill a node and hold it by shared pointer, so copies are
 * cheap and subtrees can belong to several trees. Render walks the tree, asking the resolver for
 * names and adding values to the parameter list, which swaps named operands for values when it is
 * resolved. CollectOperands has to follow Render's order, and IsSameAs builds on HasSameShape.
 * SplitIn makes one rebuilt tree per value of a chosen IN list and leaves the original untouched.
 */
#include "core/database/sql/SqlCondition.h"

#include "core/database/sql/SqlConnection.h"

#include <array>
#include <utility>

namespace kord {

namespace {

// Indexed by TSqlOperator, so the order must follow that enum: soEqual is 0 and gives " = ",
// soLike is 6 and gives " LIKE ". The blanks let Render join column and placeholder directly.
constexpr std::array<const char*, 7> OperatorTexts = {" = ", " <> ", " < ", " <= ", " > ", " >= ", " LIKE "};

const char* const SNoFieldItemsTables = "The statement reaches no side tables";

// Names the columns inside a sub-select of a side table: the side table's own ones by its alias,
// the rest as the enclosing statement does.
class TFieldItemsResolver : public ISqlColumnResolver {
public:
    TFieldItemsResolver(const ISqlColumnResolver& outer, std::string alias)
        : FOuter(outer), FAlias(std::move(alias)) {}

    // Side-table kinds bind to the innermost level: with alias "fi2" an owner column becomes
    // "fi2"."Owner" even when an outer level has an owner column too. Other kinds climb through
    // FOuter until a resolver outside the sub-selects names them.
    std::string ColumnName(const TSqlColumnRef& column, TSqlParamList& params) const override {
        switch (column.Kind) {
        case qcOwner:
            return FAlias + "." + QuoteIdentifier("Owner");
        case qcIndex:
            return FAlias + "." + QuoteIdentifier("Index");
        case qcItem:
            return FAlias + "." + QuoteIdentifier("Item");
        default:
            return FOuter.ColumnName(column, params);
        }
    }
    std::string FieldItemsTableName(int32_t complexFieldId) const override {
        return FOuter.FieldItemsTableName(complexFieldId);
    }
    // 1 when FOuter is not itself a sub-select's resolver, and one more for each level further in;
    // Render derives the next alias from it.
    int Depth() const {
        const auto* outer = dynamic_cast<const TFieldItemsResolver*>(&FOuter);
        return outer ? outer->Depth() + 1 : 1;
    }

private:
    // The outer resolver must outlive this one; in Render it does, because the inner one is a
    // local of the call that received the outer.
    const ISqlColumnResolver& FOuter;
    std::string FAlias;
};

} // namespace

std::string ISqlColumnResolver::FieldItemsTableName(int32_t) const {
    throw ESqlError(SNoFieldItemsTables);
}

// The size after the push is the new number, counting from 1: the third operand added gets $3.
// Equal values are not merged.
std::string TSqlParamList::Add(TSqlOperand operand) {
    FItems.push_back(std::move(operand));
    return "$" + std::to_string(FItems.size());
}

// The result refers into the operand or into `named`, so it must not be kept longer than either.
const TSqlValue& TSqlParamList::ResolveOne(const TSqlOperand& operand,
                                           const std::map<std::string, TSqlValue>& named) {
    if (const auto* value = std::get_if<TSqlValue>(&operand)) return *value;
    const auto& name = std::get<TSqlParamRef>(operand).Name;
    const auto found = named.find(name);
    if (found == named.end()) throw ESqlError("Parameter " + name + " has no value");
    return found->second;
}

TSqlParams TSqlParamList::Resolve(const std::map<std::string, TSqlValue>& named) const {
    TSqlParams values;
    values.reserve(FItems.size());
    for (const auto& item : FItems)
        values.push_back(ResolveOne(item, named));
    return values;
}

// The node is const from here on, so conditions sharing it cannot change each other.
TSqlCondition TSqlCondition::Make(TNode node) {
    return TSqlCondition(std::make_shared<const TNode>(std::move(node)));
}

TSqlCondition TSqlCondition::Compare(TSqlColumnRef column, TSqlOperator op, TSqlOperand value) {
    TNode node;
    node.Kind = nkCompare;
    node.Column = column;
    node.Operator = op;
    node.Operands.push_back(std::move(value));
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::IsNull(TSqlColumnRef column) {
    TNode node;
    node.Kind = nkIsNull;
    node.Column = column;
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::IsNotNull(TSqlColumnRef column) {
    TNode node;
    node.Kind = nkIsNotNull;
    node.Column = column;
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::In(TSqlColumnRef column, std::vector<TSqlValue> values) {
    TNode node;
    node.Kind = nkIn;
    node.Column = column;
    node.Operands.reserve(values.size());
    for (auto& value : values)
        node.Operands.emplace_back(std::move(value));
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::In(TSqlColumnRef column, const TObjectIdDynArray& ids) {
    std::vector<TSqlValue> values;
    values.reserve(ids.size());
    for (TObjectId id : ids)
        values.emplace_back(id.Value);
    return In(column, std::move(values));
}

TSqlCondition TSqlCondition::Between(TSqlColumnRef column, TSqlOperand low, TSqlOperand high) {
    TNode node;
    node.Kind = nkBetween;
    node.Column = column;
    node.Operands.push_back(std::move(low));
    node.Operands.push_back(std::move(high));
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::And(std::vector<TSqlCondition> conditions) {
    TNode node;
    node.Kind = nkAnd;
    node.Children = std::move(conditions);
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::Or(std::vector<TSqlCondition> conditions) {
    TNode node;
    node.Kind = nkOr;
    node.Children = std::move(conditions);
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::Not(TSqlCondition condition) {
    TNode node;
    node.Kind = nkNot;
    node.Children.push_back(std::move(condition));
    return Make(std::move(node));
}

TSqlCondition TSqlCondition::InFieldItems(TSqlColumnRef column, int32_t complexFieldId,
                                          TSqlColumnRef selected, TSqlCondition condition) {
    TNode node;
    node.Kind = nkInFieldItems;
    node.Column = column;
    node.ComplexFieldId = complexFieldId;
    node.Selected = selected;
    node.Children.push_back(std::move(condition));
    return Make(std::move(node));
}

// Numbers are given while the text is built, and `params` may already hold entries: with two in
// it, the first value added here becomes $3.
std::string TSqlCondition::Render(const ISqlColumnResolver& resolver, TSqlParamList& params) const {
    const TNode& node = *FNode;
    switch (node.Kind) {
    case nkCompare:
        return resolver.ColumnName(node.Column, params) + OperatorTexts.at(node.Operator) +
               params.Add(node.Operands[0]);
    case nkIsNull:
        return resolver.ColumnName(node.Column, params) + " IS NULL";
    case nkIsNotNull:
        return resolver.ColumnName(node.Column, params) + " IS NOT NULL";
    case nkIn: {
        // PostgreSQL rejects IN (), so an empty list becomes a test that is false for every row;
        // no column is resolved and no parameter added.
        if (node.Operands.empty()) return "1 = 0";
        std::string text = resolver.ColumnName(node.Column, params) + " IN (";
        for (size_t i = 0; i < node.Operands.size(); ++i)
            text += (i ? ", " : "") + params.Add(node.Operands[i]);
        return text + ")";
    }
    case nkBetween: {
        const std::string column = resolver.ColumnName(node.Column, params);
        // Added in a statement of its own because the operands of + have no fixed evaluation
        // order; otherwise the high end could take the lower number and break the match with
        // CollectOperands.
        const std::string low = params.Add(node.Operands[0]);
        return column + " BETWEEN " + low + " AND " + params.Add(node.Operands[1]);
    }
    case nkAnd:
    case nkOr: {
        if (node.Children.empty()) return node.Kind == nkAnd ? "1 = 1" : "1 = 0";
        std::string text;
        for (size_t i = 0; i < node.Children.size(); ++i) {
            if (i) text += node.Kind == nkAnd ? " AND " : " OR ";
            // Brackets keep the tree's grouping: an Or inside an And gives ((a) OR (b)) AND (c),
            // where bare text would join b and c first.
            text += "(" + node.Children[i].Render(resolver, params) + ")";
        }
        return text;
    }
    case nkNot:
        return "NOT (" + node.Children[0].Render(resolver, params) + ")";
    case nkInFieldItems: {
        const std::string column = resolver.ColumnName(node.Column, params);
        // Null means the outermost sub-select, which gets "fi1"; one nested in it finds depth 1
        // and gets "fi2".
        const auto* enclosing = dynamic_cast<const TFieldItemsResolver*>(&resolver);
        // Each nesting level has an alias of its own, so a side table may appear at several levels.
        const std::string alias =
            QuoteIdentifier("fi" + std::to_string(enclosing ? enclosing->Depth() + 1 : 1));
        const TFieldItemsResolver inner(resolver, alias);
        const std::string selected = inner.ColumnName(node.Selected, params);
        const std::string table = resolver.FieldItemsTableName(node.ComplexFieldId);
        return column + " IN (SELECT " + selected + " FROM " + table + " AS " + alias + " WHERE " +
               node.Children[0].Render(inner, params) + ")";
    }
    }
    return "1 = 0";
}

bool TSqlCondition::HasSameShape(const TSqlCondition& other) const {
    const TNode& a = *FNode;
    const TNode& b = *other.FNode;
    if (&a == &b) return true;
    if (a.Kind != b.Kind || a.Column != b.Column || a.Operator != b.Operator || a.Selected != b.Selected ||
        a.ComplexFieldId != b.ComplexFieldId || a.Operands.size() != b.Operands.size() ||
        a.Children.size() != b.Children.size())
        return false;
    for (size_t i = 0; i < a.Operands.size(); ++i) {
        // After this check both operands hold the same alternative, so std::get on b's cannot
        // raise.
        if (a.Operands[i].index() != b.Operands[i].index()) return false;
        const auto* named = std::get_if<TSqlParamRef>(&a.Operands[i]);
        if (named && named->Name != std::get<TSqlParamRef>(b.Operands[i]).Name) return false;
    }
    for (size_t i = 0; i < a.Children.size(); ++i)
        if (!a.Children[i].HasSameShape(b.Children[i])) return false;
    return true;
}

bool TSqlCondition::IsSameAs(const TSqlCondition& other) const {
    if (!HasSameShape(other)) return false;
    // Equal shapes give lists of equal length with the same alternative at each position, which
    // the indexing and std::get below depend on.
    std::vector<TSqlOperand> mine, theirs;
    CollectOperands(mine);
    other.CollectOperands(theirs);
    for (size_t i = 0; i < mine.size(); ++i) {
        const auto* value = std::get_if<TSqlValue>(&mine[i]);
        if (!value) continue; // named alike: the shape says so
        const TSqlValue& their = std::get<TSqlValue>(theirs[i]);
        if (value->Kind() != their.Kind() || !(*value == their)) return false;
    }
    return true;
}

// No factory gives a node both operands and children, so taking own operands before the children's
// yields Render's left-to-right order.
void TSqlCondition::CollectOperands(std::vector<TSqlOperand>& operands) const {
    const TNode& node = *FNode;
    operands.insert(operands.end(), node.Operands.begin(), node.Operands.end());
    for (const auto& child : node.Children)
        child.CollectOperands(operands);
}

void TSqlCondition::CollectColumns(std::vector<TSqlColumnRef>& columns) const {
    const TNode& node = *FNode;
    // The sub-select's own columns are its business; only the compared column is the statement's.
    if (node.Kind == nkInFieldItems) {
        columns.push_back(node.Column);
        return;
    }
    if (node.Kind == nkAnd || node.Kind == nkOr || node.Kind == nkNot) {
        for (const auto& child : node.Children)
            child.CollectColumns(columns);
        return;
    }
    columns.push_back(node.Column);
}

// Looks only below And: a list under an Or or a Not need not hold for a matching row. Among
// accepted lists of 5, 2 and 2 values the first two-value one wins, as only a strictly shorter
// list replaces it. The pointer is valid while this tree lives.
const TSqlCondition::TNode*
TSqlCondition::FindSplitIn(const std::function<bool(const TSqlColumnRef&, size_t)>& splits) const {
    const TNode& node = *FNode;
    if (node.Kind == nkIn) return splits(node.Column, node.Operands.size()) ? &node : nullptr;
    if (node.Kind != nkAnd) return nullptr;
    const TNode* shortest = nullptr;
    for (const auto& child : node.Children)
        if (const TNode* found = child.FindSplitIn(splits))
            if (!shortest || found->Operands.size() < shortest->Operands.size()) shortest = found;
    return shortest;
}

// Finds the target by node address, not by content, so it must come from this tree. And nodes are
// rebuilt; other subtrees are shared with the result.
TSqlCondition TSqlCondition::Replaced(const TNode* target, const TSqlCondition& by) const {
    if (FNode.get() == target) return by;
    if (FNode->Kind != nkAnd) return *this;
    std::vector<TSqlCondition> children;
    children.reserve(FNode->Children.size());
    for (const auto& child : FNode->Children)
        children.push_back(child.Replaced(target, by));
    return And(std::move(children));
}

// For `a AND x IN (1, 2)` the result is `a AND x = 1` and `a AND x = 2`.
std::vector<TSqlCondition>
TSqlCondition::SplitIn(const std::function<bool(const TSqlColumnRef&, size_t)>& splits) const {
    const TNode* list = FindSplitIn(splits);
    if (!list) return {};
    std::vector<TSqlCondition> alternatives;
    alternatives.reserve(list->Operands.size());
    for (const TSqlOperand& value : list->Operands)
        alternatives.push_back(Replaced(list, Compare(list->Column, soEqual, value)));
    return alternatives;
}

} // namespace kord
