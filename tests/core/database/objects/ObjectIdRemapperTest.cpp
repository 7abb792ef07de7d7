#include "core/database/objects/ObjectIdRemapper.h"

#include <gtest/gtest.h>

#include <vector>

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

// A save's temporary ids are mostly consecutive and then looked up by their place; a gap in them, or
// ids added out of order, must still find only the mapped ones.
TEST(ObjectIdRemapper, IdsWithAGapOrAddedOutOfOrderAreFoundByTheirSource) {
    struct Case {
        std::vector<int64_t> Sources;
        std::vector<int64_t> Absent;
    } cases[] = {
        {{-10, -9, -8, -7}, {-11, -6, 0}},
        {{-10, -8, -7, -6}, {-9, -11, -5}},
        {{-6, -7, -8, -10}, {-9, -5}},
        {{-10, -9, -8, -8}, {-7, -11}},
    };
    for (const Case& c : cases) {
        TObjectIdRemapper remapper;
        for (size_t k = 0; k < c.Sources.size(); ++k)
            remapper.Add(TObjectId(c.Sources[k]), TObjectId(1000 + static_cast<int64_t>(k)));
        for (size_t k = 0; k < c.Sources.size(); ++k) {
            // A later mapping of the same source wins.
            size_t last = k;
            for (size_t m = k + 1; m < c.Sources.size(); ++m)
                if (c.Sources[m] == c.Sources[k]) last = m;
            EXPECT_EQ(remapper.Map(TObjectId(c.Sources[k])).Value, 1000 + static_cast<int64_t>(last))
                << c.Sources[k];
        }
        for (const int64_t id : c.Absent)
            EXPECT_FALSE(remapper.HasIdentifier(TObjectId(id))) << id;
        remapper.Invert();
        EXPECT_FALSE(remapper.HasIdentifier(TObjectId(c.Sources.front())));
    }
}
