/*
 * Splits a bound set of mixed model objects over four tab pages and joins the parts again on
 * apply. TargetAssigned sorts the members through PageSetFor into working sets and then binds the
 * page frames to those, so a page edits its own set and not the bound one. ApplySelection lets the
 * pages write back, brings elevator readers into step with the chosen floors and merges the
 * working sets into this frame's selection. The working sets live as long as the frame, and the
 * pages must be unbound from them before they are freed.
 */
#include "desk/trees/frameModelObjectsSelect.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Reader.h"
#include "core/model/ModelSet.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/time/Schedule.h"
#include "desk/trees/frameDoorsSelect.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/frameReportsSelect.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kord {

const char* const SHardwarePage = "Hardware";
const char* const SPersonnelPage = "Personnel";
const char* const SReportsPage = "Reports";
const char* const SDoorsPage = "Doors";

namespace {

TModelSet* NewPageSet() {
    return TModelSet::Create(nullptr, _ModelObject, false);
}

// Takes the pointer by reference so that the caller's field ends up null and not dangling. The set
// itself is used unchecked and must not be null.
void FreePageSet(TModelSet*& set) {
    set->Clear();
    set->Destroy();
    set = nullptr;
}

// The frame was built as a child of the selector and moves under the new page here, so the page
// becomes its Qt owner. The page is returned because Activate and PageSetFor find a tab by its
// page and not by a fixed number.
QWidget* AddPage(QTabWidget* tabs, const char* name, const char* caption, TframeSelect* frame) {
    auto* page = new QWidget(tabs);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    frame->setParent(page);
    layout->addWidget(frame);
    tabs->addTab(page, caption);
    return page;
}

// Derived classes match as well, the fold stops at the first match, and a null object matches
// nothing.
template <class... T>
bool IsAnyOf(const TOBPersistent* object) {
    return (... || (dynamic_cast<const T*>(object) != nullptr));
}

} // namespace

TframeModelObjectsSelect::TframeModelObjectsSelect(QWidget* parent) : TframeSelect(parent) {
    setObjectName("frameModelObjectsSelect");
    FHardwareObjects = NewPageSet();
    FPersonnelObjects = NewPageSet();
    FReportObjects = NewPageSet();
    FDoorObjects = NewPageSet();
    FOtherObjects = NewPageSet();

    pcObjects = new QTabWidget(this);
    pcObjects->setObjectName("pcObjects");
    frameHardwareSelect1 = new TframeHardwareSelect(this);
    frameHardwareSelect1->setObjectName("frameHardwareSelect1");
    frameHardwareSelect1->SetObjectKinds(ModelObjectsHardwareKinds);
    frameHardwareSelect1->SetShowFolders(true);
    framePersonnelSelect1 = new TframePersonnelSelect(this);
    framePersonnelSelect1->setObjectName("framePersonnelSelect1");
    framePersonnelSelect1->SetObjectKinds(ModelObjectsPersonnelKinds);
    framePersonnelSelect1->SetShowFolders(true);
    frameReportsSelect1 = new TframeReportsSelect(this);
    frameReportsSelect1->setObjectName("frameReportsSelect1");
    frameDoorsSelect1 = new TframeDoorsSelect(this);
    frameDoorsSelect1->setObjectName("frameDoorsSelect1");
    tsHardware = AddPage(pcObjects, "tsHardware", SHardwarePage, frameHardwareSelect1);
    tsPersonnel = AddPage(pcObjects, "tsPersonnel", SPersonnelPage, framePersonnelSelect1);
    tsReports = AddPage(pcObjects, "tsReports", SReportsPage, frameReportsSelect1);
    tsDoors = AddPage(pcObjects, "tsDoors", SDoorsPage, frameDoorsSelect1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcObjects);
    // PageFrames reads the frame fields, so this loop has to come after all four are created. A
    // change on a page is passed on as a change of the whole selector.
    for (TframeSelect* frame : PageFrames())
        frame->OnChange = [this](TframeSelect&) { DoChange(); };
}

// The page frames are child widgets, which Qt deletes only after this body has run; still bound,
// they would be left pointing at freed sets.
TframeModelObjectsSelect::~TframeModelObjectsSelect() {
    // The pages let go of their sets before the sets go.
    for (TframeSelect* frame : PageFrames())
        frame->SetTargetSet(nullptr);
    FreePageSet(FHardwareObjects);
    FreePageSet(FPersonnelObjects);
    FreePageSet(FReportObjects);
    FreePageSet(FDoorObjects);
    FreePageSet(FOtherObjects);
}

std::vector<TframeSelect*> TframeModelObjectsSelect::PageFrames() const {
    return {frameHardwareSelect1, framePersonnelSelect1, frameReportsSelect1, frameDoorsSelect1};
}

// This also decides where doors are sorted: PageSetFor asks the tab and not FShowDoors, so
// SetShowDoors alone changes nothing there until this has run.
void TframeModelObjectsSelect::Activate() {
    pcObjects->setTabVisible(pcObjects->indexOf(tsReports), FShowReports);
    pcObjects->setTabVisible(pcObjects->indexOf(tsDoors), FShowDoors);
}

// Null comes back both for a null object and for a class without a page, so a caller that treats
// the two differently has to check for null first, as TargetAssigned does.
TModelSet* TframeModelObjectsSelect::PageSetFor(const TOBPersistent* object) const {
    if (!object) return nullptr;
    if (IsAnyOf<TReport, TReportGroup>(object)) return FReportObjects;
    if (IsAnyOf<TCardHolder, TBadge, TOBField, TOBFieldGroup, TVisitorAccessGroup, TCard, TSchedule,
                TWTSchemeTemplate>(object))
        return FPersonnelObjects;
    // Readers are hardware too: the floors' rule below keeps them in step with the floors chosen.
    if (IsAnyOf<TRoom, TPlan, TLoopIndicationType, TLoop, TDevice, TReader>(object)) return FHardwareObjects;
    // With the Doors tab hidden, doors go to the personnel page, whose kinds 0x03BF include the
    // pkDoors bit 0x0002.
    if (IsAnyOf<TDoorGroup, TDoor>(object))
        // The page is hidden only once the dialog shows, so doors of a bound set stay on it.
        return pcObjects->isTabVisible(pcObjects->indexOf(tsDoors)) ? FDoorObjects : FPersonnelObjects;
    return nullptr;
}

// The pages are unbound while their sets are emptied and refilled, and bound again only once the
// sorting is complete.
void TframeModelObjectsSelect::TargetAssigned() {
    TframeSelect::TargetAssigned();
    BindPages(false);
    // The sets outlive a binding; what an earlier target left in them would otherwise be merged
    // into the new one on apply.
    for (TModelSet* set : {FHardwareObjects, FPersonnelObjects, FReportObjects, FDoorObjects, FOtherObjects})
        set->Clear();
    TModelSet& target = *GetTargetSet();
    for (int32_t i = 0; i < target.GetCount(); ++i) {
        TOBPersistent* object = target.GetItems(i);
        if (!object) continue;
        TModelSet* page = PageSetFor(object);
        (page ? page : FOtherObjects)->AddObject(object);
    }
    BindPages(true);
}

// Only the bindings end here. The working sets keep their contents until the next TargetAssigned
// clears them.
void TframeModelObjectsSelect::TargetCleared() {
    TframeSelect::TargetCleared();
    BindPages(false);
}

// FOtherObjects is left out because no page shows it.
void TframeModelObjectsSelect::BindPages(bool bind) {
    frameHardwareSelect1->SetTargetSet(bind ? FHardwareObjects : nullptr);
    framePersonnelSelect1->SetTargetSet(bind ? FPersonnelObjects : nullptr);
    frameReportsSelect1->SetTargetSet(bind ? FReportObjects : nullptr);
    frameDoorsSelect1->SetTargetSet(bind ? FDoorObjects : nullptr);
}

// Each class is asked about once, at the time of the call, so changed permissions need another
// call. The personnel setters only store their marks and rebuild no tree, so call this before
// binding, which fills the trees.
void TframeModelObjectsSelect::SetClassMarks(const std::function<bool(int32_t)>& permitted) {
    TframeHardwareSelect& hardware = *frameHardwareSelect1;
    hardware.SetCategoryMode(true);
    hardware.SetAllPlans(permitted(_Plan));
    hardware.SetAllRooms(permitted(_Room));
    hardware.SetAllDevices(permitted(_Device));
    TframePersonnelSelect& personnel = *framePersonnelSelect1;
    personnel.SetCategoryMode(true);
    personnel.SetAllWorktimeTemplates(permitted(_WTSchemeTemplate));
    personnel.SetAllFields(permitted(_OBField));
    personnel.SetAllBadges(permitted(_Badge));
    personnel.SetAllCardHolders(permitted(_CardHolder));
    personnel.SetAllFieldGroups(permitted(_OBFieldGroup));
    personnel.SetAllVisitorAccessGroups(permitted(_VisitorAccessGroup));
    personnel.SetAllSchedules(permitted(_Schedule));
}

void TframeModelObjectsSelect::RefreshViews() {
    for (TframeSelect* frame : PageFrames())
        frame->RefreshViews();
}

// Example: the chosen floors belong to masters A and B, and the hardware set holds A and a reader
// of a third elevator master C. C's reader is removed, A's readers are added, and B's are not,
// because the hardware set is not empty and lacks B.
void TframeModelObjectsSelect::ApplyElevatorFloors() {
    std::vector<TController*> masters;
    for (int32_t i = 0; i < FDoorObjects->GetCount(); ++i) {
        auto* floor = dynamic_cast<TFloor*>(FDoorObjects->GetItems(i));
        TElevator* elevator = floor ? floor->GetElevator() : nullptr;
        TController* master = elevator ? elevator->GetController() : nullptr;
        // Several floors can share one master, which is listed once.
        if (master && std::find(masters.begin(), masters.end(), master) == masters.end())
            masters.push_back(master);
    }
    // With no doors chosen, the hardware set keeps its readers as they are. The walk runs
    // backwards because a deletion shifts the later items down.
    if (FDoorObjects->GetCount() > 0)
        for (int32_t i = FHardwareObjects->GetCount() - 1; i >= 0; --i) {
            auto* reader = dynamic_cast<TReader*>(FHardwareObjects->GetItems(i));
            auto* controller = reader ? dynamic_cast<TController*>(reader->GetDevice()) : nullptr;
            if (controller && IsDeviceTypeElevatorMaster(static_cast<uint32_t>(controller->GetTypeCode())) &&
                std::find(masters.begin(), masters.end(), controller) == masters.end())
                FHardwareObjects->Delete(i);
        }
    // Taken after the removals and before the additions: the readers added for the first master
    // must not change the rule for the next one. An empty hardware set takes the readers of every
    // listed master, any other only those of masters it contains.
    const bool hardwareEmpty = FHardwareObjects->GetCount() == 0;
    for (TController* master : masters) {
        if (!hardwareEmpty && !FHardwareObjects->IsContain(master)) continue;
        TModelSet* readers = master->GetReaderSet();
        for (int32_t i = 0; readers && i < readers->GetCount(); ++i)
            if (TOBPersistent* reader = readers->GetItems(i); reader && !FHardwareObjects->IsContain(reader))
                FHardwareObjects->AddObject(reader);
    }
}

// The order matters: the pages must write their sets first, since ApplyElevatorFloors reads the
// doors and changes the hardware, and the merge must see the result.
void TframeModelObjectsSelect::ApplySelection() {
    if (!GetTargetSet()) return;
    for (TframeSelect* frame : PageFrames())
        frame->ApplySelection();
    TModelSet& selection = *GetSelection();
    selection.Clear();
    ApplyElevatorFloors();
    // An object can sit in more than one working set, so it is added only if the selection does
    // not hold it yet.
    for (TModelSet* set : {FHardwareObjects, FPersonnelObjects, FReportObjects, FDoorObjects, FOtherObjects})
        for (int32_t i = 0; i < set->GetCount(); ++i)
            if (TOBPersistent* object = set->GetItems(i); object && !selection.IsContain(object))
                selection.AddObject(object);
    TframeSelect::ApplySelection();
}

} // namespace kord
