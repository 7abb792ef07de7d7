/*
 * Extends the plain window layout with an event filter, table columns, verification switches and
 * two pane layouts. The panes are separate TWindowConfiguration objects made in the same storage,
 * so this class creates them in DoCreate, replaces missing ones in EnsurePanes and destroys them
 * in DoDestroy. The filter and the columns are only referenced: Initialize stores the pointers,
 * and destroying the configuration leaves both alone.
 */
#include "core/reports/EventWindowConfiguration.h"

#include "core/descriptors/TableDescriptor.h"
#include "core/reports/HardwareEventFilter.h"

namespace kord {

int32_t _EventWindowConfiguration = -1;
int32_t _EventWindowConfiguration_HardwareEventFilter = -1;
int32_t _EventWindowConfiguration_PhotoVerificationEnabled = -1;
int32_t _EventWindowConfiguration_PhotoVerificationWindowConfiguration = -1;
int32_t _EventWindowConfiguration_TableDescriptor = -1;
int32_t _EventWindowConfiguration_VideoVerificationEnabled = -1;
int32_t _EventWindowConfiguration_VideoVerificationWindowConfiguration = -1;
int32_t _EventWindowConfiguration_PhotoVerificationSplitterPosition = -1;

static TAutoInitMetadata<TEventWindowConfiguration> EventWindowConfigurationMetadata;

void TEventWindowConfiguration::InitMetadata() {
    // The parent's metadata is set up first, because the registration below names
    // TWindowConfiguration both as the base class and as the type of the two pane fields.
    TWindowConfiguration::InitMetadata();
    using C = TEventWindowConfiguration;
    RegisterModelClass<C, TWindowConfiguration>(_EventWindowConfiguration, "TEventWindowConfiguration")
        .Object<THardwareEventFilter>(_EventWindowConfiguration_HardwareEventFilter, &C::FHardwareEventFilter,
                                      "FHardwareEventFilter")
        .Boolean(_EventWindowConfiguration_PhotoVerificationEnabled, &C::FPhotoVerificationEnabled,
                 "FPhotoVerificationEnabled")
        .Object<TWindowConfiguration>(_EventWindowConfiguration_PhotoVerificationWindowConfiguration,
                                      &C::FPhotoVerificationWindowConfiguration,
                                      "FPhotoVerificationWindowConfiguration")
        .Object<TTableDescriptor>(_EventWindowConfiguration_TableDescriptor, &C::FTableDescriptor,
                                  "FTableDescriptor")
        .Boolean(_EventWindowConfiguration_VideoVerificationEnabled, &C::FVideoVerificationEnabled,
                 "FVideoVerificationEnabled")
        .Object<TWindowConfiguration>(_EventWindowConfiguration_VideoVerificationWindowConfiguration,
                                      &C::FVideoVerificationWindowConfiguration,
                                      "FVideoVerificationWindowConfiguration")
        .Integer(_EventWindowConfiguration_PhotoVerificationSplitterPosition,
                 &C::FPhotoVerificationSplitterPosition, "FPhotoVerificationSplitterPosition");
}

// The base call gives this window its own list set; each pane, being a window configuration too,
// carries another. The panes are of the plain class, not of this one, so creating them does not
// create further panes.
void TEventWindowConfiguration::DoCreate(TModelSet* set, const std::string& name) {
    TWindowConfiguration::DoCreate(set, name);
    FPhotoVerificationWindowConfiguration = CreateInStorage<TWindowConfiguration>(GetStorage(), name);
    FVideoVerificationWindowConfiguration = CreateInStorage<TWindowConfiguration>(GetStorage(), name);
}

// The panes sit in no window set of the desktop, so nothing in the desktop's own teardown reaches
// them and they must be destroyed here. A pane that is null or already in osDestruction is
// skipped.
void TEventWindowConfiguration::DoDestroy() {
    TWindowConfiguration::DoDestroy();
    // The filter and the columns are the window's: whoever drops the window drops them.
    for (TWindowConfiguration* pane :
         {FPhotoVerificationWindowConfiguration, FVideoVerificationWindowConfiguration})
        if (pane && pane->GetState() != osDestruction) pane->Destroy();
}

// A null filter leaves the current name in place but still sets the reference to null. The panes
// are not renamed here: they keep the name DoCreate was given. The fields are written directly, so
// for an object that is already stored this is the wrong way to change them.
void TEventWindowConfiguration::Initialize(THardwareEventFilter* filter, TTableDescriptor* tableDescriptor) {
    if (filter) TakeName(filter->GetName());
    FHardwareEventFilter = filter;
    FTableDescriptor = tableDescriptor;
}

// The switch is independent of the pane: turning it off neither removes nor resets the stored pane
// placement, which is still there when it is turned on again.
void TEventWindowConfiguration::SetPhotoVerificationEnabled(bool value) {
    if (SetField(_EventWindowConfiguration_PhotoVerificationEnabled, FPhotoVerificationEnabled, value))
        DoChange(nmChanged);
}

void TEventWindowConfiguration::SetPhotoVerificationSplitterPosition(int32_t value) {
    if (SetField(_EventWindowConfiguration_PhotoVerificationSplitterPosition,
                 FPhotoVerificationSplitterPosition, value))
        DoChange(nmChanged);
}

void TEventWindowConfiguration::SetVideoVerificationEnabled(bool value) {
    if (SetField(_EventWindowConfiguration_VideoVerificationEnabled, FVideoVerificationEnabled, value))
        DoChange(nmChanged);
}

// InitializeDesktopConfigurations calls this for the event windows of the current workstation's
// desktop. The panes are checked one by one, so a window that has its photo pane but no video pane
// gets just the latter, and one change is recorded. With both present nothing is recorded.
void TEventWindowConfiguration::EnsurePanes() {
    if (!FPhotoVerificationWindowConfiguration) {
        BeforeChange(_EventWindowConfiguration_PhotoVerificationWindowConfiguration);
        FPhotoVerificationWindowConfiguration =
            CreateInStorage<TWindowConfiguration>(GetStorage(), GetName());
    }
    if (!FVideoVerificationWindowConfiguration) {
        // Announced before the pointer is replaced, under the video pane's own id; the two ids
        // must not be swapped, or the change would be recorded for the wrong field.
        BeforeChange(_EventWindowConfiguration_VideoVerificationWindowConfiguration);
        FVideoVerificationWindowConfiguration =
            CreateInStorage<TWindowConfiguration>(GetStorage(), GetName());
    }
}

} // namespace kord
