#include "core/database/objects/ObjectIdRemapper.h"

#include <gtest/gtest.h>

using namespace kord;

// A save maps new objects' temporary ids among arrays that hold mostly stored ids: the ids at and
// between the ends of the mapped range are found, those past either end are left as they are, also
// after the mapping is turned round for a rollback.
TEST(ObjectIdRemapper, MapsTheIdsItHoldsAndLeavesOthersAlone) {
    TObjectIdRemapper remapper;
    remapper.Add(TObjectId(-3), TObjectId(1002));
    remapper.Add(TObjectId(-1), TObjectId(1000));
    remapper.Add(TObjectId(-2), TObjectId(1001));
    struct Case {
        int64_t Id, Mapped;
        bool Found;
    } cases[] = {{-3, 1002, true}, {-2, 1001, true}, {-1, 1000, true},   {-4, -4, false},
                 {0, 0, false},    {5, 5, false},    {1000, 1000, false}};
    for (const Case& c : cases) {
        TObjectId result(77);
        EXPECT_EQ(remapper.MapIdentifier(TObjectId(c.Id), result), c.Found) << c.Id;
        EXPECT_EQ(remapper.Map(TObjectId(c.Id)).Value, c.Mapped) << c.Id;
        if (!c.Found) {
            EXPECT_EQ(result.Value, 77) << c.Id;
        }
    }
    remapper.Invert();
    EXPECT_EQ(remapper.Map(TObjectId(1000)).Value, -1);
    EXPECT_EQ(remapper.Map(TObjectId(1002)).Value, -3);
    EXPECT_FALSE(remapper.HasIdentifier(TObjectId(-1)));
    EXPECT_FALSE(remapper.HasIdentifier(TObjectId(1003)));
    TObjectIdRemapper empty;
    EXPECT_FALSE(empty.HasIdentifier(TObjectId(1)));
}
