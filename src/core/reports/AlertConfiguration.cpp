/*
 * Builds, stores and tears down a workstation's alert settings and sets the global pointer to
 * them. InitializeAlerts runs the desktop initialization and takes the settings from the current
 * desktop. Create sets the plain fields of a new object and then has CreateParts build the font,
 * the filter and the table descriptor in the same storage. DoDestroy destroys those three parts
 * with the object.
 */
#include "core/reports/AlertConfiguration.h"

#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/events/EventMessage.h"
#include "core/graphics/PersistentFont.h"
#include "core/model/Root.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/HardwareEventFilter.h"

#include <algorithm>

namespace kord {

int32_t _AlertConfiguration = -1;
int32_t _AlertConfiguration_Timeout = -1;
int32_t _AlertConfiguration_Font = -1;
int32_t _AlertConfiguration_Filter = -1;
int32_t _AlertConfiguration_Enabled = -1;
int32_t _AlertConfiguration_TableDescriptor = -1;

const char* const SAlertFilterName = "Alert filter";
const char* const SAlertDescriptorName = "Alert descriptor";

TAlertConfiguration* AlertConfiguration = nullptr;

namespace {

// Red, in the stored colour order (blue, green, red from the high byte down).
constexpr TColor AlertFontColor = 0x0000FF;

} // namespace

static TAutoInitMetadata<TAlertConfiguration> AlertConfigurationMetadata;
// The second function clears the global pointer, so that it does not outlast the settings it
// points to.
static TRootInitialization AlertsInitialization(InitializeAlerts, [] { AlertConfiguration = nullptr; });

void TAlertConfiguration::InitMetadata() {
    // The font class is registered first, because the FFont field below is declared with it as its
    // object type.
    TPersistentFont::InitMetadata();
    RegisterClass<TAlertConfiguration, TOBPersistent>(_AlertConfiguration, "TAlertConfiguration")
        .DateTime(_AlertConfiguration_Timeout, &TAlertConfiguration::FTimeout, "FTimeout")
        .Object<TPersistentFont>(_AlertConfiguration_Font, &TAlertConfiguration::FFont, "FFont")
        .Object<THardwareEventFilter>(_AlertConfiguration_Filter, &TAlertConfiguration::FFilter, "FFilter")
        .Boolean(_AlertConfiguration_Enabled, &TAlertConfiguration::FEnabled, "FEnabled")
        .Object<TTableDescriptor>(_AlertConfiguration_TableDescriptor, &TAlertConfiguration::FTableDescriptor,
                                  "FTableDescriptor");
}

TAlertConfiguration* TAlertConfiguration::Create(TOBStorage* storage) {
    return New<TAlertConfiguration>(storage, [](TAlertConfiguration& configuration) {
        configuration.FTimeout = DefaultAlertTimeout;
        configuration.FEnabled = false;
        configuration.CreateParts();
    });
}

void TAlertConfiguration::CreateParts() {
    TOBStorage* storage = GetStorage();
    FFont = TPersistentFont::Create(storage);
    // The font is changed in a local value and handed back whole through SetFont; changing the
    // local alone would leave FFont as it was.
    TFont font = FFont->GetFont();
    font.Size = DefaultAlertFontSize;
    font.Color = AlertFontColor;
    FFont->SetFont(font);

    // The catalogue and the column trees come first, whatever order the units start in.
    if (!Messages) InitializeEventMessages();
    if (!DataDescriptors) InitializeDataDescriptors();
    FFilter = TModelObject::CreateInStorage<THardwareEventFilter>(storage, SAlertFilterName);
    TEventMessageSet* messages = FFilter->GetEventMessages();
    // A null unknown message, or a code the catalogue does not have, is left out, so the filter
    // may start with fewer messages than the header lists.
    if (UnknownMessage) messages->Add(UnknownMessage);
    for (int32_t code : DefaultAlertMessageCodes)
        if (TEventMessage* message = Messages->GetEventMessageByCode(code)) messages->Add(message);

    auto* row =
        TDataDescriptor::Create<THardwareEventDescriptor>(DataDescriptors, SAlertDescriptorName, nullptr);
    FTableDescriptor = TModelObject::CreateInStorage<TTableDescriptor>(storage, SAlertDescriptorName);
    FTableDescriptor->SetRowDescriptor(row);
    // Card, cardholder and visitor are shown through the first child of their item, so
    // first(heiCard) is row->GetChild(heiCard)->GetChild(0). The results are used without a null
    // check: the row's tree must already have these children when Create returns it.
    const auto first = [&](int32_t item) { return row->GetChild(item)->GetChild(0); };
    // The columns are added in the order of this list, from the time to the device.
    for (TDataDescriptor* column :
         {row->GetChild(heiDateTime), row->GetChild(heiMessage), row->GetChild(heiPlace), first(heiCard),
          row->GetChild(heiCardCode), first(heiCardHolder), first(heiVisitor), row->GetChild(heiDevice)})
        FTableDescriptor->GetVisibleColumns()->Add(column);
    // "Card" rather than "Name".
    for (int32_t item : {heiCard, heiCardHolder, heiVisitor})
        first(item)->SetCaption(row->GetChild(item)->GetCaption());
}

void TAlertConfiguration::DoDestroy() {
    TOBPersistent::DoDestroy();
    // Parts that are null or already being destroyed are skipped, so none is destroyed twice from
    // here.
    for (TOBPersistent* part : std::initializer_list<TOBPersistent*>{FTableDescriptor, FFont, FFilter})
        if (part && part->GetState() != osDestruction) part->Destroy();
}

void TAlertConfiguration::SetTimeout(double value) {
    if (value == FTimeout) return;
    // Called while FTimeout still holds the old value, so it has to stay ahead of the assignment.
    BeforeChange(_AlertConfiguration_Timeout);
    // The unit is a day: 0 becomes 1/86400, one second, and 1.0, a full day, becomes 86399/86400.
    // One minute, 60/86400, is kept as it is.
    FTimeout = std::clamp(value, MinAlertTimeout, MaxAlertTimeout);
}

void TAlertConfiguration::SetEnabled(bool value) {
    SetField(_AlertConfiguration_Enabled, FEnabled, value);
}

void InitializeAlerts() {
    // Has to run first, since the next line reads the DesktopConfiguration global. Without a
    // desktop the alert settings are null, and users of the pointer must allow for that.
    InitializeDesktopConfigurations();
    AlertConfiguration = DesktopConfiguration ? DesktopConfiguration->GetAlertConfiguration() : nullptr;
}

} // namespace kord
