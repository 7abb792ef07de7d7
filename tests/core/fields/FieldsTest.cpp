/*
 * Checks how a string field turns its text into integers and dates and back, and how an object's
 * name field stands in for the object's own name. SetUp makes two field definitions and an empty
 * set of objects with fields; an object created in that set gets fields whose parents are those
 * definitions. The tests change the model inside InTransaction and then read the result outside
 * it.
 */
#include "support/ModelFixture.h"

#include "core/fields/ModelObjectWithFields.h"
#include "core/fields/OBFieldObjectName.h"
#include "core/fields/OBStringField.h"
#include "core/time/DateTime.h"

using namespace kord;
using namespace kord::test;

namespace {

class FieldsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] {
            Fields = NewCollection<TOBFieldSet>(true, _OBField);
            NameField = TModelObject::Create<TOBFieldObjectName>(Fields, "Name");
            Remark = TModelObject::Create<TOBStringField>(Fields, "Remark");
            People = NewCollection(true, _ModelObjectWithFields);
        });
    }
    void TearDown() override {
        Fields = nullptr;
        NameField = nullptr;
        ModelTest::TearDown();
    }

    TOBStringField* Remark = nullptr;
    TModelSet* People = nullptr;
};

} // namespace

TEST_F(FieldsTest, TextFieldsReadAsDatesAndIntegersOrRaise) {
    struct TCase {
        std::string Text;
        bool IsInteger;
        int32_t Integer;
        bool IsDate;
        double Date;
    };
    // A text must convert as a whole or the read raises: "12a" and "25.12.2024 extra" are not cut
    // down to their good beginning. "99999999999" is all digits but exceeds the int32_t maximum of
    // 2147483647, and "31.02.2024" has the shape of a date but names no real day.
    const std::vector<TCase> cases = {
        {"12", true, 12, false, 0},
        {"-7", true, -7, false, 0},
        {"12a", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"99999999999", false, 0, false, 0},
        {"25.12.2024", false, 0, true, EncodeDate(2024, 12, 25)},
        {"1.3.2026", false, 0, true, EncodeDate(2026, 3, 1)},
        {"31.02.2024", false, 0, false, 0},
        {"25.12.2024 extra", false, 0, false, 0},
    };
    for (const TCase& c : cases) {
        InTransaction([&] { Remark->SetAsString(c.Text); });
        if (c.IsInteger)
            EXPECT_EQ(Remark->GetAsInteger(), c.Integer) << c.Text;
        else
            EXPECT_ANY_THROW(Remark->GetAsInteger()) << c.Text;
        if (c.IsDate)
            EXPECT_EQ(Remark->GetAsDate(), c.Date) << c.Text;
        else
            EXPECT_ANY_THROW(Remark->GetAsDate()) << c.Text;
    }
    // Writing pads day and month to two digits, so 9 March gives "09.03.2024", although reading
    // also takes the unpadded "1.3.2026".
    InTransaction([&] { Remark->SetAsDate(EncodeDate(2024, 3, 9)); });
    EXPECT_EQ(Remark->GetAsString(), "09.03.2024");
    InTransaction([&] { Remark->SetAsInteger(-15); });
    EXPECT_EQ(Remark->GetAsString(), "-15");
    EXPECT_EQ(Remark->GetOwnerObject(), nullptr) << "a definition belongs to no object";
    EXPECT_EQ(Remark->GetParent(), nullptr);
}

TEST_F(FieldsTest, TheNameFieldReadsAndRenamesItsObjectAndAnotherFieldCopiesItsText) {
    TModelObjectWithFields* badge = nullptr;
    InTransaction([&] { badge = TModelObject::Create<TModelObjectWithFields>(People, "42"); });
    // The definition serves as the key: the lookup finds the badge's own field whose parent is
    // NameField.
    TOBField* name = badge->GetFields()->GetFieldByParent(NameField);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetFieldType(), ftText);
    EXPECT_EQ(name->GetAsInteger(), 42);
    InTransaction([&] { name->SetAsInteger(7); });
    EXPECT_EQ(badge->GetName(), "7");
    InTransaction([&] { name->SetAsDate(EncodeDate(2026, 1, 5)); });
    EXPECT_EQ(badge->GetName(), "05.01.2026");
    EXPECT_EQ(name->GetAsDate(), EncodeDate(2026, 1, 5));
    EXPECT_EQ(NameField->GetAsString(), "") << "the definition has no object";

    // A value changed in a field is a change of the object that holds it.
    TOBStringField* remark = nullptr;
    InTransaction([&] { remark = TModelObject::Create<TOBStringField>(badge->GetFields(), "Remark"); });
    // The creation gave only the set and the name "Remark", yet the new field has the definition
    // of that name as its parent.
    EXPECT_EQ(remark->GetParent(), Remark);
    // Constructed after the field was created, so that just the change of text is recorded.
    TAnnouncements announcements;
    InTransaction([&] { remark->SetAsString("night shift"); });
    EXPECT_EQ(announcements.Of(badge), TKinds{nmChanged});
    // A copy (as an editor makes one) takes the name field's text and name.
    auto* copy = TModelObject::Create<TOBStringField>(nullptr, "Copy");
    copy->Assign(name);
    EXPECT_EQ(copy->GetAsString(), "05.01.2026");
    EXPECT_EQ(copy->GetName(), "Name");
    // The copy was created with no set to hold it, so the test has to free it itself.
    TOBPersistent::FreeDetached(copy);
}
