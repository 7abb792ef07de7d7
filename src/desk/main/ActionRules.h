#pragma once
// When each command of the main window is enabled, ticked or shown: one pure function of the operator's
// rights, the current object, the active child window and the model's state, so that the whole table
// is testable without widgets. The main window gathers the facts and applies the answer to its actions.
#include "core/settings/User.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kord {

struct TActionState {
    bool Enabled = true;
    bool Checked = false;
    bool Visible = true;
    bool operator==(const TActionState&) const = default;
};

// What the rules need to know of the current object (none: every flag clear).
struct TCurrentObjectFacts {
    bool Present = false;
    bool IsModelObject = false;
    bool Permitted = false;
    bool IsHost = false;
    bool IsDevice = false;
    bool IsPhysicalDoor = false;
    bool IsReport = false;
    bool IsReportGroup = false;
    // Reports whose columns the operator cannot choose.
    bool IsPersonnelComingLeavingReport = false;
    bool IsPTSReportWithOtherLayout = false;
    bool IsAccessEventsReport = false;
    bool IsPlan = false;
    bool IsBadge = false;
    // The object view shows it in a frame that can print it now.
    bool ShownFrameCanPrint = false;
    bool IsCardHolder = false;
    bool IsPersonnelCollection = false;
    bool IsNotificationRecipient = false;
    bool IsCardWithHolder = false;
    bool IsDvrWithFreeChannel = false;
    // A model object that the operator may delete (its class is deletable and a right of the operator
    // governs it).
    bool Deletable = false;
    // The device type codes under which a new device may go from this object.
    std::set<int32_t> DeviceTypesWithPort;
    bool DvrPortFound = false;
};

enum class TActiveWindowKind : uint8_t {
    None,
    Event,
    PersonnelLocation,
    Drawing,
    BadgePrint,
    Other
};

struct TActiveWindowFacts {
    TActiveWindowKind Kind = TActiveWindowKind::None;
    int32_t SelectedRows = 0;
    bool Locked = false;
    bool PhotoVerification = false;
    bool VideoVerification = false;
    // A drawing window: what it shows and how.
    bool DrawingIsPlan = false;
    bool DrawingIsBadge = false;
    bool EditMode = false;
    bool SelectMode = false;
    bool FirstSelectedIsDevice = false;
};

struct TModelFacts {
    bool DeviceClassPermitted = false;
    bool DoorsNotEmpty = false;
    bool RoomsNotEmpty = false;
    bool QuickRequestsNotEmpty = false;
    bool HistoryAtFirst = true;
    bool HistoryAtLast = true;
    // Whether the operator may put a new report where it would go (the current group, else the root).
    bool ReportTargetPermitted = false;
};

struct TRightsFacts {
    std::array<bool, UserPermissionCount> Has{};
    bool AnyRight = false;
    bool ReportsTreeVisible = false;
    bool operator[](TUserPermission permission) const { return Has[permission]; }
};

struct TActionContext {
    TRightsFacts Rights;
    TCurrentObjectFacts Current;
    TActiveWindowFacts Window;
    TModelFacts Model;
};

// Every command of the main window with its state, by object name.
using TActionStates = std::unordered_map<std::string, TActionState>;

// The device-model commands and the type code each creates.
struct TDeviceModelAction {
    const char* Name;
    int32_t TypeCode;
};
const std::vector<TDeviceModelAction>& DeviceModelActions();
// Every command's object name, in menu order (the window's standard commands included).
const std::vector<std::string>& MainActionNames();
// The drawing tools by index (their tags); the same order as the drawing viewer's tools.
const std::vector<std::string>& DrawingToolActionNames();

// The states before the first update: all enabled, with the visibility fixed for the program's run.
TActionStates InitialActionStates(bool serialDeviceEnabled, bool dba);
// One update pass. "Set" rules replace the enabled state; "narrowing" rules only ever take it away, so a
// right can withdraw a command until the operator changes (InitialActionStates starts again).
void UpdateActionStates(const TActionContext& context, TActionStates& states);

// The commands whose window, dialog or object class this program does not have yet: the main window
// gives them no handler, and WithdrawUnavailableCommands keeps them disabled whatever the rules say.
const std::vector<std::string>& UnavailableCommandNames();
// The commands with nothing to do at all (no command of their own, or one that does nothing): hidden.
const std::vector<std::string>& CommandsWithoutTask();
// Applied after every update pass.
void WithdrawUnavailableCommands(TActionStates& states);

} // namespace kord
