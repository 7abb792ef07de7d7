/*
 * Chooses the frame that shows a model object by walking an ordered table of class and frame
 * names. FindViewFrameClass gives the first row whose class the object descends from,
 * BuiltViewFrameName reduces a row's frame name to one of three general frames, and
 * CreateViewFrame makes the frame of such a name. The table and the class ids looked up for it are
 * parallel lists built once and kept, so the first search must come after the classes are
 * registered.
 */
#include "desk/common/ViewFrameClasses.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBPersistent.h"
#include "core/fields/ModelObjectWithFields.h"
#include "core/model/ModelSet.h"
#include "desk/common/frameViewObject.h"
#include "desk/common/frameViewSet.h"

#include <mutex>

namespace kord {

namespace {

const char* const FrameViewSet = "TframeViewSet";
const char* const FrameViewObjectListed = "TframeViewObjectListed";
const char* const FrameViewObjectWithFields = "TframeViewObjectWithFields";

// The class id of each row, looked up by name once the classes are registered; -1 for a class the
// program does not have (yet): no object can be of it.
const std::vector<int32_t>& ViewFrameClassIds() {
    static std::vector<int32_t> ids;
    static std::once_flag once;
    // One thread fills the list while others wait, so no search sees fewer ids than rows. A
    // missing class still takes its place as -1, which keeps ids[i] the id of table row i.
    std::call_once(once, [] {
        for (const TViewFrameClassRow& row : ViewFrameClassTable())
            ids.push_back(FindClassIdByName(row.ClassName));
    });
    return ids;
}

} // namespace

const std::vector<TViewFrameClassRow>& ViewFrameClassTable() {
    // Order decides: the first fitting row wins, so a class must stand above the classes it
    // descends from. At the top, the TModelObject row would take each of its descendants before
    // their own rows were tried; a new row therefore belongs above the two general ones that close
    // the list.
    static const std::vector<TViewFrameClassRow> table = {
        {"TEventMessageGroup", "TframeViewEventMessageGroup"},
        {"TEventMessage", "TframeViewEventMessage"},
        {"TOBFieldGroup", "TframeViewFieldGroup"},
        {"TOBField", "TframeViewField"},
        {"TAccess", "TframeViewAccess"},
        {"TAccessSet", "TframeViewAccessSet"},
        {"TCardSet", "TframeViewCardSet"},
        {"TCard", "TframeViewCard"},
        {"TQuickRequestSet", "TframeViewQuickRequestSet"},
        {"TQuickRequest", "TframeViewQuickRequest"},
        {"TRoom", "TframeViewRoom"},
        {"TSchedule", "TframeViewSchedule"},
        {"TPrintReader", "TframeViewPrintReader"},
        {"TController", "TframeViewController"},
        {"TDvr", "TframeViewDvr"},
        {"TVideocamera", "TframeViewVideocamera"},
        {"TDevice", "TframeViewDevice"},
        {"TReader", "TframeViewReader"},
        {"TInput", "TframeViewInput"},
        {"TOutput", "TframeViewOutput"},
        {"TFuse", "TframeViewFuse"},
        {"TElevator", "TframeViewElevator"},
        {"TPhysicalDoor", "TframeViewPhysicalDoor"},
        {"TDoor", "TframeViewDoor"},
        {"TPhysicalAccessPoint", "TframeViewPhysicalAccessPoint"},
        {"TAccessPoint", "TframeViewAccessPoint"},
        {"TControllerGroup", "TframeViewControllerGroup"},
        {"TVisitorSet", "TframeViewVisitorSet"},
        {"TCardHolderSet", "TframeViewCardHolderSet"},
        {"TCardHolder", "TframeViewCardHolder"},
        {"TReportGroup", "TframeViewReportGroup"},
        {"TReport", "TframeViewReport"},
        {"TMyDrawing", "TframeViewMyDrawing"},
        {"TTRRuleSingle", "TframeViewWorktimeException"},
        {"TEventMessageSet", "TframeViewEventMessageSet"},
        {"TOBFieldSet", "TframeViewFieldSet"},
        {"TTRRuleSingleSet", "TframeViewWorktimeExceptionSet"},
        {"TUserSet", "TframeViewUserSet"},
        {"TYearDay", "TframeViewYearDay"},
        {"TYearDaySet", "TframeViewYearDaySet"},
        {"THolidaysList", "TframeViewHolidayList"},
        {"TAccessException", "TframeViewAccessException"},
        {"TAccessExceptionSet", "TframeViewAccessExceptionSet"},
        {"TAssignmentSet", "TframeViewAssignmentSet"},
        {"TPersonLocationAdjustmentSet", "TframeViewPersonLocationAdjustmentSet"},
        {"TLoop", "TframeViewLoop"},
        {"TLoopSet", "TframeViewLoopSet"},
        {"TLoopIndicationType", "TframeViewLoopIndicationType"},
        {"TDeviceScheduledManagement", "TframeViewScheduledManagement"},
        {"TNotificationRecipient", "TframeViewNotificationRecipient"},
        {"TModelSet", FrameViewSet},
        {"TModelObject", FrameViewObjectListed},
    };
    return table;
}

// The returned row lies in the static table, so it stays valid while the program runs and is not
// the caller's to free. Null, an object under destruction and one that fits no row all give
// nullptr.
const TViewFrameClassRow* FindViewFrameClass(const TOBPersistent* object) {
    if (!object || object->GetState() == osDestruction) return nullptr;
    const std::vector<TViewFrameClassRow>& table = ViewFrameClassTable();
    const std::vector<int32_t>& ids = ViewFrameClassIds();
    for (size_t i = 0; i < table.size(); ++i)
        if (ids[i] >= 0 && object->InheritsFrom(ids[i])) return &table[i];
    return nullptr;
}

std::string BuiltViewFrameName(const TViewFrameClassRow& row) {
    const std::string frame = row.FrameName;
    if (frame == FrameViewSet || frame == FrameViewObjectListed || frame == FrameViewObjectWithFields)
        return frame;
    const int32_t classId = FindClassIdByName(row.ClassName);
    // The set test comes first, so a class descending from both would get the set frame. The
    // "TCardSet" row names "TframeViewCardSet"; if its class descends from the model set, the
    // answer is "TframeViewSet".
    if (classId >= 0 && ClassInheritsFrom(classId, _ModelSet)) return FrameViewSet;
    if (classId >= 0 && ClassInheritsFrom(classId, _ModelObjectWithFields)) return FrameViewObjectWithFields;
    return FrameViewObjectListed;
}

TframeViewObject* CreateViewFrame(const std::string& frameName, QWidget* parent) {
    // A specific name such as "TframeViewRoom" matches none of the three and gives nullptr, so a
    // row's frame name has to pass through BuiltViewFrameName first.
    if (frameName == FrameViewSet) return new TframeViewSet(parent);
    if (frameName == FrameViewObjectWithFields) return new TframeViewObjectWithFields(parent);
    if (frameName == FrameViewObjectListed) return new TframeViewObjectListed(parent);
    return nullptr;
}

} // namespace kord
