#include "support/ModelFixture.h"

#include "core/database/objects/OBStorage.h"
#include "core/model/Comment.h"
#include "core/model/CustomGroup.h"
#include "core/model/ModelStrings.h"
#include "core/model/ModelUtils.h"
#include "core/model/ObjectEnumerator.h"
#include "core/model/TagManager.h"

#include <chrono>
#include <clocale>
#include <cstdlib>

using namespace kord;
using namespace kord::test;

namespace {

double Date(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    constexpr sys_days origin = year(1899) / December / 30;
    return static_cast<double>((sys_days(year(y) / month(m) / day(d)) - origin).count());
}

class EnumeratorTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] {
            Comments = NewCollection<TCommentSet>(false, _Comment);
            // Not in date order, and an object of another class with the same name field.
            for (auto [name, date] :
                 std::vector<std::pair<std::string, double>>{{"mid", Date(2024, 5, 15)},
                                                             {"first", Date(2024, 5, 1)},
                                                             {"before", Date(2024, 4, 30)},
                                                             {"last", Date(2024, 5, 31)},
                                                             {"after", Date(2024, 6, 1)}})
                TModelObject::Create<TComment>(Comments, name)->SetEntered(date);
            TModelObject::Create(NewCollection(false), "other");
        });
    }

    static std::vector<std::string> Read(TObjectEnumerator& comments) {
        std::vector<std::string> names;
        while (comments.MoveNext())
            names.push_back(comments.GetCurrentAs<TComment>()->GetName());
        return names;
    }

    TCommentSet* Comments = nullptr;
};

TEST_F(EnumeratorTest, DateBoundsAreInclusiveAndAReversedIntervalReadsNewestFirst) {
    TObjectEnumerator comments(*Storage, _Comment, _Comment_Entered);
    EXPECT_EQ(Read(comments), (std::vector<std::string>{"before", "first", "mid", "last", "after"}));
    EXPECT_EQ(comments.GetEstimatedCount(), 5);

    comments.SetInterval({Date(2024, 5, 1), Date(2024, 5, 31)});
    comments.Reset();
    EXPECT_EQ(Read(comments), (std::vector<std::string>{"first", "mid", "last"}));
    EXPECT_EQ(comments.GetCount(), 3);

    comments.SetInterval({Date(2024, 5, 31), Date(2024, 5, 1)});
    comments.Reset();
    EXPECT_EQ(Read(comments), (std::vector<std::string>{"last", "mid", "first"}));

    // Only a stored object is selected, and not one of another class.
    TObjectEnumerator all(*Storage, _Comment);
    InTransaction([&] {
        TModelObject::Create<TComment>(Comments, "unsaved");
        EXPECT_EQ(all.GetCount(), 5);
    });
}

TEST_F(EnumeratorTest, TheCurrentObjectIsUsedWhileItIsCurrent) {
    TObjectEnumerator unused(*Storage, _Comment, _Comment_Entered);
    unused.SetSuppressUse(true);
    ASSERT_TRUE(unused.MoveNext());
    EXPECT_EQ(unused.GetCurrent()->GetUseCount(), 0);

    TObjectEnumerator comments(*Storage, _Comment, _Comment_Entered);
    EXPECT_EQ(MessageOf([&] { comments.GetCurrent(); }), "Invalid operation: no data to process");
    ASSERT_TRUE(comments.MoveNext());
    TOBPersistent* first = comments.GetCurrent();
    EXPECT_EQ(first->GetUseCount(), 1);
    ASSERT_TRUE(comments.MoveNext());
    EXPECT_EQ(first->GetUseCount(), -1) << "no longer used (the comment set keeps it in memory)";
    while (comments.MoveNext()) {}
    EXPECT_EQ(MessageOf([&] { comments.GetCurrent(); }), "Invalid operation: no data to process");
}

TEST_F(EnumeratorTest, DeleteRemovesTheSelectedObjects) {
    TObjectEnumerator comments(*Storage, _Comment, _Comment_Entered);
    comments.SetInterval({Date(2024, 5, 1), Date(2024, 5, 31)});
    InTransaction([&] { comments.Delete(); });
    EXPECT_EQ(Names(*Comments), (std::vector<std::string>{"before", "after"}));
    comments.SetInterval(TimeUniversum);
    EXPECT_EQ(comments.GetCount(), 2);
}

TEST_F(ModelTest, CustomGroupsAreFoundByName) {
    TCustomGroup* staff = nullptr;
    InTransaction([&] {
        staff = TCustomGroup::Provide(*Storage, "Staff");
        TCustomGroup::Create(*Storage, "Guests");
    });
    EXPECT_EQ(staff->GetName(), "Staff");
    EXPECT_EQ(TCustomGroup::Find(*Storage, "Staff"), staff);
    EXPECT_EQ(TCustomGroup::Find(*Storage, "staff"), nullptr);
    InTransaction([&] { EXPECT_EQ(TCustomGroup::Provide(*Storage, "Staff"), staff); });
    EXPECT_EQ(TCustomGroup::Enumerate(*Storage)->GetCount(), 2);

    TModelObject* door = nullptr;
    InTransaction([&] {
        door = TModelObject::Create(NewCollection(false), "Door");
        door->SetGroup(staff);
    });
    EXPECT_EQ(door->GetGroup(), staff);
}

TEST(TagManagerTest, AFreedSlotIsClearedBeforeAnotherWindowGetsIt) {
    TTagManager tags;
    TObject door;
    TObject gate;
    int first = 1;
    int second = 2;
    const int32_t slot = tags.RegisterWindow(&first);
    EXPECT_EQ(tags.RegisterWindow(&first), slot);
    const int32_t other = tags.RegisterWindow(&second);
    EXPECT_NE(other, slot);
    tags.SetTagPointer(&door, slot, &first);
    tags.SetTagPointer(&door, other, &second);
    tags.SetTagPointer(&gate, slot, &first);

    tags.UnregisterWindow(slot);
    int third = 3;
    EXPECT_EQ(tags.RegisterWindow(&third), slot) << "the free slot is reused";
    EXPECT_EQ(tags.GetTagPointer(&door, slot), nullptr);
    EXPECT_EQ(tags.GetTagPointer(&gate, slot), nullptr);
    EXPECT_EQ(tags.GetTagPointer(&door, other), &second);
    EXPECT_EQ(tags.GetObjectCount(), 1u) << "gate had nothing else kept";
}

TEST(TagManagerTest, AnObjectLeavesWhenItsLastPointerIsCleared) {
    TTagManager tags;
    TObject door;
    int value = 0;
    tags.SetTagPointer(&door, 3, nullptr); // nothing kept: nothing made
    EXPECT_EQ(tags.GetObjectCount(), 0u);
    tags.SetTagPointer(&door, 2, &value);
    tags.SetTagPointer(&door, 0, nullptr); // clearing an empty slot loses nothing
    EXPECT_EQ(tags.GetTagPointer(&door, 2), &value);
    EXPECT_EQ(tags.GetTagPointer(&door, 7), nullptr);
    tags.SetTagPointer(&door, 2, &value); // overwritten: still one pointer
    tags.SetTagPointer(&door, 2, nullptr);
    EXPECT_EQ(tags.GetObjectCount(), 0u);
}

TEST(ModelUtilsTest, EventCodesErrorsAndTexts) {
    EXPECT_EQ(LC_CT_FULLNESS_EX(75), 19341);
    EXPECT_EQ(LC_CT_FULLNESS_EX(256 + 75), 19341);
    EXPECT_EQ(LC_SCHEVENT_EX(1, 2), 131454);
    EXPECT_EQ(LC_SCHEVENT_EX(0x101, 0x102), 131454);

    EDebug error(5);
    EXPECT_STREQ(error.what(), "Internal error: 5. Contact your provider");
    EXPECT_EQ(error.Code(), 5);

    EXPECT_EQ(StrToBitmapDrawingMethod("Mosaic"), bdmMosaic);
    EXPECT_EQ(StrToBitmapDrawingMethod("Proportional"), bdmProportional);
    EXPECT_EQ(StrToBitmapDrawingMethod("mosaic"), bdmStretch);
    EXPECT_STREQ(TextWordBreakStrings[twbSinleLine], "Single line");

    EXPECT_TRUE(YesNoToBool("Yes"));
    EXPECT_FALSE(YesNoToBool("yes"));
    EXPECT_STREQ(BooleanStrings[true], "Yes");
}

// Runs the language check with LC_ALL set to the locale, restoring the environment afterwards. The
// check must leave the process's locale as it was: other threads may run meanwhile.
bool CheckWithLocale(const char* locale) {
    const char* saved = std::getenv("LC_ALL");
    const std::string previous = saved ? saved : "";
    const std::string processLocale = std::setlocale(LC_ALL, nullptr);
    setenv("LC_ALL", locale, 1);
    const bool result = IsNonUnicodeLanguageCompatible();
    if (saved)
        setenv("LC_ALL", previous.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale) << "the check installed " << locale;
    return result;
}

TEST(LanguageCheckTest, TheProcessLocaleMustUseUtf8) {
    EXPECT_TRUE(CheckWithLocale("C.UTF-8"));
    EXPECT_FALSE(CheckWithLocale("C"));
    EXPECT_FALSE(CheckWithLocale("POSIX"));
    EXPECT_FALSE(CheckWithLocale("xx_NOWHERE.UTF-8")) << "a locale the system does not have";
    EXPECT_EQ(GetNonUnicodeIncompatibilityError(),
              "English language for non-Unicode programs is not selected in system regional options");
    EXPECT_EQ(GetNonUnicodeIncompatibilityError("PLK"),
              "Appropriate language for non-Unicode programs is not selected in system regional options");
}

} // namespace
