// The object view window and its view frames on each engine: what a selection in either tree shows,
// going to an object from a frame's row, the tabs an operator's rights leave, a frame whose object
// another workstation deletes, and the list of a large set that stays sorted while another workstation
// renames a member.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/Room.h"
#include "core/hardware/Host.h"
#include "core/model/ModelSet.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/settings/User.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/SynchronizedSets.h"
#include "desk/main/ViewFrameClasses.h"
#include "desk/main/frmMain.h"
#include "desk/main/frmObjectView.h"
#include "desk/trees/frameHardwareAndPersonnel.h"
#include "desk/trees/frameHardwareViewFiltered.h"
#include "desk/trees/framePersonnelViewFiltered.h"
#include "desk/views/frameViewObject.h"
#include "desk/views/frameViewSet.h"

#include <QtGui/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

class ObjectViewTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
        Save([&] {
            lobby = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby");
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
            vera = TCardHolder::Create<TVisitor>(Personnel, "Vera", nullptr);
        });
        ProcessPendingEvents();
    }
    void TearDown() override {
        Window.reset();
        if (FDispatcher) OperatorRights().Clear();
        TreeFrameTest::TearDown();
    }

    void OpenWindow() {
        Window = std::make_unique<TfrmMain>();
        Window->resize(700, 500);
        Window->show();
        ProcessPendingEvents();
    }
    TfrmObjectView& View() { return *Window->GetObjectViewWindow(); }
    TframeHardwareAndPersonnel& Tabs() { return *View().GetTreeTabs(); }
    QString ActiveTab() { return Tabs().PageControl->tabText(Tabs().PageControl->currentIndex()); }
    // The rows of a listed frame as "caption=value".
    static std::vector<std::string> Rows(TframeViewObject* frame) {
        std::vector<std::string> rows;
        auto* listed = dynamic_cast<TframeViewObjectListed*>(frame);
        for (int i = 0; listed && i < listed->GetListControl()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = listed->GetListControl()->topLevelItem(i);
            rows.push_back(row->text(0).toStdString() + "=" + row->text(1).toStdString());
        }
        return rows;
    }

    std::unique_ptr<TfrmMain> Window;
    TRoom* lobby = nullptr;
    TPerson* anna = nullptr;
    TVisitor* vera = nullptr;
};

// A frame that names another object in a row, as the frames of the hardware and personnel classes do.
class TTestLinkFrame : public TframeViewObjectListed {
public:
    TModelObject* Link = nullptr;

protected:
    void FillItems() override {
        TframeViewObjectListed::FillItems();
        AddObjectRow("Room", Link);
    }
};

} // namespace

TEST_F(ObjectViewTest, ASelectionInEitherTreeShowsTheFrameOfItsClassAndGoToSwitchesTabAndSelects) {
    OpenWindow();
    // The class table: every row names a frame; those still to come stand in with their base.
    EXPECT_EQ(ViewFrameClassTable().size(), 52u);
    EXPECT_EQ(BuiltViewFrameName(*FindViewFrameClass(lobby)), "TframeViewRoom");
    EXPECT_EQ(BuiltViewFrameName(*FindViewFrameClass(anna)), "TframeViewCardHolder");
    EXPECT_EQ(BuiltViewFrameName(*FindViewFrameClass(AllVisitors)), "TframeViewVisitorSet");

    TframeHardwareViewFiltered* hardware = Window->GetHardwareView();
    ASSERT_NE(hardware, nullptr);
    hardware->SelectObject(lobby);
    EXPECT_EQ(View().GetShownObject(), lobby);
    EXPECT_EQ(Rows(View().GetCurrentFrame()), std::vector<std::string>{"Name=Tessornet_01 lobby"});
    EXPECT_EQ(Window->GetCurrentObject(), lobby);

    Tabs().PageControl->setCurrentWidget(Tabs().tsPersonnel);
    TframePersonnelViewFiltered* personnel = Window->GetPersonnelView();
    personnel->SelectObject(anna);
    EXPECT_EQ(View().GetShownObject(), anna);
    EXPECT_NE(dynamic_cast<TframeViewObjectWithFields*>(View().GetCurrentFrame()), nullptr);
    EXPECT_EQ(Rows(View().GetCurrentFrame()), (std::vector<std::string>{"Name=Anna", "Parent group=<None>"}));
    EXPECT_EQ(Window->GetCurrentObject(), anna);

    // Showing the same object again keeps the frame and its rows.
    TframeViewObject* frame = View().GetCurrentFrame();
    View().ShowObject(anna);
    EXPECT_EQ(View().GetCurrentFrame(), frame);

    // The set of rooms while the personnel tab is in front: a double click on the lobby's row goes to it.
    View().ShowObject(Rooms);
    auto* rooms = dynamic_cast<TframeViewSet*>(View().GetCurrentFrame());
    ASSERT_NE(rooms, nullptr);
    ASSERT_EQ(rooms->GetRowCount(), 1);
    rooms->SelectObject(lobby);
    rooms->lvChildrenDblClick();
    EXPECT_TRUE(ProcessEventsUntil([&] { return View().GetShownObject() == lobby; }));
    EXPECT_EQ(ActiveTab(), "Hardware");
    EXPECT_EQ(hardware->GetSelectedObject(), lobby);

    // A linked row is drawn in blue and its double click goes to what it names.
    TTestLinkFrame links;
    links.Link = lobby;
    links.SetObject(anna);
    QTreeWidget* list = links.GetListControl();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->foreground(1).color(), QColor(Qt::blue));
    EXPECT_NE(list->topLevelItem(0)->foreground(1).color(), QColor(Qt::blue));
    Tabs().PageControl->setCurrentWidget(Tabs().tsPersonnel);
    personnel->SelectObject(anna);
    list->setCurrentItem(list->topLevelItem(0));
    links.lvObjectItemsDblClick();
    ProcessPendingEvents();
    EXPECT_EQ(ActiveTab(), "Personnel");
    list->setCurrentItem(list->topLevelItem(1));
    links.lvObjectItemsDblClick();
    EXPECT_TRUE(ProcessEventsUntil([&] { return View().GetShownObject() == lobby; }));
    EXPECT_EQ(ActiveTab(), "Hardware");

    // A visitor announced elsewhere (an event window) is shown as the selected row of all visitors.
    WindowNotifier().Notify(nmShowOrSelect, vera, nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return View().GetShownObject() == AllVisitors; }));
    EXPECT_EQ(ActiveTab(), "Personnel");
    auto* visitors = dynamic_cast<TframeViewSet*>(View().GetCurrentFrame());
    ASSERT_NE(visitors, nullptr);
    EXPECT_EQ(visitors->GetSelectedObjects(), std::vector<TModelObject*>{vera});
}

// Each tree's popup menu ends with a separator and the items of the other tabs, which bring them forward.
TEST_F(ObjectViewTest, TheTreesPopupMenusSwitchToTheOtherTab) {
    OpenWindow();
    std::unique_ptr<QMenu> hardware(Tabs().frameHardwareViewFiltered1->CreatePopupMenu());
    std::unique_ptr<QMenu> personnel(Tabs().framePersonnelViewFiltered1->CreatePopupMenu());
    const auto tail = [](QMenu& menu) {
        std::vector<std::string> names;
        const QList<QAction*> actions = menu.actions();
        for (qsizetype i = std::max<qsizetype>(0, actions.size() - 2); i < actions.size(); ++i)
            names.push_back((actions[i]->isSeparator() ? "-" : "") + actions[i]->objectName().toStdString());
        return names;
    };
    EXPECT_EQ(tail(*hardware), (std::vector<std::string>{"-tab23sep", "tab2"}));
    EXPECT_EQ(tail(*personnel), (std::vector<std::string>{"-tab13sep", "tab1"}));
    QAction* personnelTab = hardware->actions().back();
    EXPECT_EQ(personnelTab->text(), "Personnel");
    EXPECT_FALSE(personnelTab->icon().isNull());
    personnelTab->trigger();
    EXPECT_EQ(ActiveTab(), "Personnel");
    personnel->actions().back()->trigger();
    EXPECT_EQ(ActiveTab(), "Hardware");
}

// Closing the object view shows nothing any more; a floating window is minimised, a docked one hidden,
// and the window command brings it back.
TEST_F(ObjectViewTest, ClosingTheWindowShowsNothingAndMinimisesItUntilTheWindowCommand) {
    OpenWindow();
    auto* dock = Window->findChild<QDockWidget*>("dockObjectView");
    ASSERT_NE(dock, nullptr);
    QAction* viewTree = Window->GetAction("acViewObjectTree");
    ASSERT_NE(viewTree, nullptr);
    TfrmObjectView* view = &View();

    View().ShowObject(lobby);
    ASSERT_NE(View().GetCurrentFrame(), nullptr);
    dock->setFloating(true);
    dock->show();
    ProcessPendingEvents();
    EXPECT_FALSE(dock->close());
    ProcessPendingEvents();
    EXPECT_EQ(View().GetShownObject(), nullptr);
    EXPECT_EQ(View().GetCurrentFrame(), nullptr);
    EXPECT_TRUE(dock->isMinimized());
    EXPECT_EQ(Window->GetObjectViewWindow(), view);
    viewTree->trigger();
    ProcessPendingEvents();
    EXPECT_FALSE(dock->isMinimized());
    EXPECT_TRUE(dock->isVisible());

    dock->setFloating(false);
    View().ShowObject(lobby);
    dock->close();
    ProcessPendingEvents();
    EXPECT_EQ(View().GetShownObject(), nullptr);
    EXPECT_FALSE(dock->isVisible());
    viewTree->trigger();
    ProcessPendingEvents();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(Window->GetObjectViewWindow(), view);
}

TEST_F(ObjectViewTest, TabsFollowTheRightsAndAFrameWhoseObjectAnotherClientDeletesEmptiesItself) {
    Save([&] {
        auto* clerk = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
        clerk->SetPermissions(MakeUserPermissions({upPersonnel}));
    });
    OperatorRights().LoadUserPermissions("Tessornet_01 clerk");
    OpenWindow();
    EXPECT_FALSE(Tabs().PageControl->isTabVisible(Tabs().PageControl->indexOf(Tabs().tsHardware)));
    EXPECT_TRUE(Tabs().PageControl->isTabVisible(Tabs().PageControl->indexOf(Tabs().tsPersonnel)));
    EXPECT_EQ(Window->GetHardwareView(), nullptr);
    EXPECT_EQ(ActiveTab(), "Personnel");
    // A room selected elsewhere never brings the hidden tab forward.
    WindowNotifier().Notify(nmShowOrSelect, lobby, nullptr);
    ProcessPendingEvents();
    EXPECT_EQ(ActiveTab(), "Personnel");
    EXPECT_EQ(View().GetShownObject(), nullptr);
    // The personnel menu still holds the hardware tab's item, which cannot bring the hidden tab forward.
    {
        std::unique_ptr<QMenu> menu(Tabs().framePersonnelViewFiltered1->CreatePopupMenu());
        QAction* hardwareTab = menu->actions().back();
        EXPECT_EQ(hardwareTab->objectName(), "tab1");
        EXPECT_FALSE(hardwareTab->isEnabled());
        hardwareTab->trigger();
        EXPECT_EQ(ActiveTab(), "Personnel");
    }
    Window.reset();

    OperatorRights().PermitEverything();
    OpenWindow();
    Window->GetHardwareView()->SelectObject(lobby);
    ASSERT_EQ(View().GetShownObject(), lobby);
    TframeViewObject* frame = View().GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OtherWorkstation({"--delete", std::to_string(lobby->GetObjectId().Value)},
                                 [&] { return View().GetShownObject() == nullptr; }));
    EXPECT_EQ(frame->GetObject(), nullptr);
    EXPECT_EQ(View().GetCurrentFrame(), nullptr);
    EXPECT_EQ(Window->GetCurrentObject(), nullptr);
}

// 50,000 cardholders of a working set (as the selection dialogs hold them), one of them stored: sorted
// by name, the list follows another workstation's rename of the stored one with one new order, filling
// only the rows on screen. (Under the address sanitizer on two cores the test takes about 3 seconds.)
TEST_F(ObjectViewTest, ASortedListOfFiftyThousandCardholdersMovesARowRenamedElsewhereToItsPlace) {
    constexpr int32_t Count = 50000;
    TCardHolderSet* groups = nullptr;
    TCardHolderSet* working = nullptr;
    // Free-standing holders that the working set owns, in a group of their own (so that each takes
    // the group's access and scheme); Anna the set shares with the model.
    Save([&] {
        groups = TModelSet::Create<TCardHolderSet>(nullptr, _CardHolder, false);
        auto* group = TCardHolder::Create<TPersonGroup>(groups, "Tessornet_01 visitors", nullptr);
        working = TModelSet::Create<TCardHolderSet>(nullptr, _CardHolder, false);
        for (int32_t i = 0; i < Count; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Tessornet_01 holder %05d", Count - i);
            TCardHolder::Create<TPerson>(working, name, group);
        }
        working->Add(anna);
    });
    struct TFreeWorking {
        TCardHolderSet* Sets[2];
        ~TFreeWorking() {
            Save([&] {
                for (TCardHolderSet* set : Sets)
                    set->Destroy();
            });
        }
    } freeWorking{{working, groups}};
    ASSERT_EQ(working->GetCount(), Count + 1);

    TframeViewSet frame;
    frame.resize(300, 400);
    frame.show();
    frame.SetObject(working);
    frame.Sort(0, sdAscending);
    ProcessPendingEvents();
    ASSERT_EQ(frame.GetRowCount(), Count + 1);
    EXPECT_EQ(frame.GetRowObject(0), anna);
    EXPECT_EQ(frame.GetRowObject(1)->GetName(), "Tessornet_01 holder 00001");
    EXPECT_EQ(frame.GetRowObject(Count)->GetName(), "Tessornet_01 holder 50000");
    EXPECT_LT(frame.GetFilledRowCount(), 200);
    frame.SelectObject(anna);

    const int64_t rebuilds = frame.GetStore().GetRebuildCount();
    ASSERT_TRUE(OtherWorkstation({"--rename", std::to_string(anna->GetObjectId().Value), "Zora"},
                                 [&] { return frame.GetRowObject(Count) == anna; }));
    EXPECT_EQ(anna->GetName(), "Zora");
    EXPECT_EQ(frame.GetRowObject(0)->GetName(), "Tessornet_01 holder 00001");
    EXPECT_EQ(frame.GetRowObject(Count - 1)->GetName(), "Tessornet_01 holder 50000");
    EXPECT_EQ(frame.GetStore().GetRebuildCount(), rebuilds + 1);
    // The selection went with the renamed holder.
    EXPECT_EQ(frame.GetSelectedObjects(), std::vector<TModelObject*>{anna});
    // Descending, then the incremental search from the top.
    frame.Sort(0, sdDescending);
    EXPECT_EQ(frame.GetRowObject(0), anna);
    EXPECT_EQ(frame.FindRowByName("tessornet_01 holder 49", 0, false), 2);
    EXPECT_EQ(frame.FindRowByName("zo", 5, false), -1);
    EXPECT_EQ(frame.FindRowByName("zo", 5, true), 0);
}
