// Which reaction shows an object: a physical access point of a door falls back to the reaction aimed
// at the door's logical point that it serves.
#include "core/hardware/DoorFixture.h"

#include "core/video/Dvr.h"
#include "core/video/VideoReaction.h"
#include "core/video/Videocamera.h"

using namespace kord;
using namespace kord::test;

namespace {

class VideoReactionTest : public DoorModelTest {
protected:
    void SetUp() override {
        DoorModelTest::SetUp();
        InTransaction([&] { VideoReactions = NewCollection<TModelSet>(true, _VideoReaction); });
    }
    void TearDown() override {
        VideoReactions = nullptr;
        DoorModelTest::TearDown();
    }
    TVideoReaction* AddReaction(const std::string& name, TModelObject* target, TVideocamera* camera) {
        TVideoReaction* reaction = nullptr;
        InTransaction([&] {
            reaction = TModelObject::Create<TVideoReaction>(VideoReactions, name);
            reaction->SetTarget(target);
            reaction->SetVideocamera(camera);
        });
        return reaction;
    }
};

} // namespace

TEST_F(VideoReactionTest, APhysicalAccessPointShowsWhatItsLogicalPointShows) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType, 4, 0));
    TPhysicalDoor* door = AddDoor("Main door", dtTwoSided, controller);
    TVideocamera* camera = nullptr;
    InTransaction([&] {
        TDvr* dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        camera = TVideocamera::Create(Devices, "Main door camera", dvr);
    });
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    TPhysicalAccessPoint* exit = door->GetPhysicalExit();
    ASSERT_NE(entrance, nullptr);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(TVideoReaction::GetReaction(entrance), nullptr);

    TVideoReaction* onEntrance = AddReaction("Way in", door->GetEntrance(), camera);
    EXPECT_EQ(TVideoReaction::GetReaction(entrance), onEntrance);
    EXPECT_EQ(TVideoReaction::GetReaction(exit), nullptr);
    // A reaction of its own comes first.
    TVideoReaction* own = AddReaction("Reader", entrance, camera);
    EXPECT_EQ(TVideoReaction::GetReaction(entrance), own);
    // A point of no door has only its own.
    EXPECT_EQ(TVideoReaction::GetReaction(controller->GetAccessPoints(3)), nullptr);

    // The camera takes its reactions with it.
    InTransaction([&] { camera->Destroy(); });
    EXPECT_EQ(VideoReactions->GetCount(), 0);
}
