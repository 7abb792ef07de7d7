// The tree frame as its concrete trees use it, over a small tree of rooms, room groups and plans on a
// real database: nodes per object, the reaction to the window notifier by option bit and sender, the
// order of classes and captions, hiding with deferred pruning, and moves by drop and by cut and paste in
// one transaction, read back by a second client.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/drawings/MyDrawing.h"
#include "desk/common/DraggedObjectList.h"
#include "desk/common/ObjectImages.h"
#include "desk/controls/frameTreeView.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

using namespace kord;
using namespace kord::test;
using namespace std::chrono_literals;

namespace {

// Rooms under their groups at the root level, then plans; a room may move onto a room group.
class TRoomsTree : public TframeTreeView {
public:
    TRoomsTree() {
        RegisterDisplayedClass(_Room);
        RegisterDisplayedClass(_Plan);
    }

    std::function<bool(TModelObject*)> Accept = [](TModelObject*) { return true; };
    // A drop of this room fails while it is being performed.
    TRoom* FailingRoom = nullptr;
    std::vector<TOBPersistent*> Shown;

    void DoUpdate(TOBPersistent* object) { UpdateObject(object); }
    void Hide(TModelObject* object) { UpdateNode(nullptr, object, QString(), false); }
    using TframeTreeView::BeginPruning;
    using TframeTreeView::EndPruning;

protected:
    void UpdateObject(TOBPersistent* object) override {
        if (auto* room = dynamic_cast<TRoom*>(object))
            AddRoom(room, false);
        else if (auto* plan = dynamic_cast<TPlan*>(object))
            AddObject(nullptr, plan, QString(), Accept(plan));
    }
    void Fill() override {
        DisableSorting();
        for (int32_t i = 0; i < Rooms->GetCount(); ++i)
            AddRoom(Rooms->GetItemsAs<TRoom>(i), false);
        for (int32_t i = 0; i < RoomGroups->GetCount(); ++i)
            AddRoom(RoomGroups->GetItemsAs<TRoom>(i), false);
        for (int32_t i = 0; i < Plans->GetCount(); ++i)
            DoUpdate(Plans->GetItems(i));
        EnableSorting();
    }
    void CreateRootNodes() override {}
    bool DropObject(TModelObject* object, TOBPersistent* target, bool perform) override {
        auto* room = dynamic_cast<TRoom*>(object);
        auto* group = dynamic_cast<TRoomGroup*>(target);
        if (!room || !group || !room->ValidParent(group)) return false;
        if (perform) {
            if (room == FailingRoom) throw Exception("The room cannot move");
            room->SetParentGroup(group);
        }
        return true;
    }
    void ShowSelectedObject(TOBPersistent* object) override { Shown.push_back(object); }

private:
    void AddRoom(TRoom* room, bool forced) {
        const bool show = forced || Accept(room);
        QTreeWidgetItem* parent = nullptr;
        if (show && room->GetParentGroup()) {
            const TTreeNodeRecord* record = FindNodeInfo(room->GetParentGroup());
            if (!record || !record->Shown) AddRoom(room->GetParentGroup(), true);
            parent = FindNode(room->GetParentGroup());
        }
        AddObject(parent, room, QString(), show);
    }
};

// What announces a selection without being a tree (an event window, the object view).
struct TOtherWindow : TObject {};

class TreeViewTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Save([&] {
            building = TModelObject::Create<TRoomGroup>(RoomGroups, "Tessornet_01 building");
            annex = TModelObject::Create<TRoomGroup>(RoomGroups, "Tessornet_01 annex");
            lobby = TModelObject::Create<TRoom>(Rooms, "lobby");
            lobby->SetParentGroup(building);
            archive = TModelObject::Create<TRoom>(Rooms, "Archive");
            archive->SetParentGroup(building);
            yard = TModelObject::Create<TRoom>(Rooms, "Yard");
            groundFloor = TModelObject::Create<TPlan>(Plans, "Ground floor");
        });
        ProcessPendingEvents();
    }

    static std::vector<std::string> Captions(QTreeWidgetItem* parent) {
        std::vector<std::string> captions;
        for (int i = 0; i < parent->childCount(); ++i)
            captions.push_back(parent->child(i)->text(0).toStdString());
        return captions;
    }
    static std::vector<std::string> RootCaptions(TframeTreeView& tree) {
        return Captions(tree.GetTreeControl()->invisibleRootItem());
    }

    TRoomGroup *building = nullptr, *annex = nullptr;
    TRoom *lobby = nullptr, *archive = nullptr, *yard = nullptr;
    TPlan* groundFloor = nullptr;
};

} // namespace

TEST_F(TreeViewTest, NodesFollowTheModelRankedByClassThenCaption) {
    TRoomsTree tree;
    tree.Activate();
    // Rooms before plans whatever their names; captions without regard to case.
    EXPECT_EQ(RootCaptions(tree), (std::vector<std::string>{"Tessornet_01 annex", "Tessornet_01 building",
                                                            "Yard", "Ground floor"}));
    QTreeWidgetItem* buildingNode = tree.FindNode(building);
    ASSERT_NE(buildingNode, nullptr);
    EXPECT_EQ(Captions(buildingNode), (std::vector<std::string>{"Archive", "lobby"}));
    EXPECT_EQ(tree.GetNodeObject(buildingNode), building);
    EXPECT_EQ(tree.GetNodeImageIndex(buildingNode), GetObjectImageIndex(building));
    // The control shows what the node holds.
    QAbstractItemModel* model = tree.GetTreeControl()->model();
    const QModelIndex buildingIndex =
        model->index(tree.GetTreeControl()->indexOfTopLevelItem(buildingNode), 0);
    EXPECT_EQ(buildingIndex.data().toString(), "Tessornet_01 building");
    EXPECT_FALSE(buildingIndex.data(Qt::DecorationRole).value<QIcon>().isNull());
    // and hears of a rename, so that the view paints the new caption.
    std::vector<std::string> changedCaptions;
    const QMetaObject::Connection changes =
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first) {
            changedCaptions.push_back(first.data().toString().toStdString());
        });

    // Made, renamed, moved and deleted here: each reaches its node through the notifier.
    TRoom* cellar = nullptr;
    Save([&] { cellar = TModelObject::Create<TRoom>(Rooms, "Cellar"); });
    ProcessPendingEvents();
    EXPECT_EQ(RootCaptions(tree)[0], "Cellar");
    buildingNode->setExpanded(false);
    Save([&] {
        cellar->SetName("Basement");
        cellar->SetParentGroup(building);
        lobby->SetName("Zlobby");
    });
    ProcessPendingEvents();
    EXPECT_EQ(Captions(buildingNode), (std::vector<std::string>{"Archive", "Basement", "Zlobby"}));
    QObject::disconnect(changes);
    EXPECT_NE(std::find(changedCaptions.begin(), changedCaptions.end(), "Zlobby"), changedCaptions.end());
    // Moving a node into a collapsed parent leaves it collapsed.
    EXPECT_FALSE(buildingNode->isExpanded());
    Save([&] { cellar->Destroy(); });
    ProcessPendingEvents();
    EXPECT_EQ(Captions(buildingNode), (std::vector<std::string>{"Archive", "Zlobby"}));
    tree.Deactivate();
    EXPECT_EQ(tree.GetTreeControl()->topLevelItemCount(), 0);
}

// Each notifier message, with its follow bit set or clear, sent by this tree, another tree, another
// window or the model itself.
TEST_F(TreeViewTest, NotificationsByFollowBitAndSender) {
    TRoomsTree tree, otherTree;
    TOtherWindow otherWindow;
    enum TSender {
        sThisTree,
        sOtherTree,
        sOtherWindow,
        sModel
    };
    struct TCase {
        TNotificationMessage Kind;
        uint8_t Bit;
        TSender Sender;
        bool Followed;
    };
    const std::vector<TCase> cases = {
        {nmCreated, noFollowCreated, sModel, true},
        {nmCreated, noFollowCreated, sThisTree, false},
        {nmCreated, noFollowCreated, sOtherTree, true},
        {nmCreated, 0, sModel, false},
        {nmChanged, noFollowChanged, sModel, true},
        {nmChanged, noFollowChanged, sThisTree, false},
        {nmChanged, noFollowChanged, sOtherWindow, true},
        {nmChanged, 0, sModel, false},
        {nmDestroyed, noFollowDeleted, sModel, true},
        {nmDestroyed, noFollowDeleted, sThisTree, false},
        {nmDestroyed, 0, sModel, false},
        {nmShowOrSelect, noFollowSelect, sOtherWindow, true},
        {nmShowOrSelect, noFollowSelect, sModel, true},
        {nmShowOrSelect, noFollowSelect, sOtherTree, false},
        {nmShowOrSelect, noFollowSelect, sThisTree, false},
        {nmShowOrSelect, 0, sOtherWindow, false},
        {nmGoTo, noFollowSelect, sOtherWindow, true},
    };
    tree.Activate();
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.Kind << " bit " << int(c.Bit) << " sender " << c.Sender);
        TObject* sender = c.Sender == sThisTree      ? static_cast<TObject*>(&tree)
                          : c.Sender == sOtherTree   ? static_cast<TObject*>(&otherTree)
                          : c.Sender == sOtherWindow ? static_cast<TObject*>(&otherWindow)
                                                     : nullptr;
        // The state each message acts on, made while the tree follows nothing.
        tree.SetNotifyOptions(0);
        TRoom* room = nullptr;
        Save([&] { room = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 hall"); });
        ProcessPendingEvents();
        if (c.Kind != nmCreated) tree.DoUpdate(room);
        Save([&] { room->SetName("Tessornet_01 big hall"); });
        ProcessPendingEvents();
        tree.GetTreeControl()->clearSelection();
        tree.SetNotifyOptions(c.Bit);
        WindowNotifier().Notify(c.Kind, room, sender);
        ProcessPendingEvents();
        QTreeWidgetItem* node = tree.FindNode(room);
        switch (c.Kind) {
        case nmCreated:
            EXPECT_EQ(node != nullptr, c.Followed);
            break;
        case nmChanged:
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->text(0) == "Tessornet_01 big hall", c.Followed);
            break;
        case nmDestroyed:
            EXPECT_EQ(node == nullptr, c.Followed);
            break;
        default:
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->isSelected(), c.Followed);
            break;
        }
        tree.SetNotifyOptions(noFollowDeleted);
        Save([&] { room->Destroy(); });
        ProcessPendingEvents();
        EXPECT_EQ(tree.FindNode(room), nullptr);
    }
}

TEST_F(TreeViewTest, AnObjectOfASecondWorkstationAppearsMovesAndGoes) {
    TRoomsTree tree;
    tree.Activate();
    const std::string out =
        (std::filesystem::temp_directory_path() / ("tree58-" + std::to_string(getpid()))).string();
    ASSERT_TRUE(OtherWorkstation(
        {"--create", "room", "Tessornet_02 hall", std::to_string(building->GetObjectId().Value), out},
        [&] { return tree.FindNode(building)->childCount() == 3; }));
    const TObjectId hallId(ReadId(out));
    std::filesystem::remove(out);
    auto* hall = dynamic_cast<TRoom*>(DatabaseClient().GetStorage().FindObject(hallId));
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(Captions(tree.FindNode(building)),
              (std::vector<std::string>{"Archive", "lobby", "Tessornet_02 hall"}));
    const int64_t touchesBefore = tree.GetNodeTouchCount();
    ASSERT_TRUE(OtherWorkstation({"--rename", std::to_string(hallId.Value), "Atrium"},
                                 [&] { return tree.FindNode(hall)->text(0) == "Atrium"; }));
    EXPECT_EQ(Captions(tree.FindNode(building)), (std::vector<std::string>{"Archive", "Atrium", "lobby"}));
    // Nothing is rebuilt: the one node is renamed in place.
    EXPECT_EQ(tree.GetNodeTouchCount() - touchesBefore, 1);
    ASSERT_TRUE(OtherWorkstation({"--delete", std::to_string(hallId.Value)},
                                 [&] { return tree.FindNode(building)->childCount() == 2; }));
    EXPECT_EQ(tree.FindNodeInfo(hall), nullptr);
}

TEST_F(TreeViewTest, AHiddenObjectStaysWhileItHasChildrenAndPruningWaitsForTheRebuild) {
    TRoomsTree tree;
    tree.Activate();
    // Hiding the group keeps it as the ancestor of its rooms; hiding them takes it too.
    tree.Hide(building);
    ASSERT_NE(tree.FindNode(building), nullptr);
    EXPECT_TRUE(tree.FindNodeInfo(building)->Hidden);
    tree.Hide(archive);
    EXPECT_NE(tree.FindNode(building), nullptr);
    tree.Hide(lobby);
    EXPECT_EQ(tree.FindNode(building), nullptr);
    EXPECT_EQ(tree.FindNode(lobby), nullptr);

    // A rebuild that accepts only the yard and the plan: rooms under groups go in one walk at the end.
    tree.Rebuild();
    ASSERT_NE(tree.FindNode(lobby), nullptr);
    tree.Accept = [&](TModelObject* object) { return object == yard || object == groundFloor; };
    tree.Rebuild();
    EXPECT_EQ(RootCaptions(tree), (std::vector<std::string>{"Yard", "Ground floor"}));
    // Accepting one room of a group brings the group back as its ancestor, shown but not accepted.
    tree.Accept = [&](TModelObject* object) { return object == lobby; };
    tree.Rebuild();
    EXPECT_EQ(RootCaptions(tree), (std::vector<std::string>{"Tessornet_01 building"}));
    EXPECT_EQ(Captions(tree.FindNode(building)), (std::vector<std::string>{"lobby"}));
}

// A list where one room may not go moves nothing; a failure while moving rolls every move back. A second
// client reads what was stored.
TEST_F(TreeViewTest, ADropMovesEveryObjectInOneTransactionOrNone) {
    TRoomsTree tree;
    tree.Activate();
    TClient second(ConnectionString());
    TPlan* secondsPlan = second.LoadIn(groundFloor);
    auto storedParentOf = [&](TRoom* room) {
        TRoom* mine = second.LoadIn(room);
        std::lock_guard lock(*second.Storage);
        return mine->GetParentGroup() ? mine->GetParentGroup()->GetName() : std::string();
    };
    // Saves reach the second client in order: once this marker arrived, any earlier write has too.
    int markers = 0;
    auto allArrived = [&] {
        const std::string marker = "Ground floor " + std::to_string(++markers);
        Save([&] { groundFloor->SetName(marker); });
        return WaitInStorage(*second.Storage, [&] { return secondsPlan->GetName() == marker; });
    };

    // The group itself cannot go below itself.
    EXPECT_FALSE(tree.DropObjects({yard, building}, building, true));
    EXPECT_FALSE(tree.DropObjects({}, annex, true));
    EXPECT_FALSE(tree.DropObjects({lobby, annex}, annex, true));
    tree.FailingRoom = archive;
    EXPECT_THROW(tree.DropObjects({archive, yard}, annex, true), Exception);
    EXPECT_EQ(yard->GetParentGroup(), nullptr);
    EXPECT_EQ(archive->GetParentGroup(), building);
    ASSERT_TRUE(allArrived());
    EXPECT_EQ(storedParentOf(yard), "");
    EXPECT_EQ(storedParentOf(lobby), "Tessornet_01 building");
    EXPECT_EQ(storedParentOf(archive), "Tessornet_01 building");

    tree.FailingRoom = nullptr;
    QTreeWidgetItem* annexNode = tree.FindNode(annex);
    ASSERT_TRUE(tree.DropObjects({yard, archive}, annex, true));
    ASSERT_TRUE(allArrived());
    EXPECT_EQ(storedParentOf(yard), "Tessornet_01 annex");
    EXPECT_EQ(storedParentOf(archive), "Tessornet_01 annex");
    // The moved nodes stand under the expanded target, selected.
    EXPECT_EQ(Captions(annexNode), (std::vector<std::string>{"Archive", "Yard"}));
    EXPECT_TRUE(annexNode->isExpanded());
    EXPECT_EQ(tree.CollectSelectedObjects(-1, true), (std::vector<TOBPersistent*>{archive, yard}));
    // What the second client announced holds its objects: handled before the client goes.
    ProcessPendingEvents();
}

TEST_F(TreeViewTest, CutAndPasteUsesTheCutOnceAndKeepsItWhenRefused) {
    TRoomsTree tree;
    tree.Activate();
    tree.show();
    auto key = [&](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::ControlModifier);
        QCoreApplication::sendEvent(tree.GetTreeControl(), &press);
    };
    // A multiple selection keeps to siblings; the group carries its own rooms.
    auto ctrlSelect = [&](TModelObject* object) {
        tree.GetTreeControl()->setCurrentItem(tree.FindNode(object), 0, QItemSelectionModel::Select);
    };
    tree.SelectObject(building);
    ctrlSelect(yard);
    EXPECT_EQ(tree.CollectSelectedObjects(-1, false), (std::vector<TOBPersistent*>{building, yard}));
    ctrlSelect(lobby);
    EXPECT_EQ(tree.CollectSelectedObjects(-1, false), (std::vector<TOBPersistent*>{lobby}));
    tree.SelectObject(building);
    key(Qt::Key_X);
    ASSERT_TRUE(tree.HasPendingCut());
    // Onto a plain room: refused, nothing written, the cut stays.
    tree.SelectObject(yard);
    key(Qt::Key_V);
    EXPECT_TRUE(tree.HasPendingCut());
    EXPECT_EQ(building->GetParentGroup(), nullptr);
    tree.SelectObject(annex);
    key(Qt::Key_V);
    EXPECT_FALSE(tree.HasPendingCut());
    EXPECT_EQ(building->GetParentGroup(), annex);
    EXPECT_EQ(lobby->GetParentGroup(), building);
    EXPECT_EQ(tree.FindNode(building)->parent(), tree.FindNode(annex));

    // Any change, even of an object the cut does not carry, drops a pending cut.
    tree.SelectObject(yard);
    key(Qt::Key_X);
    ASSERT_TRUE(tree.HasPendingCut());
    Save([&] { groundFloor->SetName("Ground floor plan"); });
    ProcessPendingEvents();
    EXPECT_FALSE(tree.HasPendingCut());
}

TEST_F(TreeViewTest, ASelectionIsAnnouncedByTheTreeAndIgnoredByOtherTrees) {
    TRoomsTree first, second;
    first.Activate();
    second.Activate();
    first.show();
    second.show();
    first.SelectObject(lobby);
    ProcessPendingEvents();
    EXPECT_EQ(first.Shown, (std::vector<TOBPersistent*>{lobby}));
    EXPECT_EQ(WindowNotifier().GetHistory().GetCurrent(), lobby);
    // The other tree does not chase it.
    EXPECT_TRUE(second.GetTreeControl()->selectedItems().isEmpty());
    // Without the announce bit nothing is announced.
    first.SetNotifyOptions(DefaultNotifyOptions & ~noAnnounceSelection);
    first.SelectObject(yard);
    ProcessPendingEvents();
    EXPECT_EQ(first.Shown.size(), 1u);
}

// The operator drags with the mouse: the press selects the node under it and moving past the drag distance
// starts a drag that carries the selected objects. The offscreen platform ends a drag at once, so the drag
// events its target would receive are sent to the view the way the platform sends them.
TEST_F(TreeViewTest, AMouseDragCarriesTheSelectedObjectsAndItsDropMovesThem) {
    TRoomsTree tree;
    tree.Activate();
    tree.resize(300, 300);
    tree.show();
    ProcessPendingEvents();
    QTreeWidget* control = tree.GetTreeControl();
    QWidget* viewport = control->viewport();
    auto centre = [&](TModelObject* object) {
        return control->visualItemRect(tree.FindNode(object)).center();
    };
    auto mouse = [&](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, viewport->mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    const QPoint from = centre(yard);
    const QPoint away = from + QPoint(QApplication::startDragDistance() + 5, 0);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(1, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, away, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, away, Qt::NoButton);
    // The ended drag waits for the event loop to be deleted: its data can still be read.
    const QList<QDrag*> drags = control->findChildren<QDrag*>();
    ASSERT_EQ(drags.size(), 1) << "moving with the button held starts one drag";
    const std::vector<TModelObject*> dragged = TDraggedObjectList::ObjectsOf(drags.front()->mimeData());
    EXPECT_EQ(dragged, (std::vector<TModelObject*>{yard}));

    TDraggedObjectList data(dragged);
    // The drag enters where it started, over its own node, which refuses it: the moves still come.
    auto enter = [&] {
        QDragEnterEvent entered(from, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &entered);
        return entered.isAccepted();
    };
    EXPECT_TRUE(enter());
    auto moveTo = [&](TModelObject* target) {
        QDragMoveEvent move(centre(target), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        return move.isAccepted();
    };
    auto drop = [&](TModelObject* target) {
        QDropEvent dropped(centre(target), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropped);
    };
    EXPECT_FALSE(moveTo(yard));
    EXPECT_FALSE(moveTo(groundFloor)) << "a plan takes no room";
    EXPECT_TRUE(moveTo(annex));
    // Dropped where a move was refused (a platform would not even send it): nothing moves.
    drop(groundFloor);
    EXPECT_EQ(yard->GetParentGroup(), nullptr);
    ASSERT_TRUE(enter());
    EXPECT_TRUE(moveTo(annex));
    drop(annex);
    EXPECT_EQ(yard->GetParentGroup(), annex);
    EXPECT_EQ(tree.FindNode(yard)->parent(), tree.FindNode(annex));
    EXPECT_EQ(tree.CollectSelectedObjects(-1, true), (std::vector<TOBPersistent*>{yard}));
    ProcessPendingEvents();
    EXPECT_TRUE(control->findChildren<QDrag*>().isEmpty()) << "an ended drag does not stay behind";
}

// A drag held in the band at the view's lower or upper edge scrolls it a step at a time until the pointer
// leaves the band; held over a collapsed node with children, it opens the node.
TEST_F(TreeViewTest, ADragHeldAtAnEdgeScrollsTheViewAndOverAClosedNodeOpensIt) {
    Save([&] {
        for (int i = 0; i < 30; ++i)
            TModelObject::Create<TRoom>(Rooms, "Tessornet_01 room " + std::to_string(100 + i));
    });
    ProcessPendingEvents();
    TRoomsTree tree;
    tree.Activate();
    tree.resize(250, 150);
    tree.show();
    ProcessPendingEvents();
    QTreeWidget* control = tree.GetTreeControl();
    QWidget* viewport = control->viewport();
    QScrollBar* bar = control->verticalScrollBar();
    auto* timer = tree.findChild<QTimer*>("tmDragging");
    ASSERT_NE(timer, nullptr);
    ASSERT_GT(bar->maximum(), 3) << "the view must be shorter than its nodes";
    TDraggedObjectList data({yard});
    const QPoint middle(10, viewport->height() / 2);
    QDragEnterEvent enter(middle, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    auto holdAt = [&](QPoint point) {
        QCursor::setPos(viewport->mapToGlobal(point));
        QDragMoveEvent move(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    };
    auto leaveTheBand = [&] {
        // The pointer leaves without a further drag event: the next tick finds it gone and stops.
        QCursor::setPos(viewport->mapToGlobal(middle));
        return ProcessEventsUntil([&] { return !timer->isActive(); }, 5s);
    };

    bar->setValue(0);
    holdAt(QPoint(10, viewport->height() - 4));
    EXPECT_TRUE(ProcessEventsUntil([&] { return bar->value() >= 2; }, 5s)) << "held at the lower edge";
    ASSERT_TRUE(leaveTheBand());
    const int reached = bar->value();
    EXPECT_GE(reached, 2);

    holdAt(QPoint(10, 4));
    EXPECT_TRUE(ProcessEventsUntil([&] { return bar->value() < reached; }, 5s)) << "held at the upper edge";
    ASSERT_TRUE(leaveTheBand());

    bar->setValue(0);
    QTreeWidgetItem* buildingNode = tree.FindNode(building);
    buildingNode->setExpanded(false);
    holdAt(control->visualItemRect(buildingNode).center());
    EXPECT_TRUE(ProcessEventsUntil([&] { return buildingNode->isExpanded(); }, 5s));
    EXPECT_EQ(bar->value(), 0) << "away from the edges nothing scrolls";
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
}
