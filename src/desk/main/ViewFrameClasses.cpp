/*
 * Finds and builds the frame that shows a model object, in three steps that callers run in turn.
 * FindViewFrameClass walks an ordered table and gives the first row whose class the object
 * inherits from. BuiltViewFrameName turns that row into a name that has a factory, falling back to
 * a base frame where the row's own frame has none. CreateViewFrame looks the name up in the
 * factory map and constructs the widget. The table, the class ids and the factories are statics
 * filled on first use and only read afterwards, and the ids match the table by position.
 */
#include "desk/main/ViewFrameClasses.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBPersistent.h"
#include "core/fields/ModelObjectWithFields.h"
#include "core/model/ModelSet.h"
#include "desk/reports/frameViewReport.h"
#include "desk/views/frameViewCard.h"
#include "desk/views/frameViewCardHolder.h"
#include "desk/views/frameViewCardHolderSet.h"
#include "desk/views/frameViewDevice.h"
#include "desk/views/frameViewEventMessage.h"
#include "desk/views/frameViewField.h"
#include "desk/views/frameViewHardwareElements.h"
#include "desk/views/frameViewLoop.h"
#include "desk/views/frameViewObject.h"
#include "desk/views/frameViewReportGroup.h"
#include "desk/views/frameViewRoom.h"
#include "desk/views/frameViewSchedule.h"
#include "desk/views/frameViewScheduledManagement.h"
#include "desk/views/frameViewSet.h"
#include "desk/views/frameViewWorktime.h"

#include <functional>
#include <map>
#include <mutex>

namespace kord {

namespace {

// These three names are shared by the factory map and the fallback in BuiltViewFrameName, so both
// must use the same constants: a fallback name without a factory would make CreateViewFrame answer
// null.
const char* const FrameViewSet = "TframeViewSet";
const char* const FrameViewObjectListed = "TframeViewObjectListed";
// No row of the table names this frame; it is reached only through the fallback for a class with
// additional fields.
const char* const FrameViewObjectWithFields = "TframeViewObjectWithFields";

// The class id of each row, looked up by name once the classes are registered; -1 for a class the
// program does not have (yet): no object can be of it.
const std::vector<int32_t>& ViewFrameClassIds() {
    // Runs parallel to ViewFrameClassTable: ids[i] belongs to table[i]. A class that is not found
    // still gets its -1 pushed, since leaving it out would shift the later ids onto the wrong
    // rows.
    static std::vector<int32_t> ids;
    static std::once_flag once;
    // The lookup happens once, on the first call, and its result is kept for the life of the
    // program. The model classes therefore have to be registered before the first
    // FindViewFrameClass with a live object; a class registered later would keep its -1 and its
    // row would stay skipped.
    std::call_once(once, [] {
        for (const TViewFrameClassRow& row : ViewFrameClassTable())
            ids.push_back(FindClassIdByName(row.ClassName));
    });
    return ids;
}

using TViewFrameFactory = std::function<TframeViewObject*(QWidget*)>;

// Wraps the constructor of one frame class so that frames of different types fit in one map. T has
// to derive from TframeViewObject and be constructible from a parent widget alone. Nothing is
// built until the factory is called, and each call makes a new frame.
template <class T>
TViewFrameFactory Make() {
    return [](QWidget* parent) -> TframeViewObject* { return new T(parent); };
}

// The frames the program builds, by name.
const std::map<std::string, TViewFrameFactory>& ViewFrameFactories() {
    // The keys are matched exactly, including case, against the frame names in the table. Adding
    // an entry here is enough for a row that already names the frame to stop using its base frame.
    // A row naming a frame that is absent here, as TMyDrawing's does, is still valid and goes
    // through the fallback.
    static const std::map<std::string, TViewFrameFactory> factories = {
        {FrameViewSet, Make<TframeViewSet>()},
        {FrameViewObjectListed, Make<TframeViewObjectListed>()},
        {FrameViewObjectWithFields, Make<TframeViewObjectWithFields>()},
        {"TframeViewDevice", Make<TframeViewDevice>()},
        {"TframeViewController", Make<TframeViewController>()},
        {"TframeViewControllerGroup", Make<TframeViewControllerGroup>()},
        {"TframeViewReader", Make<TframeViewReader>()},
        {"TframeViewInput", Make<TframeViewInput>()},
        {"TframeViewOutput", Make<TframeViewOutput>()},
        {"TframeViewFuse", Make<TframeViewFuse>()},
        {"TframeViewDoor", Make<TframeViewDoor>()},
        {"TframeViewPhysicalDoor", Make<TframeViewPhysicalDoor>()},
        {"TframeViewAccessPoint", Make<TframeViewAccessPoint>()},
        {"TframeViewPhysicalAccessPoint", Make<TframeViewPhysicalAccessPoint>()},
        {"TframeViewElevator", Make<TframeViewElevator>()},
        {"TframeViewPrintReader", Make<TframeViewPrintReader>()},
        {"TframeViewCardHolder", Make<TframeViewCardHolder>()},
        {"TframeViewCard", Make<TframeViewCard>()},
        {"TframeViewCardHolderSet", Make<TframeViewCardHolderSet>()},
        {"TframeViewVisitorSet", Make<TframeViewVisitorSet>()},
        {"TframeViewCardSet", Make<TframeViewCardSet>()},
        {"TframeViewAccess", Make<TframeViewAccess>()},
        {"TframeViewAccessSet", Make<TframeViewAccessSet>()},
        {"TframeViewField", Make<TframeViewField>()},
        {"TframeViewFieldSet", Make<TframeViewFieldSet>()},
        {"TframeViewFieldGroup", Make<TframeViewFieldGroup>()},
        {"TframeViewRoom", Make<TframeViewRoom>()},
        {"TframeViewSchedule", Make<TframeViewSchedule>()},
        {"TframeViewYearDay", Make<TframeViewYearDay>()},
        {"TframeViewYearDaySet", Make<TframeViewYearDaySet>()},
        {"TframeViewHolidayList", Make<TframeViewHolidayList>()},
        {"TframeViewAccessException", Make<TframeViewAccessException>()},
        {"TframeViewAccessExceptionSet", Make<TframeViewAccessExceptionSet>()},
        {"TframeViewDvr", Make<TframeViewDvr>()},
        {"TframeViewVideocamera", Make<TframeViewVideocamera>()},
        {"TframeViewEventMessage", Make<TframeViewEventMessage>()},
        {"TframeViewEventMessageSet", Make<TframeViewEventMessageSet>()},
        {"TframeViewEventMessageGroup", Make<TframeViewEventMessageGroup>()},
        {"TframeViewReportGroup", Make<TframeViewReportGroup>()},
        {"TframeViewQuickRequest", Make<TframeViewQuickRequest>()},
        {"TframeViewQuickRequestSet", Make<TframeViewQuickRequestSet>()},
        {"TframeViewLoop", Make<TframeViewLoop>()},
        {"TframeViewLoopSet", Make<TframeViewLoopSet>()},
        {"TframeViewLoopIndicationType", Make<TframeViewLoopIndicationType>()},
        {"TframeViewScheduledManagement", Make<TframeViewScheduledManagement>()},
        {"TframeViewNotificationRecipient", Make<TframeViewNotificationRecipient>()},
        {"TframeViewUserSet", Make<TframeViewUserSet>()},
        {"TframeViewWorktimeException", Make<TframeViewWorktimeException>()},
        {"TframeViewWorktimeExceptionSet", Make<TframeViewWorktimeExceptionSet>()},
        {"TframeViewAssignmentSet", Make<TframeViewAssignmentSet>()},
        {"TframeViewPersonLocationAdjustmentSet", Make<TframeViewPersonLocationAdjustmentSet>()},
        {"TframeViewReport", Make<TframeViewReport>()},
    };
    return factories;
}

} // namespace

const std::vector<TViewFrameClassRow>& ViewFrameClassTable() {
    // The position of a row is part of its meaning, because the search stops at the first match. A
    // row placed below the row of one of its base classes would never be reached, so a new set
    // class belongs above TModelSet and other new classes above TModelObject. These two end the
    // table as the general cases.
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

const TViewFrameClassRow* FindViewFrameClass(const TOBPersistent* object) {
    // The null test has to come first, as the state is read from the object itself. An object in
    // destruction is turned away before any class test, so callers must be ready for null even
    // when the object's class is listed.
    if (!object || object->GetState() == osDestruction) return nullptr;
    const std::vector<TViewFrameClassRow>& table = ViewFrameClassTable();
    const std::vector<int32_t>& ids = ViewFrameClassIds();
    // Rows with id -1 are passed over without asking the object. An object of an unlisted class
    // derived from TCard, for instance, goes on down the table until the TCard row answers true,
    // provided no earlier row matched. The pointer returned points into the static table, so it
    // stays valid and must not be freed.
    for (size_t i = 0; i < table.size(); ++i)
        if (ids[i] >= 0 && object->InheritsFrom(ids[i])) return &table[i];
    return nullptr;
}

// Decides from the row alone, not from the object that led to it, so every object matched by a row
// gets the same frame. Whatever it returns has a factory: either the row's own name was found in
// the map, or the result is one of the three base names, which are all in it.
std::string BuiltViewFrameName(const TViewFrameClassRow& row) {
    const std::string frame = row.FrameName;
    if (ViewFrameFactories().count(frame)) return frame;
    // Fallback, for example for TMyDrawing, whose TframeViewMyDrawing has no factory. The class id
    // is looked up afresh here; if it is -1, both inheritance tests are skipped and the listed
    // frame is the answer.
    const int32_t classId = FindClassIdByName(row.ClassName);
    // Sets are tested before classes with fields, so a class that is both would be shown in the
    // set frame.
    if (classId >= 0 && ClassInheritsFrom(classId, _ModelSet)) return FrameViewSet;
    if (classId >= 0 && ClassInheritsFrom(classId, _ModelObjectWithFields)) return FrameViewObjectWithFields;
    return FrameViewObjectListed;
}

// Passing a row's FrameName straight in can give null, as "TframeViewMyDrawing" does; passing it
// through BuiltViewFrameName first avoids that. The new frame is handed its parent, which by Qt's
// rules deletes it; with a null parent the caller has to.
TframeViewObject* CreateViewFrame(const std::string& frameName, QWidget* parent) {
    const auto found = ViewFrameFactories().find(frameName);
    return found == ViewFrameFactories().end() ? nullptr : found->second(parent);
}

} // namespace kord
