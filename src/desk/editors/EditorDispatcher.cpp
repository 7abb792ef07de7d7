/*
 * Turns a model object into a running editor form in three steps: a table of class names gives a
 * row, the row gives the name of a form class, and a map of factories builds the form of that
 * name. The table and the map are joined only by that name, so a spelling has to agree in both. A
 * row's name that is missing from the map leads to one of two generic forms. Null or an object
 * that matches no row travels through the chain as row -1, an empty name, a null form and at last
 * the answer false.
 */
#include "desk/editors/EditorDispatcher.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBPersistent.h"
#include "core/fields/ModelObjectWithFields.h"
#include "desk/editors/frmEditAccess.h"
#include "desk/editors/frmEditAccessException.h"
#include "desk/editors/frmEditAccessPoint.h"
#include "desk/editors/frmEditArveltReaction.h"
#include "desk/editors/frmEditAssignment.h"
#include "desk/editors/frmEditCard.h"
#include "desk/editors/frmEditCardHolder.h"
#include "desk/editors/frmEditController.h"
#include "desk/editors/frmEditControllerGroup.h"
#include "desk/editors/frmEditDevice.h"
#include "desk/editors/frmEditDvr.h"
#include "desk/editors/frmEditElevator.h"
#include "desk/editors/frmEditEventMessage.h"
#include "desk/editors/frmEditField.h"
#include "desk/editors/frmEditFieldGroup.h"
#include "desk/editors/frmEditFuse.h"
#include "desk/editors/frmEditHolidaysList.h"
#include "desk/editors/frmEditInput.h"
#include "desk/editors/frmEditLoop.h"
#include "desk/editors/frmEditLoopIndicationType.h"
#include "desk/editors/frmEditLoopStateIndicationType.h"
#include "desk/editors/frmEditModelObject.h"
#include "desk/editors/frmEditNotificationFilter.h"
#include "desk/editors/frmEditNotificationRecipient.h"
#include "desk/editors/frmEditNotificationTemplate.h"
#include "desk/editors/frmEditOutput.h"
#include "desk/editors/frmEditPersonLocationAdjustment.h"
#include "desk/editors/frmEditPhysicalAccessPoint.h"
#include "desk/editors/frmEditPhysicalDoor.h"
#include "desk/editors/frmEditPrintReader.h"
#include "desk/editors/frmEditReader.h"
#include "desk/editors/frmEditRoom.h"
#include "desk/editors/frmEditSchedule.h"
#include "desk/editors/frmEditScheduledManagement.h"
#include "desk/editors/frmEditUser.h"
#include "desk/editors/frmEditVisitor.h"
#include "desk/editors/frmEditVisitorAccessGroup.h"
#include "desk/editors/frmEditWorktimeException.h"
#include "desk/editors/frmEditWorktimeRule.h"
#include "desk/editors/frmEditWorktimeTemplate.h"
#include "desk/editors/frmEditYearDay.h"

#include <QtWidgets/QApplication>

#include <map>
#include <memory>

namespace kord {

namespace {

// The two generic names serve the last rows of the table, the factory map and the fallback in
// EditorNameFor. Both must keep their entries in the map, because the fallback hands them out
// without checking that they are registered.
const char* const GenericEditor = "TfrmEditModelObject";
const char* const GenericFieldsEditor = "TfrmEditModelObjectWithFields";

// The map lives inside the function so that it is built at the first call, whichever file makes
// it: a RegisterObjectEditor run during static initialization still finds it ready. It is returned
// by reference, so registrations and lookups work on the same map. There is no lock around it, so
// the calls belong on one thread.
std::map<std::string, TEditorFactory>& EditorFactories() {
    // Each factory makes a new form and hands it over as the common base pointer. That conversion
    // needs the full definition of the form class, which is why the header of each form built here
    // is included above. A form added here is reached only if a row of EditorTable carries the
    // same name.
    static std::map<std::string, TEditorFactory> factories = {
        {GenericEditor, [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditModelObject(parent); }},
        {GenericFieldsEditor,
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditModelObjectWithFields(parent); }},
        {"TfrmEditAccess", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditAccess(parent); }},
        {"TfrmEditAccessException",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditAccessException(parent); }},
        {"TfrmEditCard", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditCard(parent); }},
        {"TfrmEditCardHolder",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditCardHolder(parent); }},
        {"TfrmEditSchedule", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditSchedule(parent); }},
        {"TfrmEditYearDay", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditYearDay(parent); }},
        {"TfrmEditHolidaysList",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditHolidaysList(parent); }},
        {"TfrmEditDevice", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditDevice(parent); }},
        {"TfrmEditDvr", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditDvr(parent); }},
        {"TfrmEditController",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditController(parent); }},
        {"TfrmEditArveltReaction",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditArveltReaction(parent); }},
        {"TfrmEditReader", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditReader(parent); }},
        {"TfrmEditInput", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditInput(parent); }},
        {"TfrmEditOutput", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditOutput(parent); }},
        {"TfrmEditFuse", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditFuse(parent); }},
        {"TfrmEditPhysicalAccessPoint",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditPhysicalAccessPoint(parent); }},
        {"TfrmEditPhysicalDoor",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditPhysicalDoor(parent); }},
        {"TfrmEditControllerGroup",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditControllerGroup(parent); }},
        {"TfrmEditElevator", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditElevator(parent); }},
        {"TfrmEditLoop", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditLoop(parent); }},
        {"TfrmEditLoopIndicationType",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditLoopIndicationType(parent); }},
        {"TfrmEditLoopStateIndicationType",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditLoopStateIndicationType(parent); }},
        {"TfrmEditScheduledManagement",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditScheduledManagement(parent); }},
        {"TfrmEditAccessPoint",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditAccessPoint(parent); }},
        {"TfrmEditPrintReader",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditPrintReader(parent); }},
        {"TfrmEditField", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditField(parent); }},
        {"TfrmEditFieldGroup",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditFieldGroup(parent); }},
        {"TfrmEditUser", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditUser(parent); }},
        {"TfrmEditRoom", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditRoom(parent); }},
        {"TfrmEditPersonLocationAdjustment",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditPersonLocationAdjustment(parent); }},
        {"TfrmEditEventMessage",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditEventMessage(parent); }},
        {"TfrmEditNotificationTemplate",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditNotificationTemplate(parent); }},
        {"TfrmEditNotificationRecipient",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditNotificationRecipient(parent); }},
        {"TfrmEditNotificationFilter",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditNotificationFilter(parent); }},
        {"TfrmEditVisitor", [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditVisitor(parent); }},
        {"TfrmEditVisitorAccessGroup",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditVisitorAccessGroup(parent); }},
        {"TfrmEditWorktimeException",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditWorktimeException(parent); }},
        {"TfrmEditWorktimeRule",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditWorktimeRule(parent); }},
        {"TfrmEditAssignment",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditAssignment(parent); }},
        {"TfrmEditWorktimeTemplate",
         [](QWidget* parent) -> TfrmEditObject* { return new TfrmEditWorktimeTemplate(parent); }},
    };
    return factories;
}

// Tests an object against a class given by its registered name, so the table can list classes
// without including their headers. The name is resolved anew at each call and nothing is cached
// here. A misspelt name does not fail to compile; it just stops matching.
bool IsOfClass(const TOBPersistent& object, const char* className) {
    const int32_t classId = FindClassIdByName(className);
    // The negative id of an unknown name has to be ruled out first; the && then keeps InheritsFrom
    // from being asked about it. The test accepts descendants too, and that is what makes the
    // order of the table's rows matter.
    return classId >= 0 && object.InheritsFrom(classId);
}

} // namespace

// The order of the rows is part of their meaning, since FindEditorRow stops at the first match. A
// derived class has to stand above its base class, or the base's editor takes its objects.
const std::vector<TEditorTableRow>& EditorTable() {
    // Each row gives its class names, the excluded class or null, and the form name. A row may
    // name a form that has no factory yet: "TfrmEditVideocamera" is not in the map above, so its
    // objects get a generic editor until one is registered. The row of "TModelObject" has to stay
    // last, because a row below it would never be reached by objects descending from that class.
    static const std::vector<TEditorTableRow> table = {
        {{"TRoom"}, "TRoomGroup", "TfrmEditRoom"},
        {{"TArveltReaction"}, nullptr, "TfrmEditArveltReaction"},
        // Exception types are stored as rules of their own class, not as single rules.
        {{"TTRRuleSingle", "TWorktimeExceptionType"}, nullptr, "TfrmEditWorktimeException"},
        {{"TTRRulePeriodic"}, nullptr, "TfrmEditWorktimeRule"},
        {{"TSchedule", "TWorkSchedule"}, nullptr, "TfrmEditSchedule"},
        {{"TAccess"}, nullptr, "TfrmEditAccess"},
        {{"TPrintReader"}, nullptr, "TfrmEditPrintReader"},
        {{"TController"}, nullptr, "TfrmEditController"},
        {{"TVideocamera"}, nullptr, "TfrmEditVideocamera"},
        {{"TDvr"}, nullptr, "TfrmEditDvr"},
        {{"TDevice"}, nullptr, "TfrmEditDevice"},
        {{"TOBField"}, nullptr, "TfrmEditField"},
        {{"TOBFieldGroup"}, nullptr, "TfrmEditFieldGroup"},
        {{"TReader"}, nullptr, "TfrmEditReader"},
        {{"TInput"}, nullptr, "TfrmEditInput"},
        {{"TOutput"}, nullptr, "TfrmEditOutput"},
        {{"TFuse"}, nullptr, "TfrmEditFuse"},
        {{"TPhysicalAccessPoint"}, nullptr, "TfrmEditPhysicalAccessPoint"},
        {{"TElevator"}, nullptr, "TfrmEditElevator"},
        {{"TPhysicalDoor"}, nullptr, "TfrmEditPhysicalDoor"},
        {{"TAccessPoint"}, nullptr, "TfrmEditAccessPoint"},
        {{"TCard"}, nullptr, "TfrmEditCard"},
        {{"TVisitor"}, nullptr, "TfrmEditVisitor"},
        {{"TCardHolder"}, nullptr, "TfrmEditCardHolder"},
        {{"TEventMessage"}, nullptr, "TfrmEditEventMessage"},
        {{"TAccessEventsReport"}, nullptr, "TfrmEditAccessEventReport"},
        {{"TQuickRequest"}, nullptr, "TfrmEditQuickRequest"},
        {{"TTimeRegistrationReport"}, nullptr, "TfrmEditTimeRegistrationReport"},
        {{"TPTSReport", "TPersonnelComingLeavingReport"}, nullptr, "TfrmEditPersonnelComingLeavingReport"},
        {{"TReportForSecurityService"}, nullptr, "TfrmEditReportForSecurityService"},
        {{"TPersonPlacementReport"}, nullptr, "TfrmEditPersonPlacementReport"},
        {{"TNotComingPersonnelReport"}, nullptr, "TfrmEditNotComingPersonnelReport"},
        {{"TVisitorReport"}, nullptr, "TfrmEditVisitorsReport"},
        {{"TWorkingTerritoryReport"}, nullptr, "TfrmEditWorkingTerritoryReport"},
        {{"TDetailedAccessReport"}, nullptr, "TfrmEditDetailedAccessReport"},
        {{"TWorktimeRuleReport"}, nullptr, "TfrmEditWorktimeRuleReport"},
        {{"TPersonnelReport"}, nullptr, "TfrmEditPersonnelReport"},
        {{"TCardReport"}, nullptr, "TfrmEditCardReport"},
        {{"TCardIssueHistoryReport"}, nullptr, "TfrmEditCardIssueHistoryReport"},
        {{"TDoorReport"}, nullptr, "TfrmEditDoorReport"},
        {{"THardwareReport"}, nullptr, "TfrmEditHardwareReport"},
        {{"TModificationHistoryReport"}, nullptr, "TfrmEditModificationHistoryReport"},
        {{"TUser"}, nullptr, "TfrmEditUser"},
        {{"TYearDay"}, nullptr, "TfrmEditYearDay"},
        {{"THolidaysList"}, nullptr, "TfrmEditHolidaysList"},
        {{"TAccessException"}, nullptr, "TfrmEditAccessException"},
        {{"TLoop"}, nullptr, "TfrmEditLoop"},
        {{"TLoopIndicationType"}, nullptr, "TfrmEditLoopIndicationType"},
        {{"TLoopStateIndicationType"}, nullptr, "TfrmEditLoopStateIndicationType"},
        {{"TVisitorAccessGroup"}, nullptr, "TfrmEditVisitorAccessGroup"},
        {{"TControllerGroup"}, nullptr, "TfrmEditControllerGroup"},
        {{"TAssignment"}, nullptr, "TfrmEditAssignment"},
        {{"TWTSchemeTemplate"}, nullptr, "TfrmEditWorktimeTemplate"},
        {{"TPersonLocationAdjustment"}, nullptr, "TfrmEditPersonLocationAdjustment"},
        {{"TDeviceScheduledManagement"}, nullptr, "TfrmEditScheduledManagement"},
        {{"TWorktimeExceptionsFilter"}, nullptr, "TfrmEditWorktimeExceptionsFilter"},
        {{"TNotificationTemplate"}, nullptr, "TfrmEditNotificationTemplate"},
        {{"TNotificationRecipient"}, nullptr, "TfrmEditNotificationRecipient"},
        {{"TNotificationFilter"}, nullptr, "TfrmEditNotificationFilter"},
        {{"TModelObjectWithFields"}, nullptr, GenericFieldsEditor},
        {{"TModelObject"}, nullptr, GenericEditor},
    };
    return table;
}

// Walks the table from the top and answers the index of the first row that fits. The index is an
// int so that -1 can stand for no row; callers must test for it before indexing the table. For
// example, "TPrintReader" is row 6 and "TReader" row 13, so an object that matches both gets 6.
int FindEditorRow(const TOBPersistent* object) {
    if (!object) return -1;
    const auto& table = EditorTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const TEditorTableRow& row = table[i];
        // The exclusion comes before the class test because an excluded object would pass that
        // test as well. A "TRoomGroup" object skips row 0 although it is also a "TRoom", and the
        // search goes on, so a later row for a more general class can still take it.
        if (row.Excluded && IsOfClass(*object, row.Excluded)) continue;
        // Names within one row are alternatives with the same result, so their order has no effect
        // on the index.
        for (const char* className : row.Classes)
            if (IsOfClass(*object, className)) return static_cast<int>(i);
    }
    // With the row of "TModelObject" at the end, this is reached by objects that do not descend
    // from that class.
    return -1;
}

// Guarantees that a name which is not empty has a factory, as long as the two generic entries stay
// in the map. CreateObjectEditor relies on this when it looks the name up. The answer can change
// over time: once a missing form is registered, the same object gets that form instead of the
// generic one.
std::string EditorNameFor(const TOBPersistent* object) {
    const int row = FindEditorRow(object);
    // Past this test the object is known not to be null, because FindEditorRow answers -1 for
    // null, and the row is a valid index for the cast below.
    if (row < 0) return {};
    const std::string editor = EditorTable()[static_cast<size_t>(row)].Editor;
    // Only the presence of the key is tested, not whether its factory can be called. An object
    // that matched row 8, "TfrmEditVideocamera", fails here while that name is unregistered; the
    // cast below then picks the generic form by the object's C++ type, not by the table.
    if (EditorFactories().count(editor)) return editor;
    // Until its own editor exists, the class is edited by the generic one.
    return dynamic_cast<const TModelObjectWithFields*>(object) ? GenericFieldsEditor : GenericEditor;
}

// Adds a factory or replaces the one already held under the name, built-in ones included; the next
// lookup uses it. It does not add a row to the table, so a name that no row carries is accepted
// but never chosen by class. The factory must not be empty: its key alone counts as registered,
// and calling it would throw std::bad_function_call.
void RegisterObjectEditor(const std::string& editor, TEditorFactory factory) {
    // Indexing is used because it overwrites an existing entry, where insert or emplace would keep
    // the old factory.
    EditorFactories()[editor] = std::move(factory);
}

// The object serves only to choose the form's class here; the form does not receive it until
// Execute. A null object is allowed and gives a null form. The caller gets a raw pointer to a new
// form and has to see to its deletion.
TfrmEditObject* CreateObjectEditor(const TOBPersistent* object, QWidget* parent) {
    const std::string editor = EditorNameFor(object);
    if (editor.empty()) return nullptr;
    // at() does not add entries. Indexing with a missing name would leave an empty factory behind,
    // which EditorNameFor would from then on take for a registered editor.
    return EditorFactories().at(editor)(parent);
}

// The answer false has two causes, no form for the object or a form that ran without a successful
// apply, and the caller cannot tell them apart.
bool OpenObjectEditor(TOBPersistent* object, bool isNew) {
    // The active window becomes the parent so that the form belongs to the window the operator is
    // working in. It is null when no window of the program is active, and the form then has no
    // parent. The unique_ptr deletes the form on return and also when Execute throws.
    std::unique_ptr<TfrmEditObject> form(CreateObjectEditor(object, QApplication::activeWindow()));
    if (!form) return false;
    return form->Execute(object, isNew);
}

} // namespace kord
