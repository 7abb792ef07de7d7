/*
 * Puts the hardware tree and the personnel tree on two tabs and fits them to the operator's
 * rights. The constructor builds both pages and the menu items that switch between them, but
 * activates no tree. ActivateTrees() then activates the permitted trees, hides the other tabs and
 * picks the tab in front. Tab visibility is the shared state from there on: GetActiveTree(),
 * IsTreeVisible() and ActivateTree() all go by it.
 */
#include "desk/trees/frameHardwareAndPersonnel.h"

#include "core/access/Door.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/settings/User.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/trees/frameHardwareViewFiltered.h"
#include "desk/trees/framePersonnelViewFiltered.h"

#include <QtGui/QAction>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace kord {

namespace {

// Picture of each tab.
constexpr int32_t HardwareTabImageIndex = 7;
constexpr int32_t PersonnelTabImageIndex = 17;

// One right out of the list is enough.
bool TreeTabsAnyRight(std::initializer_list<TUserPermission> wanted) {
    const TOperatorRights& rights = OperatorRights();
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](TUserPermission right) { return rights.HasPermission(right); });
}

// What the personnel tab shows of each kind, by the operator's rights; other kinds keep their answer.
bool PersonnelTabAccepts(const TOBPersistent* object) {
    if (dynamic_cast<const TCardHolder*>(object))
        return TreeTabsAnyRight({upPersonnel, upAccess, upWorktime});
    // With upVisitors alone, a card without a holder is shown and a card that has one is not;
    // upAccess shows both.
    if (const auto* card = dynamic_cast<const TCard*>(object))
        return TreeTabsAnyRight({upAccess}) || (!card->GetCardHolder() && TreeTabsAnyRight({upVisitors}));
    if (object->InheritsFrom(_Schedule)) return TreeTabsAnyRight({upAccess, upWorktime});
    if (object->InheritsFrom(_Badge) || object->InheritsFrom(_OBFieldGroup) || object->InheritsFrom(_OBField))
        return TreeTabsAnyRight({upPersonnel});
    if (object->InheritsFrom(_WorktimeExceptionType)) return TreeTabsAnyRight({upWorktime});
    if (object->InheritsFrom(_Door)) return TreeTabsAnyRight({upAccess});
    if (object->InheritsFrom(_User)) return TreeTabsAnyRight({upDBA});
    if (object->InheritsFrom(_VisitorAccessGroup) || object->InheritsFrom(_DayList))
        return TreeTabsAnyRight({upAccess});
    return true;
}

QWidget* TreeTabPage(QTabWidget* tabs, const char* name, QWidget* tree) {
    auto* page = new QWidget(tabs);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tree was made without a parent; the page now becomes its parent and so its owner.
    tree->setParent(page);
    layout->addWidget(tree);
    return page;
}

} // namespace

TframeHardwareAndPersonnel::TframeHardwareAndPersonnel(QWidget* parent) : QWidget(parent) {
    setObjectName("frameHardwareAndPersonnel1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->setTabPosition(QTabWidget::South);
    frameHardwareViewFiltered1 = new TframeHardwareViewFiltered();
    frameHardwareViewFiltered1->setObjectName("frameHardwareViewFiltered1");
    framePersonnelViewFiltered1 = new TframePersonnelViewFiltered();
    framePersonnelViewFiltered1->setObjectName("framePersonnelViewFiltered1");
    tsHardware = TreeTabPage(PageControl, "tsHardware", frameHardwareViewFiltered1);
    tsPersonnel = TreeTabPage(PageControl, "tsPersonnel", framePersonnelViewFiltered1);
    PageControl->addTab(tsHardware, ImageIcon(HardwareTabImageIndex), "Hardware");
    PageControl->addTab(tsPersonnel, ImageIcon(PersonnelTabImageIndex), "Personnel");
    // Comes before currentChanged is connected, so this choice announces no selection.
    PageControl->setCurrentWidget(tsHardware);
    layout->addWidget(PageControl);
    // Each tree's popup menu switches to the other tabs; made before the rights hide any tab, so that
    // every menu holds them (a hidden tab's item is disabled).
    const auto tabItem = [this](const char* name, int32_t image, const char* caption, TframeTreeView* tree) {
        // The action is a child of this widget, so it outlives the popup menus that list it and
        // delete themselves on closing.
        auto* item = new QAction(ImageIcon(image), caption, this);
        item->setObjectName(name);
        QObject::connect(item, &QAction::triggered, this, [this, tree] { ActivateTree(tree); });
        return item;
    };
    const auto separator = [this](const char* name) {
        auto* item = new QAction(this);
        item->setObjectName(name);
        item->setSeparator(true);
        return item;
    };
    tab1 = tabItem("tab1", HardwareTabImageIndex, "Hardware", frameHardwareViewFiltered1);
    tab2 = tabItem("tab2", PersonnelTabImageIndex, "Personnel", framePersonnelViewFiltered1);
    // Each tree is given only the item for the other tab, with a separator of its own in front.
    frameHardwareViewFiltered1->AddPopupItems({separator("tab23sep"), tab2});
    framePersonnelViewFiltered1->AddPopupItems({separator("tab13sep"), tab1});
    // Bringing a tab to the front announces the selection of its tree again, so that the rest of
    // the desk follows the tree now in view. During ActivateTrees() this is held back, because
    // hiding and choosing tabs there can also move the current tab.
    QObject::connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (FActivating) return;
        if (TframeTreeView* tree = GetActiveTree()) tree->AnnounceSelection(nmShowOrSelect);
    });
}

TframeHardwareAndPersonnel::~TframeHardwareAndPersonnel() = default;

void TframeHardwareAndPersonnel::ActivateTrees() {
    FActivating = true;
    // Lowers the flag however the method is left, by an exception too. It lives to the end of the
    // method, so the choice of the front tab below is still covered.
    struct TActivated {
        bool& Flag;
        ~TActivated() { Flag = false; }
    } activated{FActivating};
    // Without the right the tree is not activated here and its tab is hidden.
    if (OperatorRights().HasPermission(upHardware))
        frameHardwareViewFiltered1->Activate();
    else
        PageControl->setTabVisible(PageControl->indexOf(tsHardware), false);
    // Each right over people brings its folders.
    uint32_t folders = 0;
    // The masks are joined bit by bit and may overlap: upPersonnel and upAccess give 0x6A | 0x4197
    // = 0x41FF, with bit 0x2 coming from both. Adding upVisitors changes nothing then, as 0x81 is
    // already contained. With none of the five rights the result stays 0 and the tab is hidden.
    for (auto [right, bits] : {std::pair{upDBA, 0x62000u},
                               {upPersonnel, 0x6Au},
                               {upAccess, 0x4197u},
                               {upWorktime, 0x1E06u},
                               {upVisitors, 0x81u}})
        if (OperatorRights().HasPermission(right)) folders |= bits;
    if (folders) {
        // The folders and the filter are set before Activate(), so that they already hold when the
        // tree comes to life.
        framePersonnelViewFiltered1->SetFolders(folders);
        framePersonnelViewFiltered1->OnAcceptObject = [](TframePersonnelView&, TOBPersistent* object,
                                                         bool& accept) {
            // The rights can only narrow the answer: an object refused before stays refused, and
            // the rights are not even looked at.
            accept = accept && PersonnelTabAccepts(object);
        };
        framePersonnelViewFiltered1->Activate();
    } else {
        PageControl->setTabVisible(PageControl->indexOf(tsPersonnel), false);
    }
    // Read after both tabs have been settled, since the items follow the visibility of their tabs.
    tab1->setEnabled(IsTreeVisible(frameHardwareViewFiltered1));
    tab2->setEnabled(IsTreeVisible(framePersonnelViewFiltered1));
    // The first tab left in front.
    for (int i = 0; i < PageControl->count(); ++i)
        if (PageControl->isTabVisible(i)) {
            // Without upHardware, index 0 is hidden and index 1 comes to the front. When both tabs
            // are hidden, the loop ends without a choice.
            PageControl->setCurrentIndex(i);
            break;
        }
}

// Both trees are told, even one that ActivateTrees() passed over for want of rights. Tabs and menu
// items keep their state.
void TframeHardwareAndPersonnel::DeactivateTrees() {
    framePersonnelViewFiltered1->Deactivate();
    frameHardwareViewFiltered1->Deactivate();
}

TframeTreeView* TframeHardwareAndPersonnel::GetActiveTree() const {
    const int index = PageControl->currentIndex();
    // The current index may be -1 or still point to a hidden tab; either way there is no active
    // tree, and callers have to expect null.
    if (index < 0 || !PageControl->isTabVisible(index)) return nullptr;
    QWidget* page = PageControl->widget(index);
    if (page == tsHardware) return frameHardwareViewFiltered1;
    if (page == tsPersonnel) return framePersonnelViewFiltered1;
    return nullptr;
}

// True also for a tab that is behind the other one, as only hiding counts. A null or foreign tree
// matches no page and gives false.
bool TframeHardwareAndPersonnel::IsTreeVisible(const TframeTreeView* tree) const {
    QWidget* page = tree == frameHardwareViewFiltered1    ? tsHardware
                    : tree == framePersonnelViewFiltered1 ? tsPersonnel
                                                          : nullptr;
    return page && PageControl->isTabVisible(PageControl->indexOf(page));
}

bool TframeHardwareAndPersonnel::ActivateTree(TframeTreeView* tree) {
    if (!IsTreeVisible(tree)) return false;
    // The check above leaves only the two known trees, so anything but the hardware tree means
    // personnel here. If the tab is already in front, currentChanged does not fire and nothing is
    // announced, yet the result is true.
    PageControl->setCurrentWidget(tree == frameHardwareViewFiltered1 ? tsHardware : tsPersonnel);
    return true;
}

} // namespace kord
