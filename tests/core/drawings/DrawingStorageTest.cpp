// Plans, badges, loops and loop indication types as stored: what one workstation saves, another finds
// in the right collection and class.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"

using namespace kord;
using namespace kord::test;

namespace {

class DrawingStorageTest : public RootStorageTest {
protected:
    // Plans, Badges, Loops and LoopIndicationTypes are used below without naming a client, so each
    // client has to be started before the test touches them.
    static void Start(TClient& client) { StartRoot(client); }
};

} // namespace

TEST_F(DrawingStorageTest, AnotherWorkstationFindsEachInItsCollection) {
    TClient a(ConnectionString());
    Start(a);
    a.InTransaction([&] {
        TModelObject::Create<TPlan>(Plans, "Ground floor");
        TModelObject::Create<TBadge>(Badges, "Visitor badge");
        TModelObject::Create<TLoop>(Loops, "Tessornet_01 fence");
        TModelObject::Create<TLoopIndicationType>(LoopIndicationTypes, "Blinking");
    });
    // The name is already taken by the plan stored above, so this second transaction must fail
    // with exactly this text.
    EXPECT_EQ(
        MessageOf([&] { a.InTransaction([&] { TModelObject::Create<TPlan>(Plans, "Ground floor"); }); }),
        "Specified name already exists");

    TClient b(ConnectionString());
    Start(b);
    // One, not two: the refused duplicate must have left nothing in storage. ASSERT ends the test
    // here on a wrong count, so GetPlan(0) is not reached with an empty collection.
    ASSERT_EQ(Plans->GetCount(), 1);
    EXPECT_EQ(Plans->GetPlan(0)->GetName(), "Ground floor");
    ASSERT_EQ(Badges->GetCount(), 1);
    EXPECT_EQ(Badges->GetBadge(0)->GetName(), "Visitor badge");
    ASSERT_EQ(Loops->GetCount(), 1);
    EXPECT_EQ(Loops->GetLoop(0)->GetName(), "Tessornet_01 fence");
    ASSERT_EQ(LoopIndicationTypes->GetCount(), 1);
    EXPECT_EQ(LoopIndicationTypes->GetLoopIndicationType(0)->GetName(), "Blinking");
}
