/*
 * Checks the tag manager, which keeps pointers per object and slot, along with small model helpers
 * for event codes, error texts, string conversions and the locale check. The tag tests take slots
 * from RegisterWindow or pass plain slot numbers, store pointers with SetTagPointer or
 * KeepTagPointer, and read them back with GetTagPointer. GetObjectCount shows whether an object's
 * entry is gone once its last pointer is cleared. The language tests go through a helper that
 * changes LC_ALL in the environment of the whole process and puts it back before returning.
 */
#include "support/ModelFixture.h"

#include "core/database/objects/OBStorage.h"
#include "core/model/ModelStrings.h"
#include "core/model/ModelUtils.h"
#include "core/model/TagManager.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

TEST(TagManagerTest, AFreedSlotIsClearedBeforeAnotherWindowGetsIt) {
    TTagManager tags;
    TObject door;
    TObject gate;
    int first = 1;
    int second = 2;
    const int32_t slot = tags.RegisterWindow(&first);
    // Registration is keyed by the window's address, so a repeated call returns the slot already
    // held instead of using up another.
    EXPECT_EQ(tags.RegisterWindow(&first), slot);
    const int32_t other = tags.RegisterWindow(&second);
    EXPECT_NE(other, slot);
    tags.SetTagPointer(&door, slot, &first);
    tags.SetTagPointer(&door, other, &second);
    tags.SetTagPointer(&gate, slot, &first);

    // Both objects still hold a pointer in this slot. Were they left behind, the next window given
    // the slot would read the first window's pointers as its own.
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
    // Slot 2 was set twice, yet one clear must remove the object; counting the overwrite as a
    // second pointer would leave the entry behind.
    tags.SetTagPointer(&door, 2, nullptr);
    EXPECT_EQ(tags.GetObjectCount(), 0u);
}

TEST(TagManagerTest, KeepingAPointerLeavesOneAlreadyKept) {
    TTagManager tags;
    TObject door;
    int first = 1;
    int second = 2;
    // A slot past the few kept in place.
    EXPECT_EQ(tags.KeepTagPointer(&door, 6, &first), &first);
    // The return value is the pointer that ends up stored, so a caller offering a second one
    // learns that the first was kept.
    EXPECT_EQ(tags.KeepTagPointer(&door, 6, &second), &first);
    EXPECT_EQ(tags.GetTagPointer(&door, 6), &first);
    EXPECT_EQ(tags.KeepTagPointer(&door, 1, &second), &second);
    tags.SetTagPointer(&door, 6, nullptr);
    tags.SetTagPointer(&door, 1, nullptr);
    EXPECT_EQ(tags.GetObjectCount(), 0u);
}

TEST(TagManagerTest, ManyObjectsKeepTheirPointersWhileOthersLeave) {
    // Enough objects to grow the table several times; every third leaves again, so that objects found
    // after a departed one must still be found.
    TTagManager tags;
    // Sized once and never grown, because the manager identifies objects by address and a
    // reallocation would move them.
    std::vector<TObject> doors(3000);
    std::vector<int> values(doors.size());
    int other = 0;
    const int32_t slot = tags.RegisterWindow(&values);
    const int32_t otherSlot = tags.RegisterWindow(&other);
    for (size_t i = 0; i < doors.size(); ++i)
        ASSERT_EQ(tags.KeepTagPointer(&doors[i], slot, &values[i]), &values[i]);
    for (size_t i = 0; i < doors.size(); i += 3)
        tags.SetTagPointer(&doors[i], slot, nullptr);
    // This object already has a pointer in the first slot, so the count stays at 3000 - 1000 =
    // 2000.
    tags.SetTagPointer(&doors[1], otherSlot, &other);
    EXPECT_EQ(tags.GetObjectCount(), doors.size() - doors.size() / 3);
    for (size_t i = 0; i < doors.size(); ++i)
        ASSERT_EQ(tags.GetTagPointer(&doors[i], slot), i % 3 == 0 ? nullptr : &values[i]) << i;

    // Closing the window drops its pointers; the other window's stays found.
    tags.UnregisterWindow(slot);
    EXPECT_EQ(tags.GetObjectCount(), 1u);
    EXPECT_EQ(tags.GetTagPointer(&doors[1], otherSlot), &other);
    EXPECT_EQ(tags.GetTagPointer(&doors[2], slot), nullptr);
}

TEST(ModelUtilsTest, EventCodesErrorsAndTexts) {
    // The argument sits above a low byte of 141: 75 * 256 + 141 = 19341. Only its low eight bits
    // count, so 256 + 75 gives the same code.
    EXPECT_EQ(LC_CT_FULLNESS_EX(75), 19341);
    EXPECT_EQ(LC_CT_FULLNESS_EX(256 + 75), 19341);
    // The first argument fills the second byte and the second the third: 2 * 65536 + 1 * 256 + 126
    // = 131454. Higher bits are dropped, so 0x101 and 0x102 act as 1 and 2.
    EXPECT_EQ(LC_SCHEVENT_EX(1, 2), 131454);
    EXPECT_EQ(LC_SCHEVENT_EX(0x101, 0x102), 131454);

    EDebug error(5);
    EXPECT_STREQ(error.what(), "Internal error: 5. Contact your provider");
    EXPECT_EQ(error.Code(), 5);

    EXPECT_EQ(StrToBitmapDrawingMethod("Mosaic"), bdmMosaic);
    EXPECT_EQ(StrToBitmapDrawingMethod("Proportional"), bdmProportional);
    // Matching is case-sensitive, and a name that does not match gives bdmStretch rather than an
    // error.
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
    // Copied because setenv may invalidate the text getenv returned; afterwards the old pointer is
    // only tested for null, which tells an unset variable from an empty one.
    const std::string previous = saved ? saved : "";
    // With a null locale, setlocale only queries. The result is copied since later setlocale calls
    // may overwrite it.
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
    // Without an argument the message names English; the language code passed below gives the
    // general wording.
    EXPECT_EQ(GetNonUnicodeIncompatibilityError(),
              "English language for non-Unicode programs is not selected in system regional options");
    EXPECT_EQ(GetNonUnicodeIncompatibilityError("PLK"),
              "Appropriate language for non-Unicode programs is not selected in system regional options");
}

} // namespace
