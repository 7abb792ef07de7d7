/*
 * Pins the picture numbers the desktop shows for classes, objects and device states, and checks
 * that a dragged object list survives the way to the drop. The numbers are fixed expectations,
 * with -1 standing for no picture. Objects such as anna, tessornet and gate come from the shared
 * fixture; a test changes their state in a transaction and then asks GetObjectImageIndex again, so
 * the answer has to follow the object's present state.
 */
#include "DeskModelFixture.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "desk/common/DraggedObjectList.h"
#include "desk/common/ObjectImages.h"
#include "support/DeskTestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>

using namespace kord;
using namespace kord::test;

namespace {

using ObjectImagesTest = DeskModelTest;

// The picture is in the program's resources, is well-formed SVG, and the icon engine draws it.
void ExpectDrawable(int32_t index, const std::string& what) {
    // A failed ASSERT leaves this helper and not the calling test, so one missing picture does not
    // stop the search for others.
    QFile file(ImageResourcePath(index));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << what << ": no picture " << index;
    QXmlStreamReader svg(&file);
    // The reader notices a fault when it comes to it, so the whole file is read; atEnd() is also
    // true after an error, which ends the loop.
    while (!svg.atEnd())
        svg.readNext();
    EXPECT_FALSE(svg.hasError()) << what << ": picture " << index << ": " << svg.errorString().toStdString();
    EXPECT_FALSE(ImageIcon(index).pixmap(16, 16).isNull())
        << what << ": picture " << index << " is not drawn";
}

} // namespace

TEST_F(ObjectImagesTest, EveryPictureOfEveryRegisteredClassIsDrawable) {
    // Comes first because a QPixmap needs the GUI application to exist.
    TestApplication();
    for (int32_t index : AllImageIndexes())
        ExpectDrawable(index, "table");
    int32_t pictured = 0;
    for (const TClassDefinition& definition : ClassDefinitions()) {
        if (!ClassInheritsFrom(definition.ClassId, _ModelObject)) continue;
        const int32_t index = GetClassImageIndex(definition.ClassId);
        if (index < 0) continue;
        ++pictured;
        ExpectDrawable(index, definition.ClassName);
    }
    // The loop skips classes without a picture, so without this floor it could pass having checked
    // nothing.
    EXPECT_GT(pictured, 30);
    // A class without an entry takes its ancestor's; one with no pictured ancestor has none.
    EXPECT_EQ(GetClassDefImageIndex(_Controller), -1);
    EXPECT_EQ(GetClassImageIndex(_Controller), 7);
    EXPECT_EQ(GetClassImageIndex(_DoorGroup), 42);
    EXPECT_EQ(GetClassImageIndex(_Door), 13);
    EXPECT_EQ(GetClassImageIndex(_ModelObject), -1);
    EXPECT_EQ(GetObjectImageIndex(nullptr), -1);
    EXPECT_TRUE(ImageIcon(-1).isNull());
}

TEST_F(ObjectImagesTest, HardwareShowsItsStateAndAnUnknownStateTheClassPicture) {
    TPhysicalDoor *free = nullptr, *wired = nullptr, *twoSided = nullptr;
    InTransaction([&] {
        free = TModelObject::Create<TPhysicalDoor>(Doors, "Store door");
        wired = TModelObject::Create<TPhysicalDoor>(Doors, "Server room door");
        wired->SetController(tessornet);
        twoSided = TModelObject::Create<TPhysicalDoor>(Doors, "Main entrance");
        twoSided->SetDoorType(dtTwoSided);
        // Belongs to another controller, so the cases below, which change tessornet, leave this
        // door at 13.
        twoSided->SetController(other);
        other->SetInquiredState(isNormal);
    });
    EXPECT_EQ(GetObjectImageIndex(free), 108) << "a door without controller";
    struct TCase {
        const char* What;
        bool Enabled;
        TInquiredState State;
        int32_t Controller, Door;
    };
    // Being switched off outranks the inquired state: both rows with Enabled false give 6 and 108,
    // disconnected or not. When enabled, an unknown state looks like a disconnected one, 82 and
    // 109.
    const std::vector<TCase> cases = {
        {"switched off", false, isNormal, 6, 108},
        {"switched off, disconnected", false, isDisconnected, 6, 108},
        {"never polled", true, isUnknown, 82, 109},
        {"working", true, isNormal, 7, 13},
        {"disconnected", true, isDisconnected, 82, 109},
    };
    for (const TCase& c : cases) {
        InTransaction([&] {
            tessornet->SetEnabled(c.Enabled);
            tessornet->SetInquiredState(c.State);
        });
        EXPECT_EQ(GetObjectImageIndex(tessornet), c.Controller) << c.What;
        EXPECT_EQ(GetObjectImageIndex(wired), c.Door) << c.What;
    }
    // A masked input of a two-sided door's controller marks the door.
    EXPECT_EQ(GetObjectImageIndex(twoSided), 13);
    InTransaction([&] {
        other->GetInputs(0)->UpdateState(imNormal, isMasked, sufInquired);
        // The last case left tessornet disconnected; without this line wired would still show 109
        // and not 13.
        tessornet->SetInquiredState(isNormal);
    });
    EXPECT_EQ(GetObjectImageIndex(twoSided), 133);
    EXPECT_EQ(GetObjectImageIndex(wired), 13) << "the masked input is another controller's";

    // The second argument is the fallback: 7 comes back for the unknown state, while the next call
    // finds 101 and ignores its 0.
    EXPECT_EQ(GetDeviceStateImageIndex(20, 7), 7) << "an unknown state gets the device picture";
    EXPECT_EQ(GetDeviceStateImageIndex(46, 0), 101);
    EXPECT_EQ(GetObjectImageIndex(tessornet->GetInputs(1)), 11);
    EXPECT_EQ(GetObjectImageIndex(labDoor->GetEntrance()), 14);
}

TEST_F(ObjectImagesTest, CardHoldersShowTheirKindAndWhetherTheyHaveComments) {
    EXPECT_EQ(GetObjectImageIndex(anna), 16);
    EXPECT_EQ(GetObjectImageIndex(office), 17);
    EXPECT_EQ(GetObjectImageIndex(PersonnelTrash), 64);
    // One comment or two make no difference to the choice: anna goes from 16 to 85 and office from
    // 17 to 86.
    InTransaction([&] {
        anna->SetCommentCount(1);
        office->SetCommentCount(2);
    });
    EXPECT_EQ(GetObjectImageIndex(anna), 85);
    EXPECT_EQ(GetObjectImageIndex(office), 86);
    EXPECT_EQ(GetObjectImageIndex(annaCard), 60);
    EXPECT_EQ(GetObjectImageIndex(clerk), 80);
}

TEST_F(ObjectImagesTest, ADraggedListArrivesAsTheSameObjectsLessThoseDeletedMeanwhile) {
    const std::vector<TModelObject*> dragged = {anna, gate, tessornet};
    auto data = std::make_unique<TDraggedObjectList>(dragged);
    const QMimeData* sent = data.get();
    EXPECT_TRUE(sent->hasFormat(TDraggedObjectList::MimeType));
    const std::vector<TModelObject*> received = TDraggedObjectList::ObjectsOf(sent);
    ASSERT_EQ(received, dragged);
    EXPECT_EQ(received[0]->GetName(), "Anna");

    TDraggedObjectList copy;
    copy.Assign(*data);
    data.reset(); // the objects outlive the drag's data
    EXPECT_EQ(TDraggedObjectList::ObjectsOf(&copy), dragged);

    // Another workstation deletes objects while the drag is under way: the drop gets the others. One of
    // them is still held in memory by someone, the other is freed.
    gate->_AddRef();
    // Afterwards dragged still has the addresses of both, and anna's may not be followed any more;
    // the checks below compare with tessornet alone.
    InTransaction([&] {
        gate->Destroy();
        anna->Destroy();
    });
    EXPECT_EQ(TDraggedObjectList::ObjectsOf(&copy), std::vector<TModelObject*>{tessornet});
    gate->_Release();
    EXPECT_EQ(TDraggedObjectList::ObjectsOf(&copy), std::vector<TModelObject*>{tessornet});

    // An object of no storage cannot be found again on the drop, so it does not travel.
    auto* node = TModelObject::Create<TModelObject>(nullptr, "Tessornet_01 node");
    EXPECT_TRUE(TDraggedObjectList({node}).GetObjects().empty());
    // No storage owns node, so the test frees it itself.
    TOBPersistent::FreeDetached(node);

    // Data of another origin lacks the list's format and gives an empty list, as a null pointer
    // does.
    QMimeData foreign;
    foreign.setText("Tessornet_01");
    EXPECT_TRUE(TDraggedObjectList::ObjectsOf(&foreign).empty());
    EXPECT_TRUE(TDraggedObjectList::ObjectsOf(nullptr).empty());
}
