/*
 * Turns the scheduled management of a device element, a notification recipient and operator
 * accounts into text. The two detail frames work in FillItems: the base adds its rows, the object
 * is cast to the expected class, and nothing more is added if the cast fails. ScheduledStateText
 * reads a stored state number according to the class of the managed element, and the management
 * frame uses it for the states inside and outside the intervals. The operator list adds a single
 * cell to the base row.
 */
#include "desk/views/frameViewScheduledManagement.h"

#include "core/hardware/Device.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Reader.h"
#include "core/model/ModelStrings.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/settings/User.h"
#include "core/time/Schedule.h"
#include "desk/views/ViewFrameTexts.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

#include <utility>
#include <vector>

namespace kord {

// Works backwards: the states offered for the element's class are encoded with that class's own
// StateToHardwareState, and the stored number is looked up among the results. The encoding thus
// stays in the hardware classes, and a state added there needs a line here to be shown. A null
// element fails every cast, which leaves the table empty and so the text as well.
QString ScheduledStateText(const TModelObject* element, int32_t state) {
    std::vector<std::pair<int32_t, const char*>> states;
    if (dynamic_cast<const TInput*>(element))
        states = {{TInput::StateToHardwareState(imNormal, isMasked), "Mask"},
                  {TInput::StateToHardwareState(imNormal, 0), "Normal"}};
    else if (dynamic_cast<const TOutput*>(element))
        states = {{TOutput::StateToHardwareState(omOn, 0), "Activate"},
                  {TOutput::StateToHardwareState(omOff, 0), "Deactivate"}};
    else if (dynamic_cast<const TReader*>(element))
        states = {{TReader::StateToHardwareState(rsMasked), "Mask"},
                  {TReader::StateToHardwareState(0), "Normal"}};
    else if (dynamic_cast<const TPhysicalAccessPoint*>(element))
        states = {{TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsFire), "Free pass"},
                  {TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsBurglary), "Blocked"},
                  {TPhysicalAccessPoint::StateToHardwareState(apmClosed, 0), "Normal"}};
    // The first match wins if two states of a class should encode to the same number.
    for (const auto& [value, text] : states)
        if (value == state) return text;
    return {};
}

// --- scheduled management

TframeViewScheduledManagement::TframeViewScheduledManagement(QWidget* parent)
    : TframeViewObjectListed(parent) {
    setObjectName("frameViewScheduledManagement");
    lvObjectItems->header()->resizeSection(0, 200);
    lvObjectItems->header()->resizeSection(1, 200);
}

void TframeViewScheduledManagement::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* management = dynamic_cast<TDeviceScheduledManagement*>(GetObject());
    if (!management) return;
    TDeviceElement* element = management->GetDeviceElement();
    // The panel is reached through the element, so without an element there is no panel to name
    // either.
    AddObjectRow("Control panel", element ? element->GetDevice() : nullptr);
    AddObjectRow("Control panel element", element);
    AddObjectRow("Schedule", management->GetSchedule());
    const TSchedule* schedule = management->GetSchedule();
    // A week schedule shows the word Weekly in place of the date. With another schedule, or none,
    // the stored start date is shown.
    AddRow("Start date",
           schedule && schedule->GetIsWeek() ? QString("Weekly") : ShortDateText(management->GetStartDate()));
    // The element goes along with the number because the same number may mean different things for
    // an input and an output.
    AddRow("State within intervals", ScheduledStateText(element, management->GetHardwareStateScheduled()));
    AddRow("State outside intervals", ScheduledStateText(element, management->GetHardwareStateNormal()));
}

// --- notification recipient

TframeViewNotificationRecipient::TframeViewNotificationRecipient(QWidget* parent)
    : TframeViewObjectListed(parent) {
    setObjectName("frameViewNotificationRecipient");
}

void TframeViewNotificationRecipient::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* recipient = dynamic_cast<TNotificationRecipient*>(GetObject());
    if (!recipient) return;
    // Over all the filters: one that sends is enough.
    bool sms = false;
    bool email = false;
    const THardwareEventFilterSet* filters = recipient->GetFilters();
    // A recipient with one filter sending SMS and another sending email shows both as enabled.
    // Without filters both stay off, and an entry that is no TNotificationFilter is skipped.
    for (int32_t i = 0; filters && i < filters->GetCount(); ++i)
        if (const auto* filter = filters->GetItemsAs<TNotificationFilter>(i)) {
            sms = sms || filter->GetSmsEnabled();
            email = email || filter->GetEmailEnabled();
        }
    AddRow("Email", QString::fromStdString(recipient->GetEmail()));
    AddRow("Phone number", QString::fromStdString(recipient->GetPhoneNumber()));
    // The text is picked by number, hence the turn from bool to 1 or 0.
    AddRow("SMS enabled", EnumerationText(BooleanStrings, sms ? 1 : 0));
    AddRow("Email enabled", EnumerationText(BooleanStrings, email ? 1 : 0));
    AddObjectRow("SMS template", recipient->GetSmsTemplate());
    AddObjectRow("Email template", recipient->GetEmailTemplate());
}

// --- operators

TframeViewUserSet::TframeViewUserSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewUserSet");
    SetColumns({"User", "Permissions"}, {200, 150});
}

void TframeViewUserSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    // An object of another class gets no sub item; TListModel::data then returns an empty text for
    // the second column.
    if (const auto* user = dynamic_cast<const TUser*>(object))
        item.SubItems << QString::fromStdString(UserPermissionsToString(user->GetPermissions()));
}

} // namespace kord
