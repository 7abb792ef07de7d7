// The command rules of the main window as a table: rights x current object x active window x model.
#include "desk/main/ActionRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace kord;

namespace {

// Builds a context where just the listed rights are set and everything else keeps its default.
// AnyRight is derived from the list and not set by callers, so an empty list gives an operator
// with no right at all, which the "any right" rules depend on.
TActionContext WithRights(const std::vector<TUserPermission>& rights) {
    TActionContext context;
    for (TUserPermission right : rights)
        context.Rights.Has[right] = true;
    context.Rights.AnyRight = !rights.empty();
    return context;
}

// Runs a single rules pass over newly made states. Because nothing carries over between calls, a
// command narrowed away in one check cannot disturb the next; a test about repeated passes has to
// keep its own states instead.
TActionStates Updated(const TActionContext& context) {
    TActionStates states = InitialActionStates(false, false);
    UpdateActionStates(context, states);
    return states;
}

// One row of the table. Arrange receives the context after Rights has been applied and may change
// any part of it; What is printed when the expectation fails, so it should identify the row by
// itself.
struct TRuleCase {
    const char* What;
    std::function<void(TActionContext&)> Arrange;
    std::vector<TUserPermission> Rights;
    const char* Action;
    bool Enabled;
};

} // namespace

// Each row changes as little as possible from a neighbour, so a failure points at one condition.
// For example, the three device search rows go from no host, to host with upHardware, to host with
// upPersonnel, and only the middle one is enabled.
TEST(ActionRulesTest, EnabledStateByRightsCurrentObjectWindowAndModel) {
    // Leaves the defaults in place: nothing current, no child window and empty model lists. Rows
    // using it show what the rights alone decide.
    const auto none = [](TActionContext&) {};
    // Permitted is left unset here, so the enabled device search row also shows that this command
    // does not depend on it.
    const auto host = [](TActionContext& c) {
        c.Current.Present = c.Current.IsModelObject = c.Current.IsHost = c.Current.IsDevice = true;
    };
    const auto report = [](TActionContext& c) { c.Current.Present = c.Current.IsReport = true; };
    // Deletable is deliberately not part of this arrangement. The row that uses it unchanged with
    // upPersonnel expects acDeleteObject to be disabled, and the rows that need a deletable object
    // add the flag themselves.
    const auto holder = [](TActionContext& c) {
        c.Current.Present = c.Current.IsModelObject = c.Current.IsCardHolder = c.Current.Permitted = true;
    };
    // Permitted is set so that the two device editing rows differ only in the right: upPersonnel
    // leaves acEditObject disabled, upHardware enables it.
    const auto device = [](TActionContext& c) {
        c.Current.Present = c.Current.IsModelObject = c.Current.IsDevice = c.Current.Permitted = true;
    };
    const auto eventWindow = [](TActionContext& c) { c.Window.Kind = TActiveWindowKind::Event; };
    const auto locationWindow = [](TActionContext& c) {
        c.Window.Kind = TActiveWindowKind::PersonnelLocation;
        c.Window.SelectedRows = 1;
    };
    // Sets all the model conditions the table uses, so a row can clear a single one and show that
    // this one alone disables the command.
    const auto fullModel = [](TActionContext& c) {
        c.Model.DeviceClassPermitted = c.Model.DoorsNotEmpty = c.Model.RoomsNotEmpty = true;
        c.Model.QuickRequestsNotEmpty = c.Model.ReportTargetPermitted = true;
    };
    // Both flags belong to the same state: with it acPlanWall is enabled while acBadgeField stays
    // disabled, so edit mode by itself is not enough for the badge command.
    const auto planEditing = [](TActionContext& c) {
        c.Window.Kind = TActiveWindowKind::Drawing;
        c.Window.DrawingIsPlan = c.Window.EditMode = true;
    };
    // The rows with a [&] capture refer to the lambdas above by reference, so those must stay in
    // scope for as long as the table is run.
    const std::vector<TRuleCase> cases = {
        {"device search needs the host", none, {upHardware}, "acSearchDevices", false},
        {"device search on the host", host, {upHardware}, "acSearchDevices", true},
        {"device search without the right", host, {upPersonnel}, "acSearchDevices", false},
        {"report commands without a report", none, {upReports}, "acRemakeReport", false},
        {"report commands on a report", report, {}, "acRemakeReport", true},
        {"print on a report shown in a frame that prints",
         [&](TActionContext& c) {
             // The report arrangement alone leaves acPrint disabled, as a later row checks; the
             // flag added after it is the only difference.
             report(c);
             c.Current.ShownFrameCanPrint = true;
         },
         {},
         "acPrint",
         true},
        {"print on a report no frame prints", report, {}, "acPrint", false},
        {"print setup on a report no frame prints", report, {}, "acPrintSetup", false},
        {"print setup in the badge print window",
         [](TActionContext& c) { c.Window.Kind = TActiveWindowKind::BadgePrint; },
         {},
         "acPrintSetup",
         true},
        {"columns of a coming-leaving report",
         [&](TActionContext& c) {
             // A report is current in this row, so the expected false shows that the presence of a
             // report is not enough for acReportColumns.
             report(c);
             c.Current.IsPersonnelComingLeavingReport = true;
         },
         {},
         "acReportColumns",
         false},
        {"columns of a time sheet in another layout",
         [&](TActionContext& c) {
             report(c);
             c.Current.IsPTSReportWithOtherLayout = true;
         },
         {},
         "acReportColumns",
         false},
        {"doors and rooms incidence", fullModel, {upHardware}, "acDoorsAndRoomsIncidence", true},
        {"doors and rooms incidence without rooms",
         [&](TActionContext& c) {
             // The doors stay non-empty; clearing the rooms alone has to disable the command. The
             // clearing must follow fullModel, which would otherwise set the flag again.
             fullModel(c);
             c.Model.RoomsNotEmpty = false;
         },
         {upHardware},
         "acDoorsAndRoomsIncidence",
         false},
        {"quick requests when there are none", none, {upReports}, "acSelectQuickRequest", false},
        {"quick requests", fullModel, {upReports}, "acSelectQuickRequest", true},
        {"event deletion for the administrator", none, {upDBA}, "acDeleteEvents", true},
        {"event deletion for others", none, {upHardware, upPersonnel}, "acDeleteEvents", false},
        {"quick change needs personnel and access",
         none,
         {upPersonnel},
         "acQuickChangePersonnelParameters",
         false},
        {"quick change", none, {upPersonnel, upAccess}, "acQuickChangePersonnelParameters", true},
        {"notification to a cardholder", holder, {upPersonnel}, "acSendNotification", true},
        {"notification without a cardholder", none, {upPersonnel}, "acSendNotification", false},
        {"location change in a location window",
         locationWindow,
         {upGuard},
         "acChangePersonnelLocation",
         true},
        {"location change without any right", locationWindow, {}, "acChangePersonnelLocation", false},
        {"event columns in an event window", eventWindow, {upControl}, "acEventWindowColumns", true},
        {"event columns without a child window", none, {upControl}, "acEventWindowColumns", false},
        {"photo verification in a location window",
         locationWindow,
         {upControl},
         "acEventWindowPhotoverification",
         false},
        {"video view for a guard", none, {upGuard}, "acVideoView", true},
        {"video view for personnel", none, {upPersonnel}, "acVideoView", false},
        {"new person follows new group", none, {upWorktime}, "acNewPerson", true},
        {"new person without group rights", none, {upReports}, "acNewPerson", false},
        {"new door without hardware", none, {upPersonnel}, "acNewDoor", false},
        {"new card for visitors", none, {upVisitors}, "acNewCard", true},
        {"new report", fullModel, {upReports}, "acNewAccessEventsReport", true},
        {"new report where not permitted", none, {upReports}, "acNewAccessEventsReport", false},
        {"fuse report never", fullModel, {upReports, upDBA}, "acNewControllerFuseReport", false},
        {"card deactivation: visitors alone decide", none, {upPersonnel}, "acCardDeactivation", false},
        {"card deactivation for visitors", none, {upVisitors}, "acCardDeactivation", true},
        {"stop using a card with a holder",
         [](TActionContext& c) { c.Current.Present = c.Current.IsCardWithHolder = true; },
         {upAccess},
         "acStopUsingCard",
         true},
        {"edit a permitted cardholder", holder, {upPersonnel}, "acEditObject", true},
        {"edit a device without hardware", device, {upPersonnel}, "acEditObject", false},
        {"edit a device with hardware", device, {upHardware}, "acEditObject", true},
        {"edit an object the operator may not see",
         [&](TActionContext& c) {
             // The order matters: holder sets Permitted to true, so clearing it first would be
             // undone. The row uses upDBA to show that even this right does not make up for an
             // object that is not permitted.
             holder(c);
             c.Current.Permitted = false;
         },
         {upDBA},
         "acEditObject",
         false},
        {"delete needs any right",
         [&](TActionContext& c) {
             // The object is current and deletable, so the empty rights list is the only reason
             // left for the command to be disabled.
             holder(c);
             c.Current.Deletable = true;
         },
         {},
         "acDeleteObject",
         false},
        {"delete with nothing current", none, {upPersonnel}, "acDeleteObject", false},
        {"delete an object the operator may not delete", holder, {upPersonnel}, "acDeleteObject", false},
        {"delete an object the operator may delete",
         [&](TActionContext& c) {
             // With the same right and the same holder but without this flag, the row above
             // expects the command to be disabled.
             holder(c);
             c.Current.Deletable = true;
         },
         {upPersonnel},
         "acDeleteObject",
         true},
        {"browse back at the first entry", none, {}, "acBrowsePrevious", false},
        {"browse back",
         [](TActionContext& c) { c.Model.HistoryAtFirst = false; },
         {},
         "acBrowsePrevious",
         true},
        {"plan wall while editing a plan", planEditing, {}, "acPlanWall", true},
        {"badge field while editing a plan", planEditing, {}, "acBadgeField", false},
        {"polyline without a selected device", planEditing, {}, "acDrawingPolyline", false},
        {"polyline from a selected device",
         [&](TActionContext& c) {
             // Plan editing alone leaves acDrawingPolyline disabled in the row above; the first
             // selected object being a device is what enables it.
             planEditing(c);
             c.Window.FirstSelectedIsDevice = true;
         },
         {},
         "acDrawingPolyline",
         true},
        {"database connections for others", none, {upAccess}, "acViewDatabaseConnections", false},
    };
    for (const auto& rule : cases) {
        // Rights come first and Arrange second, so a row can override anything that WithRights
        // filled in.
        TActionContext context = WithRights(rule.Rights);
        rule.Arrange(context);
        // A non-fatal expectation lets the remaining rows run after a failure, so one run reports
        // every broken rule.
        EXPECT_EQ(Updated(context).at(rule.Action).Enabled, rule.Enabled) << rule.What;
    }
}

// Every device-model command needs a port for its type code from the current object and the hardware
// right, including the ten models that once went without the right.
TEST(ActionRulesTest, DeviceModelCommandsNeedAPortAndTheHardwareRight) {
    // The run without hardware uses upPersonnel and not an empty list, so AnyRight is true in both
    // runs and the hardware right itself makes the difference.
    for (const bool hardware : {false, true})
        for (const auto& action : DeviceModelActions()) {
            TActionContext context = hardware ? WithRights({upHardware}) : WithRights({upPersonnel});
            context.Current.Present = context.Current.IsModelObject = true;
            // No port has been listed yet, so the command must be disabled in both runs, even when
            // the hardware right is held.
            EXPECT_FALSE(Updated(context).at(action.Name).Enabled) << action.Name << " without a port";
            // Lists exactly one type code, that of the command under test, so that the inner loop
            // can expect the other models to stay disabled.
            context.Current.DeviceTypesWithPort = {action.TypeCode};
            const TActionStates states = Updated(context);
            // The port is now present in both runs, so the result must equal the right: false with
            // upPersonnel, true with upHardware.
            EXPECT_EQ(states.at(action.Name).Enabled, hardware) << action.Name;
            // Only the model whose type code has the port.
            for (const auto& other : DeviceModelActions())
                if (other.TypeCode != action.TypeCode) {
                    // The condition compares type codes and not names, since commands sharing a
                    // code would be enabled by the same port.
                    EXPECT_FALSE(states.at(other.Name).Enabled) << other.Name;
                }
        }
}

// A narrowing right takes a command away for good: a later pass with the right does not bring it back
// (only a new operator's fresh states do), while "set" rules follow each pass.
TEST(ActionRulesTest, NarrowedCommandsStayDisabledUntilTheStatesStartAgain) {
    // The same states object goes through both passes below. Updated() would not do here, because
    // it starts from new states each time and would hide the narrowing.
    TActionStates states = InitialActionStates(false, false);
    UpdateActionStates(WithRights({upPersonnel}), states);
    EXPECT_FALSE(states.at("acNewDoor").Enabled);
    EXPECT_FALSE(states.at("acCheckAccess").Enabled);
    // This pass holds the rights the first one lacked, yet the two commands now differ:
    // acCheckAccess is set anew, while acNewDoor keeps the false left by the first pass.
    UpdateActionStates(WithRights({upHardware, upAccess}), states);
    EXPECT_FALSE(states.at("acNewDoor").Enabled);
    EXPECT_TRUE(states.at("acCheckAccess").Enabled);
    // Replacing the whole map of states is what clears the earlier narrowing; the same upHardware
    // right then leaves acNewDoor enabled.
    states = InitialActionStates(false, false);
    UpdateActionStates(WithRights({upHardware}), states);
    EXPECT_TRUE(states.at("acNewDoor").Enabled);
}

// Starts with what the two arguments of InitialActionStates decide before any pass, then follows
// one states object through two window kinds, and finally checks a command whose visibility
// depends on the rights.
TEST(ActionRulesTest, VisibilityAndTicksForTheProgramsRun) {
    TActionStates states = InitialActionStates(false, false);
    EXPECT_FALSE(states.at("acNewDeviceBelvo").Visible);
    // Only the first argument differs from the line above, so it alone turns this command visible;
    // the second argument does the same for the Enabled state of acNewNotificationTemplate below.
    EXPECT_TRUE(InitialActionStates(true, false).at("acNewDeviceBelvo").Visible);
    EXPECT_TRUE(states.at("acSearchDevices").Visible);
    EXPECT_FALSE(states.at("acNewDeviceYalden").Visible);
    EXPECT_TRUE(states.at("acNewDeviceHestle").Visible);
    EXPECT_FALSE(states.at("acNewNotificationTemplate").Enabled);
    EXPECT_TRUE(InitialActionStates(false, true).at("acNewNotificationTemplate").Enabled);
    // Compares counts, so a command name added without a starting state, or the reverse, is
    // noticed here.
    EXPECT_EQ(states.size(), MainActionNames().size());

    TActionContext context = WithRights({upControl});
    context.Window.Kind = TActiveWindowKind::PersonnelLocation;
    context.Window.Locked = true;
    UpdateActionStates(context, states);
    EXPECT_TRUE(states.at("acLockPersonnelLocationWindow").Checked);
    EXPECT_FALSE(states.at("acNewPersonalRequisition").Visible);
    // Locked stays true on purpose. The lock command must lose its tick because the active window
    // is no longer a location window, not because the lock was released.
    context.Window.Kind = TActiveWindowKind::Event;
    context.Window.PhotoVerification = true;
    UpdateActionStates(context, states);
    EXPECT_FALSE(states.at("acLockPersonnelLocationWindow").Checked);
    EXPECT_TRUE(states.at("acEventWindowPhotoverification").Checked);

    // The personnel import is offered to those who may change personnel, and only to them.
    EXPECT_FALSE(states.at("acImportPersonnelData").Visible);
    // The second set holds two other rights, which shows that having some right is not enough; the
    // third covers an operator with none.
    for (const auto& [rights, offered] : std::vector<std::pair<std::vector<TUserPermission>, bool>>{
             {{upPersonnel}, true}, {{upAccess, upVisitors}, false}, {{}, false}}) {
        const TActionStates after = Updated(WithRights(rights));
        EXPECT_EQ(after.at("acImportPersonnelData").Visible, offered) << rights.size();
        // The number of rights serves as the label: 1, 2 and 0 are distinct, so it tells which set
        // failed.
        EXPECT_EQ(after.at("acImportPersonnelData").Enabled, offered) << rights.size();
    }
}

// Commands whose window is still to come stay disabled whatever the rules say, and those with nothing to
// do are not shown at all; the others keep what the rules gave them.
TEST(ActionRulesTest, UnavailableCommandsAreWithdrawnAfterTheRules) {
    // The rights, the current report and the model flag are chosen so that the rules enable
    // commands first; on commands that were already disabled, the withdrawal would prove nothing.
    TActionContext context = WithRights({upDBA, upPersonnel, upReports});
    context.Current.Present = context.Current.IsReport = true;
    context.Model.ReportTargetPermitted = true;
    TActionStates states = InitialActionStates(false, true);
    UpdateActionStates(context, states);
    // These are fatal checks of the starting point: if the rules had not enabled the commands, the
    // later expectations would say nothing about the withdrawal.
    ASSERT_TRUE(states.at("acRemakeReport").Enabled);
    ASSERT_TRUE(states.at("acSettings").Enabled);
    // Has to run after the rules pass, because a pass writes some Enabled values anew and could
    // give back what was withdrawn.
    WithdrawUnavailableCommands(states);
    for (const auto& name : UnavailableCommandNames()) {
        EXPECT_FALSE(states.at(name).Enabled) << name;
    }
    for (const auto& name : CommandsWithoutTask()) {
        EXPECT_FALSE(states.at(name).Visible) << name;
    }
    // Guards against withdrawing too much: disabling and hiding every command would satisfy both
    // loops above, but not these four checks.
    EXPECT_TRUE(states.at("acSettings").Enabled);
    EXPECT_TRUE(states.at("acNewPerson").Enabled);
    EXPECT_TRUE(states.at("acNewReportGroup").Enabled);
    EXPECT_TRUE(states.at("acNewQuickRequest").Enabled);
}
