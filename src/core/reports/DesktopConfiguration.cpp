/*
 * Registers the stored layout classes, builds their object tree and fills in parts that a stored
 * tree lacks. Desktops, windows and lists create their sub-objects in DoCreate and destroy them in
 * DoDestroy, so a new object is complete and takes its parts with it. Setters pass the field's id
 * to SetField and call DoChange only when that returns true. InitializeDesktopConfigurations
 * drives the start: it registers classes, sets the two shared globals, then runs the Ensure
 * functions over what was found. Code that reads DesktopConfigurations or DesktopConfiguration
 * before that run finds null.
 */
#include "core/reports/DesktopConfiguration.h"

#include "core/model/Root.h"
#include "core/reports/AlertConfiguration.h"
#include "core/reports/EventWindowConfiguration.h"
#include "core/reports/PersonnelLocationWindowConfiguration.h"
#include "rtl/MiscServs.h"

namespace kord {

// These ids start at -1 and are handed to registration in the InitMetadata methods below, a
// field's id together with its member pointer and name. Setters later pass the same id to SetField
// beside the member itself, so id and member must stay paired in both places; a mismatch would
// report the change under another field.
int32_t _ListColumnConfiguration = -1;
int32_t _ListColumnConfiguration_Width = -1;
int32_t _ListColumnConfigurationSet = -1;
int32_t _ListViewConfiguration = -1;
int32_t _ListViewConfiguration_Columns = -1;
int32_t _ListViewConfiguration_Tag = -1;
int32_t _ListViewConfigurationSet = -1;
int32_t _WindowConfiguration = -1;
int32_t _WindowConfiguration_Height = -1;
int32_t _WindowConfiguration_Top = -1;
int32_t _WindowConfiguration_Left = -1;
int32_t _WindowConfiguration_Width = -1;
int32_t _WindowConfiguration_Visible = -1;
int32_t _WindowConfiguration_WindowState = -1;
int32_t _WindowConfiguration_FormName = -1;
int32_t _WindowConfiguration_ListViewConfigurations = -1;
int32_t _WindowConfiguration_FontName = -1;
int32_t _WindowConfiguration_FontSize = -1;
int32_t _WindowConfigurationSet = -1;
int32_t _MainWindowConfiguration = -1;
int32_t _ObjectViewConfiguration = -1;
int32_t _StateWindowConfiguration = -1;
int32_t _DesktopConfiguration = -1;
int32_t _DesktopConfiguration_WindowConfigurations = -1;
int32_t _DesktopConfigurationSet = -1;
int32_t _DesktopConfiguration_AlertConfiguration = -1;

TDesktopConfigurationSet* DesktopConfigurations = nullptr;
TDesktopConfiguration* DesktopConfiguration = nullptr;

// The ids above have constant initializers, so the language guarantees that they hold -1 before
// any constructor here runs. Within this file the constructors then run from top to bottom, which
// puts DesktopConfigurationsInitialization last.
static TAutoInitMetadata<TListColumnConfiguration> ListColumnConfigurationMetadata;
static TAutoInitMetadata<TListColumnConfigurationSet> ListColumnConfigurationSetMetadata;
static TAutoInitMetadata<TListViewConfiguration> ListViewConfigurationMetadata;
static TAutoInitMetadata<TListViewConfigurationSet> ListViewConfigurationSetMetadata;
static TAutoInitMetadata<TWindowConfiguration> WindowConfigurationMetadata;
static TAutoInitMetadata<TWindowConfigurationSet> WindowConfigurationSetMetadata;
static TAutoInitMetadata<TMainWindowConfiguration> MainWindowConfigurationMetadata;
static TAutoInitMetadata<TObjectViewConfiguration> ObjectViewConfigurationMetadata;
static TAutoInitMetadata<TStateWindowConfiguration> StateWindowConfigurationMetadata;
static TAutoInitMetadata<TDesktopConfiguration> DesktopConfigurationMetadata;
static TAutoInitMetadata<TDesktopConfigurationSet> DesktopConfigurationSetMetadata;
// The lambda is the counterpart of InitializeDesktopConfigurations. That function skips its
// lookups while the globals are set, so both must go back to null before a later run can find the
// set and the desktop again instead of keeping the old pointers.
static TRootInitialization DesktopConfigurationsInitialization(InitializeDesktopConfigurations, [] {
    DesktopConfigurations = nullptr;
    DesktopConfiguration = nullptr;
});

namespace {

// Does nothing for a null set, which a stored object may have, or for one already in
// osDestruction, so Destroy is not entered a second time when the set's own destruction is under
// way.
void DestroyDesktopPart(TOBSet* set) {
    if (set && set->GetState() != osDestruction) set->Destroy();
}

} // namespace

void TListColumnConfiguration::InitMetadata() {
    RegisterModelClass<TListColumnConfiguration, TModelObject>(_ListColumnConfiguration,
                                                               "TListColumnConfiguration")
        .Integer(_ListColumnConfiguration_Width, &TListColumnConfiguration::FWidth, "FWidth");
}

// A width for which SetField returns false ends here without DoChange, so SaveColumns can call
// this for every column it is given.
void TListColumnConfiguration::SetWidth(int32_t value) {
    if (SetField(_ListColumnConfiguration_Width, FWidth, value)) DoChange(nmChanged);
}

void TListColumnConfigurationSet::InitMetadata() {
    RegisterClass<TListColumnConfigurationSet, TModelSet>(_ListColumnConfigurationSet,
                                                          "TListColumnConfigurationSet");
}

TListColumnConfigurationSet* TListColumnConfigurationSet::Create(TModelObject* owner) {
    // The item class is registered first because its id is passed on the next line and would
    // otherwise still be the -1 it starts with. The other set classes here follow the same order.
    TListColumnConfiguration::InitMetadata();
    return TModelSet::Create<TListColumnConfigurationSet>(owner, _ListColumnConfiguration, true);
}

void TListViewConfiguration::InitMetadata() {
    RegisterModelClass<TListViewConfiguration, TModelObject>(_ListViewConfiguration, "TListViewConfiguration")
        .Object<TListColumnConfigurationSet>(_ListViewConfiguration_Columns,
                                             &TListViewConfiguration::FColumns, "FColumns")
        .Integer(_ListViewConfiguration_Tag, &TListViewConfiguration::FTag, "FTag");
}

void TListViewConfiguration::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // The base call comes first, then the column set is made with this list as its owner.
    // SaveColumns relies on the set being there, even when no column has been stored yet.
    FColumns = TListColumnConfigurationSet::Create(this);
}

// The base class tears down first and the columns follow. A new sub-object added to this class
// needs a line here as well as in DoCreate.
void TListViewConfiguration::DoDestroy() {
    TModelObject::DoDestroy();
    DestroyDesktopPart(FColumns);
}

void TListViewConfiguration::SetTag(int32_t value) {
    if (SetField(_ListViewConfiguration_Tag, FTag, value)) DoChange(nmChanged);
}

// Brings the stored columns in line with the given ones in two passes, first updating or adding,
// then deleting. With Time 80 and Door 120 stored, a call with Door 100 and User 60 sets Door to
// 100, adds User with 60 and deletes Time. An empty list of columns deletes every stored entry.
void TListViewConfiguration::SaveColumns(int32_t tag, const TListColumns& columns) {
    SetTag(tag);
    for (const auto& [caption, width] : columns) {
        // The caption doubles as the item's name, so this lookup is what makes a repeated caption
        // land on the entry made a moment earlier. A renamed caption counts as a new column and
        // loses its old width.
        auto* column = static_cast<TListColumnConfiguration*>(FColumns->GetItemByName(caption));
        if (!column) column = TModelObject::Create<TListColumnConfiguration>(FColumns, caption);
        column->SetWidth(width);
    }
    // Counting down keeps the indexes valid: deleting item i shifts only items that were already
    // visited. Counting up would skip the item that moves into the freed place.
    for (int32_t i = FColumns->GetCount() - 1; i >= 0; --i) {
        TListColumnConfiguration* column = FColumns->GetListColumnConfiguration(i);
        bool shown = false;
        for (const auto& entry : columns)
            shown = shown || entry.first == column->GetName();
        if (!shown) FColumns->Delete(i);
    }
}

// A missing column set gives the same -1 as an unknown caption, so callers need one test for both.
// A column that exists but was never given a width returns 0, the field's default, not -1.
int32_t TListViewConfiguration::StoredWidth(const std::string& caption) const {
    auto* column =
        static_cast<TListColumnConfiguration*>(FColumns ? FColumns->GetItemByName(caption) : nullptr);
    return column ? column->GetWidth() : -1;
}

void TListViewConfigurationSet::InitMetadata() {
    RegisterClass<TListViewConfigurationSet, TModelSet>(_ListViewConfigurationSet,
                                                        "TListViewConfigurationSet");
}

TListViewConfigurationSet* TListViewConfigurationSet::Create(TModelObject* owner) {
    TListViewConfiguration::InitMetadata();
    return TModelSet::Create<TListViewConfigurationSet>(owner, _ListViewConfiguration, true);
}

// No lookup by name is made here, unlike in SaveColumns, so a caller that wants to reuse an entry
// has to search the set before calling.
TListViewConfiguration* TListViewConfigurationSet::AddListViewConfiguration(const std::string& name) {
    return TModelObject::Create<TListViewConfiguration>(this, name);
}

void TWindowConfiguration::InitMetadata() {
    RegisterModelClass<TWindowConfiguration, TModelObject>(_WindowConfiguration, "TWindowConfiguration")
        .Integer(_WindowConfiguration_Height, &TWindowConfiguration::FHeight, "FHeight")
        .Integer(_WindowConfiguration_Top, &TWindowConfiguration::FTop, "FTop")
        .Integer(_WindowConfiguration_Left, &TWindowConfiguration::FLeft, "FLeft")
        .Integer(_WindowConfiguration_Width, &TWindowConfiguration::FWidth, "FWidth")
        .Boolean(_WindowConfiguration_Visible, &TWindowConfiguration::FVisible, "FVisible")
        .Integer(_WindowConfiguration_WindowState, &TWindowConfiguration::FWindowState, "FWindowState")
        .String(_WindowConfiguration_FormName, &TWindowConfiguration::FFormName, "FFormName")
        .Object<TListViewConfigurationSet>(_WindowConfiguration_ListViewConfigurations,
                                           &TWindowConfiguration::FListViewConfigurations,
                                           "FListViewConfigurations")
        .String(_WindowConfiguration_FontName, &TWindowConfiguration::FFontName, "FFontName")
        .Integer(_WindowConfiguration_FontSize, &TWindowConfiguration::FFontSize, "FFontSize");
}

void TWindowConfiguration::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FListViewConfigurations = TListViewConfigurationSet::Create(this);
}

// Runs after the base class has finished its own step. The repair needs a storage and is skipped
// for an object in destruction, which would otherwise gain a new child set while it is being taken
// down.
void TWindowConfiguration::AfterConstruction() {
    TModelObject::AfterConstruction();
    // A configuration stored without its list set gets an empty one, so every window can keep columns.
    if (!FListViewConfigurations && GetStorage() && GetState() != osDestruction) {
        // BeforeChange is told of the field while it still holds the old null pointer; calling it
        // after the assignment would be too late to see the previous value.
        BeforeChange(_WindowConfiguration_ListViewConfigurations);
        FListViewConfigurations = TListViewConfigurationSet::Create(this);
    }
}

// Makes the same repair as AfterConstruction but can be called at any time, and it ends with
// DoChange. When the set exists it returns at once and records nothing, so
// EnsureListViewConfigurationSets can call it on every start.
void TWindowConfiguration::EnsureListViewConfigurations() {
    if (FListViewConfigurations) return;
    BeforeChange(_WindowConfiguration_ListViewConfigurations);
    FListViewConfigurations = TListViewConfigurationSet::Create(this);
    DoChange(nmChanged);
}

void TWindowConfiguration::DoDestroy() {
    TModelObject::DoDestroy();
    DestroyDesktopPart(FListViewConfigurations);
}

// The placement setters store the value as given, with no range check and no link between fields.
// Moving and resizing a window through them can therefore announce up to four separate changes,
// one for each of height, top, left and width.
void TWindowConfiguration::SetHeight(int32_t value) {
    if (SetField(_WindowConfiguration_Height, FHeight, value)) DoChange(nmChanged);
}
void TWindowConfiguration::SetTop(int32_t value) {
    if (SetField(_WindowConfiguration_Top, FTop, value)) DoChange(nmChanged);
}
void TWindowConfiguration::SetLeft(int32_t value) {
    if (SetField(_WindowConfiguration_Left, FLeft, value)) DoChange(nmChanged);
}
void TWindowConfiguration::SetWidth(int32_t value) {
    if (SetField(_WindowConfiguration_Width, FWidth, value)) DoChange(nmChanged);
}
void TWindowConfiguration::SetVisible(bool value) {
    if (SetField(_WindowConfiguration_Visible, FVisible, value)) DoChange(nmChanged);
}
// Takes a plain integer and does not check it against TStoredWindowState, so a reader of the
// stored value should be ready for numbers outside 0 to 2.
void TWindowConfiguration::SetWindowState(int32_t value) {
    if (SetField(_WindowConfiguration_WindowState, FWindowState, value)) DoChange(nmChanged);
}
void TWindowConfiguration::SetFormName(const std::string& value) {
    if (SetField(_WindowConfiguration_FormName, FFormName, value)) DoChange(nmChanged);
}
void TWindowConfiguration::SetFontName(const std::string& value) {
    if (SetField(_WindowConfiguration_FontName, FFontName, value)) DoChange(nmChanged);
}
void TWindowConfiguration::SetFontSize(int32_t value) {
    if (SetField(_WindowConfiguration_FontSize, FFontSize, value)) DoChange(nmChanged);
}

void TWindowConfigurationSet::InitMetadata() {
    RegisterClass<TWindowConfigurationSet, TModelSet>(_WindowConfigurationSet, "TWindowConfigurationSet");
}

// The set is created for TWindowConfiguration items, yet it also holds derived kinds such as event
// windows. Code that needs a particular kind therefore tests items with dynamic_cast, as
// InitializeDesktopConfigurations does.
TWindowConfigurationSet* TWindowConfigurationSet::Create(TModelObject* owner) {
    TWindowConfiguration::InitMetadata();
    return TModelSet::Create<TWindowConfigurationSet>(owner, _WindowConfiguration, false);
}

// Scans from index 0 and passes over entries that come back null. The comparison is case
// sensitive. A form name is empty until SetFormName is called, so searching for an empty string
// finds the first window that was never given one.
TWindowConfiguration* TWindowConfigurationSet::ConfigurationByFormName(const std::string& formName) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TWindowConfiguration* configuration = GetWindowConfiguration(i);
            configuration && configuration->GetFormName() == formName)
            return configuration;
    return nullptr;
}

// This kind and the two after it register an id and a class name with TWindowConfiguration as
// parent and add no fields. A field added to one of them later has to be registered in its own
// InitMetadata.
void TMainWindowConfiguration::InitMetadata() {
    RegisterModelClass<TMainWindowConfiguration, TWindowConfiguration>(_MainWindowConfiguration,
                                                                       "TMainWindowConfiguration");
}
void TObjectViewConfiguration::InitMetadata() {
    RegisterModelClass<TObjectViewConfiguration, TWindowConfiguration>(_ObjectViewConfiguration,
                                                                       "TObjectViewConfiguration");
}
void TStateWindowConfiguration::InitMetadata() {
    RegisterModelClass<TStateWindowConfiguration, TWindowConfiguration>(_StateWindowConfiguration,
                                                                        "TStateWindowConfiguration");
}

void TDesktopConfiguration::InitMetadata() {
    RegisterModelClass<TDesktopConfiguration, TModelObject>(_DesktopConfiguration, "TDesktopConfiguration")
        .Object<TWindowConfigurationSet>(_DesktopConfiguration_WindowConfigurations,
                                         &TDesktopConfiguration::FWindowConfigurations,
                                         "FWindowConfigurations")
        .Object<TAlertConfiguration>(_DesktopConfiguration_AlertConfiguration,
                                     &TDesktopConfiguration::FAlertConfiguration, "FAlertConfiguration");
}

// The window set is owned by this desktop, while the alert settings are created in the desktop's
// storage without being told of an owner. That is why DoDestroy has to name them explicitly.
void TDesktopConfiguration::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FWindowConfigurations = TWindowConfigurationSet::Create(this);
    FAlertConfiguration = TAlertConfiguration::Create(GetStorage());
}

void TDesktopConfiguration::DoDestroy() {
    TModelObject::DoDestroy();
    DestroyDesktopPart(FWindowConfigurations);
    if (FAlertConfiguration && FAlertConfiguration->GetState() != osDestruction)
        FAlertConfiguration->Destroy();
}

// Stored desktops may come back with a null alert pointer. BeforeChange precedes the assignment
// for the same reason as in the window's list set, and a desktop that already has settings keeps
// them untouched.
void TDesktopConfiguration::EnsureAlertConfiguration() {
    if (FAlertConfiguration) return;
    BeforeChange(_DesktopConfiguration_AlertConfiguration);
    FAlertConfiguration = TAlertConfiguration::Create(GetStorage());
}

void TDesktopConfigurationSet::InitMetadata() {
    RegisterClass<TDesktopConfigurationSet, TModelSet>(_DesktopConfigurationSet, "TDesktopConfigurationSet");
}

TDesktopConfigurationSet* TDesktopConfigurationSet::Create(TModelObject* owner) {
    TDesktopConfiguration::InitMetadata();
    return TModelSet::Create<TDesktopConfigurationSet>(owner, _DesktopConfiguration, false);
}

// May run repeatedly: the two lookups happen only while their global is null, and the Ensure steps
// leave existing parts alone. The window kinds are registered before the root collection is
// requested, so their classes are known by the time stored windows are reached.
void InitializeDesktopConfigurations() {
    TMainWindowConfiguration::InitMetadata();
    TObjectViewConfiguration::InitMetadata();
    TStateWindowConfiguration::InitMetadata();
    if (!DesktopConfigurations) {
        TDesktopConfiguration::InitMetadata();
        // The lambda builds a new set with no owner, for ProvideRootCollection to use when it has
        // no collection to hand back.
        DesktopConfigurations = ProvideRootCollection<TDesktopConfigurationSet>(
            _DesktopConfiguration, [] { return TDesktopConfigurationSet::Create(nullptr); });
    }
    // The workstation's name is the key. On a machine named GATE1 with no stored desktop, the
    // lookup gives null and a desktop named GATE1 is created; a later start finds it under that
    // name. Renaming the machine therefore starts a new, empty layout.
    if (!DesktopConfiguration) {
        const std::string workstation = GetGGWorkstationName();
        DesktopConfiguration =
            static_cast<TDesktopConfiguration*>(DesktopConfigurations->GetItemByName(workstation));
        if (!DesktopConfiguration)
            DesktopConfiguration =
                TModelObject::Create<TDesktopConfiguration>(DesktopConfigurations, workstation);
        // Matters for a desktop that was found; one just created already got its alert settings in
        // DoCreate.
        DesktopConfiguration->EnsureAlertConfiguration();
    }
    // From here on the steps run on every call, even when both globals were already set. Only this
    // workstation's event windows get their panes; other kinds fail the cast and are passed over.
    TWindowConfigurationSet* windows = DesktopConfiguration->GetWindowConfigurations();
    for (int32_t i = 0; i < windows->GetCount(); ++i)
        if (auto* events = dynamic_cast<TEventWindowConfiguration*>(windows->GetWindowConfiguration(i)))
            events->EnsurePanes();
    EnsurePersonnelLocationParts(*DesktopConfiguration);
    EnsureListViewConfigurationSets();
}

// Takes the desktop as a parameter and touches no global, so it can be applied to any desktop. The
// null test on the window set sits in the loop condition, so a desktop without one simply does
// nothing.
void EnsurePersonnelLocationParts(TDesktopConfiguration& desktop) {
    TWindowConfigurationSet* windows = desktop.GetWindowConfigurations();
    for (int32_t i = 0; windows && i < windows->GetCount(); ++i)
        if (auto* location = dynamic_cast<TPersonnelLocationWindowConfiguration*>(windows->GetItems(i)))
            location->EnsureCardHolders();
}

// Goes through the desktops of all workstations, not just the current one, so a start on one
// machine can also change layouts stored for others.
void EnsureListViewConfigurationSets() {
    for (int32_t d = 0; DesktopConfigurations && d < DesktopConfigurations->GetCount(); ++d) {
        TDesktopConfiguration* desktop = DesktopConfigurations->GetDesktopConfiguration(d);
        // A null desktop yields a null window set, which ends the inner loop before its first
        // pass; the outer loop then moves on to the next desktop.
        TWindowConfigurationSet* windows = desktop ? desktop->GetWindowConfigurations() : nullptr;
        for (int32_t i = 0; windows && i < windows->GetCount(); ++i)
            if (TWindowConfiguration* window = windows->GetWindowConfiguration(i))
                window->EnsureListViewConfigurations();
    }
}

} // namespace kord
