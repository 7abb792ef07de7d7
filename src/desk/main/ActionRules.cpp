/*
 * Decides which commands are visible, enabled and checked, from facts about rights, the current
 * object, the active window and the model. InitialActionStates creates an entry per command,
 * UpdateActionStates recomputes the states from a context, and WithdrawUnavailableCommands then
 * switches off what cannot be run. That order matters, because the update enables many commands
 * afresh and would undo a withdrawal made before it. Everything works on a table keyed by command
 * name, so the same spelling must be used in the lists and in the rules.
 */
#include "desk/main/ActionRules.h"

#include <initializer_list>

namespace kord {

namespace {

using TActionNames = std::initializer_list<const char*>;

// Shared by MainActionNames, UpdateActionStates and UnavailableCommandNames, so a report added
// here is listed, tied to the reports right and withdrawn without further edits.
// acNewControllerFuseReport is not part of it and is handled by name in each of the three.
const TActionNames NewReportActionNames = {"acNewAccessEventsReport",
                                           "acNewReportGroup",
                                           "acNewAccessRightsReport",
                                           "acNewTimeRegistrationReport",
                                           "acNewTimeRegistrationTotalReport",
                                           "acNewWorktimeDetailReport",
                                           "acNewWorkingTerritoryReport",
                                           "acNewPTSReport",
                                           "acNewPersonnelComingLeavingReport",
                                           "acNewGeneralPersonnelReport",
                                           "acNewPersonnelAccessReport",
                                           "acNewDetailedAccessReport",
                                           "acNewPersonnelWorktimeRuleReport",
                                           "acNewPersonnelWorktimeDeviationsReport",
                                           "acNewCardReport",
                                           "acNewDoorReport",
                                           "acNewControllerReport",
                                           "acNewControllerReaderReport",
                                           "acNewControllerOutputReport",
                                           "acNewControllerInputReport",
                                           "acNewReportForSecurityService",
                                           "acNewPersonPlacementReport",
                                           "acNewVisitorsReport",
                                           "acNewQuickRequest",
                                           "acNewCardIssueHistoryReport",
                                           "acNewModificationHistoryReport",
                                           "acNewNotComingPersonnelReport"};

// Commands that the program hides for its whole run (their devices or features are not offered).
const TActionNames HiddenActionNames = {"acEventWindowVideoverification",
                                        "acReportVideoverification",
                                        "acNewDevice",
                                        "acNewDeviceBrisca",
                                        "acEventWindowPhotoverification",
                                        "acNewDeviceNolar",
                                        "acNewDeviceMorva",
                                        "acNewDeviceOlvar",
                                        "acNewDevicePelik",
                                        "acNewDeviceGalvorE",
                                        "acNewDeviceVarek",
                                        "acNewDeviceGalvorNet10P",
                                        "acNewDeviceGalvorNet10M3",
                                        "acNewDeviceArvelt",
                                        "acNewDeviceGalvor8000",
                                        "acNewDeviceGalvorP4000",
                                        "acNewDeviceYalden",
                                        "acNewDeviceTolvik",
                                        "acNewDeviceCendra",
                                        "acNewWorkSchedule",
                                        "acNewPTSReport",
                                        "acImportPersonnelData",
                                        "acExportAttendanceData"};

// Gives the rules below a short notation over the state table. Set replaces what earlier rules
// decided, while Narrow can only take away, so the order of calls on the same command decides the
// result.
class TRuleApplier {
public:
    explicit TRuleApplier(TActionStates& states) : FStates(states) {}
    TActionState& operator[](const char* name) { return FStates[name]; }
    // Overwrites Enabled without looking at its old value; any narrowing done earlier on this
    // command is lost.
    void Set(const char* name, bool rule) { FStates[name].Enabled = rule; }
    // Keeps a command enabled only if it was so already. From enabled, false switches it off and a
    // later true leaves it off. A command that is only narrowed therefore stays off across updates
    // of the same table until something sets it or its state is made anew.
    void Narrow(const char* name, bool rule) {
        TActionState& state = FStates[name];
        state.Enabled = state.Enabled && rule;
    }
    // The same rule for a group of names. A braced list written in the call lives until the call
    // ends, which is long enough here.
    void Set(TActionNames names, bool rule) {
        for (const char* name : names)
            Set(name, rule);
    }
    void Narrow(TActionNames names, bool rule) {
        for (const char* name : names)
            Narrow(name, rule);
    }

private:
    // A reference, not a copy: rules take effect in the caller's table at once, and the applier
    // must not outlive it.
    TActionStates& FStates;
};

} // namespace

// Pairs each device command with the type code that UpdateActionStates looks up among the device
// types with a port. MainActionNames also reads this table, so a new row brings both the command
// and its rule. Hiding a model is a separate matter, kept in HiddenActionNames.
const std::vector<TDeviceModelAction>& DeviceModelActions() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The name lists below are made the same way.
    static const std::vector<TDeviceModelAction> actions = {
        {"acNewDeviceZorvan", 577},     {"acNewDeviceBrisca", 584},       {"acNewDeviceYalden", 582},
        {"acNewDeviceVarek", 578},      {"acNewDeviceGalvorNet10P", 588}, {"acNewDeviceGalvorNet10M3", 600},
        {"acNewDeviceUstel", 581},      {"acNewDeviceCendra", 585},       {"acNewDeviceTessorNX41", 601},
        {"acNewDeviceTolvik", 589},     {"acNewDeviceGalvorE", 597},      {"acNewDeviceBelvo", 2},
        {"acNewDeviceGorrin", 30},      {"acNewDeviceHestle", 23},        {"acNewDeviceEskar", 20},
        {"acNewDeviceDalvi", 11},       {"acNewDeviceArvelt", 580},       {"acNewDeviceGalvorP4000", 586},
        {"acNewDeviceGalvor8000", 587}, {"acNewDeviceCorra", 10},         {"acNewDeviceWendal", 590},
        {"acNewDeviceIlvan", 76},       {"acNewDeviceJorvel", 73},        {"acNewDeviceKessa", 77},
        {"acNewDeviceLunet", 74},       {"acNewDeviceRovan", 75},         {"acNewDevicePelik", 92},
        {"acNewDeviceNolar", 89},       {"acNewDeviceMorva", 90},         {"acNewDeviceOlvar", 91},
        {"acNewDeviceTessorE", 598}};
    return actions;
}

// The tools of both plan and badge drawings. MainActionNames registers them and
// UnavailableCommandNames withdraws them from this one list, while UpdateActionStates names each
// tool in its own rules.
const std::vector<std::string>& DrawingToolActionNames() {
    static const std::vector<std::string> names = {"acDrawingSelect",  "acDrawingText", "acBadgeField",
                                                   "acDrawingPicture", "acBadgePhoto",  "acDrawingLine",
                                                   "acDrawingRect",    "acPlanWall",    "acPlanDoor",
                                                   "acPlanDevice",     "acPlanArea",    "acDrawingPolyline"};
    return names;
}

// The full set of commands, put together once from the names written here and the three shared
// lists. InitialActionStates makes a state for each, so a command missing here gets no initial
// state from that loop.
const std::vector<std::string>& MainActionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {// Objects
                                        "acNewPerson",
                                        "acNewGroup",
                                        "acNewGuest",
                                        "acNewCard",
                                        "acNewVisitorAccess",
                                        "acNewDoorGroup",
                                        "acNewSchedule",
                                        "acNewWorkSchedule",
                                        "acNewUser",
                                        "acNewFieldGroup",
                                        "acNewField",
                                        "acNewBadgeTemplate",
                                        "acNewPlan",
                                        "acNewLoop",
                                        "acNewLoopIndicationType",
                                        "acNewScheduledManagement",
                                        "acNewDevice",
                                        "acNewDeviceAutodiscovery",
                                        "acNewDvrPinetronXM4000",
                                        "acNewVideocamera",
                                        "acNewElevator",
                                        "acNewDoor",
                                        "acNewRoom",
                                        "acNewRoomGroup",
                                        "acNewPersonalRequisition",
                                        "acNewWorktimeException",
                                        "acNewWorktimeExceptionType",
                                        "acNewWorktimeTemplate",
                                        "acNewWorktimeAssignment",
                                        "acNewPersonLocationAdjustment",
                                        "acNewNotificationTemplate",
                                        "acNewNotificationRecipient",
                                        "acEditObject",
                                        "acDeleteObject",
                                        "acEditComments",
                                        "acBrowsePrevious",
                                        "acBrowseNext",
                                        "acSearchDevices",
                                        "acPurgeCommandQueue"};
        // Taken from the table instead of being typed again, so the list of commands and the rules
        // for devices can't drift apart.
        for (const auto& action : DeviceModelActions())
            all.emplace_back(action.Name);
        for (const char* name : NewReportActionNames)
            all.emplace_back(name);
        // The commands that belong to none of the shared lists, grouped by the part of the program
        // they serve.
        const TActionNames rest = {
            // Reports and drawings
            "acNewControllerFuseReport", "acSelectQuickRequest", "acRemakeReport", "acReportFont",
            "acReportPrintSettings", "acReportExport", "acReportExportToExcel", "acCopySelectedReport",
            "acReportColumns", "acReportVideoverification", "acPrint", "acPrintSetup", "acDesignPlan",
            "acViewPlan", "acDesignBadge", "acBadgePrint",
            // Personnel and access
            "acQuickChangePersonnelParameters", "acSendNotification", "acCardDeactivation", "acStopUsingCard",
            "acCheckAccess", "acSelectWorktimeAssignments", "acSelectWorktimeExceptions", "acCardsStatistics",
            "acCardSearch", "acEnableAccessForDay", "acDisableAccess", "acImportPersonnelData",
            "acExportAttendanceData", "acDoorsAndRoomsIncidence",
            // Monitoring
            "acNewEventWindow", "acNewPersonnelLocationWindow", "acStateWindow", "acVideoView",
            "acPhotoVerification", "acChangePersonnelLocation", "acLockPersonnelLocationWindow",
            "acEventWindowColumns", "acEventWindowFilter", "acEventWindowPhotoverification",
            "acEventWindowVideoverification",
            // Administration and windows
            "acDeleteEvents", "acSettings", "acViewDatabaseConnections", "acLockApplication",
            "acViewObjectTree", "acSaveDesktop", "acRestoreDesktop", "acWindowClose", "acWindowCascade",
            "acWindowTileHorizontal", "acWindowTileVertical", "acWindowMinimizeAll", "acWindowArrange",
            "acCustomizeActionBars", "acAbout"};
        for (const char* name : rest)
            all.emplace_back(name);
        // The shared list already holds std::string, so these are copied with push_back, while the
        // literals above are converted by emplace_back.
        for (const auto& name : DrawingToolActionNames())
            all.push_back(name);
        return all;
    }();
    return names;
}

// Makes the table from which updates start. Call it again to drop what earlier narrowing has
// switched off, for instance when the rights may have grown.
TActionStates InitialActionStates(bool serialDeviceEnabled, bool dba) {
    TActionStates states;
    for (const auto& name : MainActionNames())
        states[name] = TActionState{};
    // Touches only Visible. Enabled is still computed for hidden commands, so the two flags have
    // to be read together.
    for (const char* name : HiddenActionNames)
        states[name].Visible = false;
    // Follows the caller's flag rather than the fixed hidden list, and the update does not change
    // it.
    states["acNewDeviceBelvo"].Visible = serialDeviceEnabled;
    states["acNewNotificationTemplate"].Enabled = dba;
    states["acNewNotificationRecipient"].Enabled = dba;
    return states;
}

// Applies the rules from top to bottom to the given table and reads nothing but the context.
// Commands that are Set depend on this context alone; commands that are only narrowed also depend
// on what the table held before. When adding a rule, put a Set before any Narrow on the same
// command, or the narrowing is lost.
void UpdateActionStates(const TActionContext& context, TActionStates& states) {
    const TRightsFacts& r = context.Rights;
    const TCurrentObjectFacts& current = context.Current;
    const TActiveWindowFacts& window = context.Window;
    const TModelFacts& model = context.Model;
    TRuleApplier a(states);

    // A Set followed by a Narrow forms one condition: the current object is a host and the
    // operator has the hardware right. The pairs below follow the same pattern.
    a.Set("acSearchDevices", current.IsHost);
    a.Narrow("acSearchDevices", r[upHardware]);
    // Every device-model command creates hardware, so all of them need the hardware right.
    for (const auto& action : DeviceModelActions()) {
        // With 577 among the device types and the hardware right, acNewDeviceZorvan is enabled.
        // Without 577 it is off whatever the rights, and with 577 but no right the Narrow switches
        // it off.
        a.Set(action.Name, current.DeviceTypesWithPort.count(action.TypeCode) > 0);
        a.Narrow(action.Name, r[upHardware]);
    }
    a.Set("acNewDvrPinetronXM4000", current.DvrPortFound);
    a.Narrow("acNewDvrPinetronXM4000", r[upHardware]);
    a.Set("acNewVideocamera", current.IsDvrWithFreeChannel);
    a.Narrow("acNewVideocamera", r[upHardware]);

    // Only a frame that can print gives the print commands something to work on.
    const bool printable =
        (current.IsReport || current.IsPlan || current.IsBadge) && current.ShownFrameCanPrint;
    a.Set("acPrint", printable);
    // The badge print window enables the setup although acPrint stays off, so printer settings can
    // be reached there without a printable frame.
    a.Set("acPrintSetup", printable || window.Kind == TActiveWindowKind::BadgePrint);
    a.Set({"acRemakeReport", "acReportFont", "acReportPrintSettings", "acReportExport",
           "acReportExportToExcel", "acCopySelectedReport"},
          current.IsReport);
    // Two kinds of report are excepted: the coming and leaving report, and a PTS report with the
    // other layout. For these the column command stays off while the rest of the report commands
    // work.
    a.Set("acReportColumns",
          current.IsReport && !current.IsPersonnelComingLeavingReport && !current.IsPTSReportWithOtherLayout);
    a.Set("acReportVideoverification", current.IsReport && current.IsAccessEventsReport);
    // Needs the right, the permitted device class, and at least one door and one room; an empty
    // list on either side switches it off.
    a.Set("acDoorsAndRoomsIncidence",
          r[upHardware] && model.DeviceClassPermitted && model.DoorsNotEmpty && model.RoomsNotEmpty);
    a.Set("acSelectQuickRequest", r[upReports] && model.QuickRequestsNotEmpty);
    a.Set({"acDeleteEvents", "acSettings"}, r[upDBA]);
    a.Set({"acDesignPlan", "acViewPlan"}, current.IsPlan);
    a.Set("acDesignBadge", current.IsBadge);
    a.Set("acBadgePrint", current.IsCardHolder || current.IsPersonnelCollection);
    // Both rights are required, unlike most creation rules below, where any one of several is
    // enough.
    a.Set("acQuickChangePersonnelParameters", r[upPersonnel] && r[upAccess]);
    a.Set("acSendNotification",
          (current.IsCardHolder || current.IsPersonnelCollection || current.IsNotificationRecipient) &&
              r[upPersonnel]);
    a.Set({"acNewNotificationTemplate", "acNewNotificationRecipient"}, r[upPersonnel]);

    // A window has a single kind, so at most one of these two is true, and rules that join them
    // with "or" serve either window.
    const bool eventWindow = window.Kind == TActiveWindowKind::Event;
    const bool locationWindow = window.Kind == TActiveWindowKind::PersonnelLocation;
    // Needs a selected row to act on; with zero rows selected the command is off even in the
    // location window.
    a.Set("acChangePersonnelLocation", locationWindow && window.SelectedRows > 0 && r.AnyRight);
    a.Set("acLockPersonnelLocationWindow", locationWindow && r.AnyRight);
    // The tick is computed from the window alone, apart from the right that governs Enabled. It
    // falls back to false when another kind of window becomes active, so no tick of an earlier
    // window stays behind.
    a["acLockPersonnelLocationWindow"].Checked = locationWindow && window.Locked;
    a.Set({"acEventWindowColumns", "acEventWindowFilter"}, (eventWindow || locationWindow) && r.AnyRight);
    a.Set({"acEventWindowPhotoverification", "acEventWindowVideoverification"}, eventWindow && r.AnyRight);
    a["acEventWindowPhotoverification"].Checked = eventWindow && window.PhotoVerification;
    a["acEventWindowVideoverification"].Checked = eventWindow && window.VideoVerification;
    // Set unconditionally, so nothing an earlier pass left in the table matters for this command.
    a.Set("acPhotoVerification", true);
    a.Set("acVideoView", r[upControl] || r[upGuard]);

    // Repeating the hardware right for acSearchDevices changes nothing, since narrowing twice by
    // the same condition gives the same result. For acPurgeCommandQueue this is the only rule in
    // the update.
    a.Narrow({"acSearchDevices", "acPurgeCommandQueue"}, r[upHardware]);
    a.Narrow("acNewSchedule", r[upAccess] || r[upWorktime]);
    a.Narrow("acNewWorkSchedule", r[upWorktime]);
    a.Narrow({"acNewVisitorAccess", "acNewDoorGroup"}, r[upAccess]);
    // Any one of the three rights keeps the command; only an operator with none of them loses it.
    a.Narrow("acNewGroup", r[upPersonnel] || r[upAccess] || r[upWorktime]);
    // Takes over the result of the line above, so it has to stay after it. With only the worktime
    // right neither command is narrowed away; with none of the three rights both go off.
    a.Narrow("acNewPerson", a["acNewGroup"].Enabled);
    a.Narrow({"acNewPlan", "acNewLoop", "acNewLoopIndicationType", "acNewScheduledManagement", "acNewDevice",
              "acNewDeviceAutodiscovery", "acNewElevator", "acNewDoor", "acNewRoom", "acNewRoomGroup"},
             r[upHardware]);
    a.Narrow("acNewCard", r[upAccess] || r[upVisitors]);
    a.Narrow("acNewGuest", r[upPersonnel] || r[upVisitors]);
    a.Narrow({"acNewPersonalRequisition", "acNewWorktimeException", "acNewWorktimeExceptionType",
              "acNewWorktimeTemplate", "acNewWorktimeAssignment", "acNewPersonLocationAdjustment"},
             r[upWorktime]);
    a.Narrow("acNewUser", r[upDBA]);
    a.Narrow({"acNewFieldGroup", "acNewField", "acNewBadgeTemplate"}, r[upPersonnel]);
    a.Narrow({"acNewEventWindow", "acNewPersonnelLocationWindow", "acStateWindow"},
             r[upControl] || r[upGuard]);
    // The tree is offered to anyone with a right to some branch of it, and also when the reports
    // tree alone is visible.
    a.Narrow("acViewObjectTree", r[upHardware] || r[upPersonnel] || r[upAccess] || r[upWorktime] ||
                                     r[upReports] || r.ReportsTreeVisible);
    // Sets all report commands alike, overwriting earlier values. Those that can't be run are
    // switched off again by WithdrawUnavailableCommands, so this line alone doesn't tell whether a
    // report is offered.
    a.Set(NewReportActionNames, r[upReports] && model.ReportTargetPermitted);
    // Kept off in every update, whatever the rights; the command is not in NewReportActionNames,
    // so the line above does not touch it.
    a.Set("acNewControllerFuseReport", false);
    a["acNewPersonalRequisition"].Visible = false;
    // Each direction is off at its own end of the history. With a history at both ends at once, as
    // with a single entry, both are off.
    a.Set("acBrowsePrevious", !model.HistoryAtFirst);
    a.Set("acBrowseNext", !model.HistoryAtLast);
    // Only what the operator may delete: with nothing current the command has nothing to work on.
    a.Set("acDeleteObject", r.AnyRight && current.Deletable);
    a.Narrow("acCardDeactivation", r[upPersonnel] || r[upVisitors]);
    a.Set("acCardDeactivation", r[upVisitors]);
    // The card must have a holder: for a card without one the command is off even with the access
    // right.
    a.Set("acStopUsingCard", current.IsCardWithHolder && r[upAccess]);
    a.Set("acEditComments", current.IsCardHolder && r[upPersonnel]);
    a.Set("acCheckAccess", r[upAccess]);
    a.Set({"acSelectWorktimeAssignments", "acSelectWorktimeExceptions"},
          current.IsCardHolder && r[upWorktime]);
    // Ordinary objects need only to be permitted, while devices and physical doors also need the
    // hardware right. Without that right a permitted employee can be opened, a permitted device
    // can't.
    a.Set("acEditObject", current.IsModelObject && current.Permitted &&
                              (r[upHardware] || (!current.IsDevice && !current.IsPhysicalDoor)));
    a.Narrow("acCardsStatistics", r[upPersonnel] || r[upAccess]);
    // The import makes and moves employees: shown to those who may change personnel.
    a["acImportPersonnelData"].Visible = r[upPersonnel];
    a.Narrow("acImportPersonnelData", r[upPersonnel]);
    a.Narrow("acCardSearch", r[upPersonnel] || r[upAccess] || r[upVisitors]);
    // Either right is enough, and as these two are only narrowed, they keep their earlier value
    // when one is present.
    a.Narrow({"acEnableAccessForDay", "acDisableAccess"}, r[upVisitors] || r[upAccess]);
    a.Narrow("acViewDatabaseConnections", r[upDBA]);

    // The drawing tools follow the active drawing window.
    const bool drawing = window.Kind == TActiveWindowKind::Drawing;
    // All four flags include the kind of window, so outside a drawing window each is false and
    // every tool below goes off together.
    const bool plan = drawing && window.DrawingIsPlan;
    const bool badge = drawing && window.DrawingIsBadge;
    const bool editing = drawing && window.EditMode;
    a.Set({"acBadgeField", "acBadgePhoto"}, badge && editing);
    a.Set({"acPlanWall", "acPlanDoor", "acPlanDevice", "acPlanArea"}, plan && editing);
    // Selecting follows different flags in the two drawings: in a plan the select mode, in a badge
    // the edit mode. A plan with select mode on and edit mode off still has this tool, while the
    // wall and door tools are off.
    a.Set("acDrawingSelect", (plan && window.SelectMode) || (badge && editing));
    a.Set({"acDrawingText", "acDrawingPicture", "acDrawingLine", "acDrawingRect"},
          (plan || badge) && editing);
    // The narrowest of the tool rules: a plan, in edit mode, whose first selected item is a
    // device. With no such selection the tool is off although the other plan tools work.
    a.Set("acDrawingPolyline", plan && editing && window.FirstSelectedIsDevice);
}

// Commands to be switched off but left visible. Of NewReportActionNames, acNewReportGroup and
// acNewQuickRequest are left out and so keep the state the update gave them. The names are
// compared as std::string, because comparing two char pointers would compare addresses and not
// text.
const std::vector<std::string>& UnavailableCommandNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {
            // Creation that needs its wizard or the recorder's editor.
            "acNewDvrPinetronXM4000", "acNewVideocamera",
            // The report window, its worksheet and the quick-request chooser.
            "acReportFont", "acReportPrintSettings", "acReportExport", "acReportExportToExcel",
            "acCopySelectedReport", "acReportColumns", "acSelectQuickRequest",
            // The plan and badge windows and badge printing.
            "acDesignPlan", "acViewPlan", "acDesignBadge", "acBadgePrint",
            // Dialogs over cards, people and access.
            "acSelectWorktimeAssignments", "acSelectWorktimeExceptions",
            // Monitoring windows.
            "acNewPersonnelLocationWindow", "acVideoView", "acPhotoVerification", "acChangePersonnelLocation",
            "acLockPersonnelLocationWindow", "acEventWindowColumns",
            // Administration.
            "acLockApplication"};
        // Every kind of report but the report group: the report classes are still to come.
        for (const char* name : NewReportActionNames)
            if (std::string(name) != "acNewReportGroup" && std::string(name) != "acNewQuickRequest")
                all.emplace_back(name);
        // Added by hand because it is not in NewReportActionNames, which the loop above goes
        // through.
        all.emplace_back("acNewControllerFuseReport");
        // Withdraws the whole set of drawing tools, so the rules for them in UpdateActionStates
        // have no lasting effect while this loop stands. To release one tool, leave its name out
        // here.
        for (const auto& tool : DrawingToolActionNames())
            all.push_back(tool);
        return all;
    }();
    return names;
}

// Commands that are taken off the menus altogether and not merely greyed, in contrast to
// UnavailableCommandNames.
const std::vector<std::string>& CommandsWithoutTask() {
    // The access-rights report is made through the personnel reports; purging the command queue was
    // never more than a menu item.
    static const std::vector<std::string> names = {"acNewAccessRightsReport", "acPurgeCommandQueue"};
    return names;
}

// Run it after each UpdateActionStates, since that enables commands again. With the reports right
// and a permitted target, the update enables acNewCardReport, and this call switches it off. It
// only takes away: no command becomes enabled or visible here.
void WithdrawUnavailableCommands(TActionStates& states) {
    // Leaves Visible alone, so a command hidden at the start stays hidden and a visible one stays
    // in the menu, disabled.
    for (const auto& name : UnavailableCommandNames())
        states[name].Enabled = false;
    // acNewAccessRightsReport is in both lists: the first loop has already disabled it, and this
    // one hides it as well.
    for (const auto& name : CommandsWithoutTask()) {
        states[name].Enabled = false;
        states[name].Visible = false;
    }
}

} // namespace kord
