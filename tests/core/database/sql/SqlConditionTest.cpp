// Conditions compared by shape: a query's kept statement is run again for a condition that renders the
// same text, with the values it carries bound in the order the text numbers them.
#include "core/database/sql/SqlCondition.h"

#include <gtest/gtest.h>

using namespace kord;

namespace {

// Names every column by its field; adds no parameter of its own.
class TPlainResolver : public ISqlColumnResolver {
public:
    // The kind is part of the name, so an object id column and a field column stay distinct even
    // if their field ids agree.
    std::string ColumnName(const TSqlColumnRef& column, TSqlParamList&) const override {
        return "c" + std::to_string(static_cast<int>(column.Kind)) + "_" + std::to_string(column.FieldId);
    }
    std::string FieldItemsTableName(int32_t complexFieldId) const override {
        return "items" + std::to_string(complexFieldId);
    }
};

} // namespace

TEST(SqlConditionShape, ConditionsOfTheSameShapeRenderAlike) {
    const auto name = TSqlColumnRef::Field(2);
    // Builds a condition on the items of a list field, always with field 1 as the outer column, so
    // two results can differ only in the list field and the inner condition.
    auto items = [](int32_t fieldId, TSqlCondition inner) {
        return TSqlCondition::InFieldItems(TSqlColumnRef::Field(1), fieldId, TSqlColumnRef::Item(),
                                           std::move(inner));
    };
    const TSqlCondition owner = TSqlCondition::Compare(TSqlColumnRef::Owner(), soEqual, 5);
    // The shape leaves out the values and even their types, so 10 and "x" are alike. It does
    // include the length of a list, since each value takes a place in the text, and the name of a
    // named parameter. Swapped terms mean the same to the database but make a different text, so
    // they count as different.
    const struct {
        const char* Name;
        TSqlCondition A, B;
        bool Same;
    } cases[] = {
        {"other value", TSqlCondition::Field(1, soEqual, 10), TSqlCondition::Field(1, soEqual, 11), true},
        {"other kind of value", TSqlCondition::Field(1, soEqual, 10), TSqlCondition::Field(1, soEqual, "x"),
         true},
        {"other field", TSqlCondition::Field(1, soEqual, 10), TSqlCondition::Field(2, soEqual, 10), false},
        {"other operator", TSqlCondition::Field(1, soEqual, 10), TSqlCondition::Field(1, soLess, 10), false},
        {"other column kind", TSqlCondition::ObjectId(soEqual, 10), TSqlCondition::Field(1, soEqual, 10),
         false},
        {"lists of other lengths", TSqlCondition::In(name, {1, 2}), TSqlCondition::In(name, {1, 2, 3}),
         false},
        {"lists of other values", TSqlCondition::In(name, {1, 2}), TSqlCondition::In(name, {3, 4}), true},
        {"a value and a named one", TSqlCondition::Field(1, soEqual, 10),
         TSqlCondition::Field(1, soEqual, TSqlParamRef{"holder"}), false},
        {"named alike", TSqlCondition::Field(1, soEqual, TSqlParamRef{"holder"}),
         TSqlCondition::Field(1, soEqual, TSqlParamRef{"holder"}), true},
        {"named otherwise", TSqlCondition::Field(1, soEqual, TSqlParamRef{"holder"}),
         TSqlCondition::Field(1, soEqual, TSqlParamRef{"card"}), false},
        {"null and not null", TSqlCondition::IsNull(name), TSqlCondition::IsNotNull(name), false},
        {"and, or", TSqlCondition::Field(1, soEqual, 1) && TSqlCondition::IsNull(name),
         TSqlCondition::Field(1, soEqual, 1) || TSqlCondition::IsNull(name), false},
        {"terms swapped", TSqlCondition::Field(1, soEqual, 1) && TSqlCondition::IsNull(name),
         TSqlCondition::IsNull(name) && TSqlCondition::Field(1, soEqual, 1), false},
        {"one term more", TSqlCondition::And({TSqlCondition::IsNull(name)}),
         TSqlCondition::And({TSqlCondition::IsNull(name), TSqlCondition::IsNull(name)}), false},
        {"negated", !TSqlCondition::Field(1, soEqual, 1), !TSqlCondition::Field(1, soEqual, 2), true},
        {"items of other fields", items(7, owner), items(8, owner), false},
        {"items of other owners", items(7, owner),
         items(7, TSqlCondition::Compare(TSqlColumnRef::Owner(), soEqual, 6)), true},
    };
    for (const auto& c : cases) {
        // Asked both ways round, because the answer must not depend on which condition is the kept
        // one.
        EXPECT_EQ(c.A.HasSameShape(c.B), c.Same) << c.Name;
        EXPECT_EQ(c.B.HasSameShape(c.A), c.Same) << c.Name;
        // The shape is what the text is made of.
        TSqlParamList a, b;
        // Each side gets an empty parameter list, so both number their parameters from the same
        // start.
        const std::string textA = c.A.Render(TPlainResolver(), a), textB = c.B.Render(TPlainResolver(), b);
        // Equal shapes must give equal texts. Nothing is asked of the texts when the shapes
        // differ.
        if (c.Same) {
            EXPECT_EQ(textA, textB) << c.Name;
        }
    }
}

TEST(SqlConditionShape, OperandsComeInTheOrderTheTextNumbersThem) {
    // The terms carry 1 + 2 + 2 + 1 + 1 = 7 operands: 45000.5, then 3 and 9, then "a" and "b",
    // then the named holder, then 12. IsNull carries none. Nested, negated and OR terms are mixed
    // in so that the order is tested through each of them.
    const TSqlCondition condition = TSqlCondition::And({
        TSqlCondition::Field(1, soGreaterOrEqual, 45000.5),
        TSqlCondition::Between(TSqlColumnRef::Field(2), 3, 9),
        TSqlCondition::In(TSqlColumnRef::Field(3), std::vector<TSqlValue>{"a", "b"}) ||
            TSqlCondition::IsNull(TSqlColumnRef::Field(3)),
        !TSqlCondition::Field(4, soEqual, TSqlParamRef{"holder"}),
        TSqlCondition::InFieldItems(TSqlColumnRef::ObjectId(), 7, TSqlColumnRef::Owner(),
                                    TSqlCondition::Compare(TSqlColumnRef::Item(), soEqual, 12)),
    });
    TSqlParamList rendered;
    // The text is not needed here: rendering fills the parameter list, whose order is the measure
    // for CollectOperands.
    condition.Render(TPlainResolver(), rendered);
    std::vector<TSqlOperand> collected;
    condition.CollectOperands(collected);
    // A fatal check, because the loop uses the size of one list to index the other.
    ASSERT_EQ(collected.size(), rendered.GetCount());
    ASSERT_EQ(collected.size(), 7u);
    for (size_t i = 0; i < collected.size(); ++i) {
        const TSqlOperand& expected = rendered.GetItems()[i];
        // The kinds must agree before the values are taken out, since std::get throws when the
        // variant holds the other alternative.
        ASSERT_EQ(collected[i].index(), expected.index()) << i;
        // An operand is either a value or a named parameter, and the only name used above is
        // holder.
        if (const auto* value = std::get_if<TSqlValue>(&expected))
            EXPECT_EQ(std::get<TSqlValue>(collected[i]), *value) << i;
        else
            EXPECT_EQ(std::get<TSqlParamRef>(collected[i]).Name, "holder") << i;
    }
}
