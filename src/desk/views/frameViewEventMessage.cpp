/*
 * Shows event messages, message groups, video recorders, cameras and quick requests, either as
 * rows for one object or as columns in a list. Each row method and list method first lets its base
 * class do its part, then casts the object and stops if it is of another class. Message rows and
 * list columns share the same text helpers, so both word a value alike. The quick request frame
 * also listens to a second object, the request's filtered fields, from RegisterNotifier until
 * UnregisterNotifier.
 */
#include "desk/views/frameViewEventMessage.h"

#include "core/events/EventMessage.h"
#include "core/events/EventMessageGroup.h"
#include "core/model/ModelStrings.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/video/Dvr.h"
#include "core/video/Videocamera.h"
#include "desk/common/GraphicsConversion.h"
#include "desk/common/StoredShortcut.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/views/ViewFrameTexts.h"

#include <QtGui/QBrush>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeWidget>

namespace kord {

namespace {

// By the bit of each content flag.
const std::array<const char*, 9> ContentFlagNames = {"Card", "Door", "Input",        "Output", "Reader",
                                                     "Fuse", "User", "Video camera", "Level"};

// The flag becomes index 0 or 1 into BooleanStrings, which must therefore hold the text for false
// first.
QString MessageBoolean(bool value) {
    return EnumerationText(BooleanStrings, value ? 1 : 0);
}

} // namespace

// Bit n of the options selects entry n of ContentFlagNames, so the table must keep the order of
// the bits. Options of 5 have bits 0 and 2 set and give "Card, Input"; 256 is bit 8 and gives
// "Level". Bits from 9 upwards have no name here and are passed over.
QString EventMessageContentText(const TEventMessage& message) {
    QStringList names;
    for (size_t flag = 0; flag < ContentFlagNames.size(); ++flag)
        if (message.GetOptions() & (1u << flag)) names << ContentFlagNames[flag];
    return names.join(", ");
}

// --- messages

TframeViewEventMessage::TframeViewEventMessage(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewEventMessage");
    lvObjectItems->header()->resizeSection(0, 120);
    lvObjectItems->header()->resizeSection(1, 150);
}

// The colouring below takes row 0 for the name, so it relies on the inherited rows being added
// first. If the list is still empty, topLevelItem returns null and the colouring is skipped.
void TframeViewEventMessage::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* message = dynamic_cast<TEventMessage*>(GetObject());
    if (!message) return;
    // The name in the colour the event is shown in.
    if (QTreeWidgetItem* name = lvObjectItems->topLevelItem(0))
        for (int column = 0; column < 2; ++column)
            name->setForeground(column, QBrush(ColorToQColor(message->GetColor())));
    AddRow("Original name", QString::fromStdString(message->GetOriginalName()));
    AddRow("Content", EventMessageContentText(*message));
    AddRow("Sound", QString::fromStdString(message->GetSound()));
    AddRow("Photo verification", MessageBoolean(message->GetPhotoverification()));
    // The confirmation settings are listed only for messages with photo verification; for others
    // the two rows are missing, not blank.
    if (message->GetPhotoverification()) {
        AddRow("Confirm time, sec", QString::number(message->GetConfirmTimeSec()));
        AddRow("Confirmation ignored", MessageBoolean(message->GetIgnoreConfirmation()));
    }
    AddRow("Antipassback reaction",
           EnumerationText(AntipassbackReactionStrings, message->GetAntipassbackReaction()));
    AddObjectRow("Group", message->GetParent());
}

TframeViewEventMessageSet::TframeViewEventMessageSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewEventMessageSet");
    // Titles and widths are matched by position, eight of each. FillListItem supplies the seven
    // texts after the caption, so a new column has to be added in all three places.
    SetColumns({"Event", "Original name", "Content", "Sound", "Photoverification", "Confirm time, sec",
                "Antipassback reaction", "Group"},
               {300, 200, -1, -1, 100, 100, 100, 100});
}

void TframeViewEventMessageSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* message = dynamic_cast<const TEventMessage*>(object);
    if (!message) return;
    // Only the name is coloured; the other columns keep the list's colour.
    item.CaptionColor = ColorToQColor(message->GetColor());
    // The texts must follow the order of the titles set in the constructor. Without photo
    // verification the confirm time is an empty string rather than left out; otherwise the
    // antipassback reaction and the group would each move one column to the left.
    item.SubItems << QString::fromStdString(message->GetOriginalName()) << EventMessageContentText(*message)
                  << QString::fromStdString(message->GetSound())
                  << MessageBoolean(message->GetPhotoverification())
                  << (message->GetPhotoverification() ? QString::number(message->GetConfirmTimeSec())
                                                      : QString())
                  << EnumerationText(AntipassbackReactionStrings, message->GetAntipassbackReaction())
                  << GetObjectCaption(message->GetParent());
}

TframeViewEventMessageGroup::TframeViewEventMessageGroup(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewEventMessageGroup");
    frameViewEventMessageSet1 = new TframeViewEventMessageSet;
    Splitter1 = AddBottomPart(frameViewEventMessageSet1);
}

// An object that is not a message group passes null on, so the lower list does not keep the
// messages of the group shown before.
void TframeViewEventMessageGroup::SetObject(TOBPersistent* object) {
    TframeViewObjectListed::SetObject(object);
    auto* group = dynamic_cast<TEventMessageGroup*>(GetObject());
    frameViewEventMessageSet1->SetObject(group ? group->GetChildren() : nullptr);
}

// --- video

TframeViewDvr::TframeViewDvr(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewDvr");
}

void TframeViewDvr::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* dvr = dynamic_cast<TDvr*>(GetObject());
    if (!dvr) return;
    AddRow("IP-address", QString::fromStdString(dvr->GetIPAddress()));
    AddRow("Port", QString::number(dvr->GetIPPort()));
    AddRow("Serial", QString::fromStdString(dvr->GetSerial()));
}

TframeViewVideocamera::TframeViewVideocamera(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewVideocamera");
}

void TframeViewVideocamera::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* camera = dynamic_cast<TVideocamera*>(GetObject());
    if (!camera) return;
    AddObjectRow("DVR", camera->GetDvr());
    AddRow("Channel", QString::number(camera->GetChannelIndex()));
    AddRow("PTZ", camera->GetPtzEnabled() ? "Enabled" : "Disabled");
}

// --- quick requests

TframeViewQuickRequest::TframeViewQuickRequest(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewQuickRequest");
}

// The filter description comes from the filtered fields, a separate object, which is why this
// frame registers for that object's changes too.
void TframeViewQuickRequest::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* request = dynamic_cast<TQuickRequest*>(GetObject());
    if (!request) return;
    AddObjectRow("Report", request->GetReport());
    AddRow("Shortcut", StoredShortcutText(request->GetShortcut()));
    AddRow("Filter fields", QString::fromStdString(request->GetFilteredFieldsDescription()));
}

// The pointer is stored so that UnregisterNotifier can name the very object registered here,
// whatever GetObject returns by then. A request without filtered fields leaves it null and
// registers nothing more.
void TframeViewQuickRequest::RegisterNotifier() {
    TframeViewObjectListed::RegisterNotifier();
    auto* request = dynamic_cast<TQuickRequest*>(GetObject());
    FFilteredFields = request ? request->GetFilteredFields() : nullptr;
    if (FFilteredFields) RegisterHandle(this, NotificationMask(nmChanged), FFilteredFields);
}

// Resetting the pointer makes a second call harmless for this part, and HandleNotification no
// longer takes a message for one from the filtered fields.
void TframeViewQuickRequest::UnregisterNotifier() {
    TframeViewObjectListed::UnregisterNotifier();
    if (FFilteredFields) UnregisterHandle(this, FFilteredFields);
    FFilteredFields = nullptr;
}

// A change of the filtered fields rebuilds the rows; other kinds of message from them end here and
// do not reach the base class. The test for null matters: with no filtered fields, a message
// without an object would otherwise match the null pointer and be swallowed.
void TframeViewQuickRequest::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                                TObject* sender) {
    if (object && object == FFilteredFields) {
        if (kind == nmChanged) Refresh();
        return;
    }
    TframeViewObjectListed::HandleNotification(kind, object, sender);
}

TframeViewQuickRequestSet::TframeViewQuickRequestSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewQuickRequestSet");
    SetColumns({"Quick Request", "Report", "Shortcut", "Filter fields"}, {200, 150, 80, 150});
}

// Three texts for the columns after the caption, in the order of the titles: report, shortcut,
// filter fields.
void TframeViewQuickRequestSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* request = dynamic_cast<const TQuickRequest*>(object);
    if (!request) return;
    item.SubItems << GetObjectCaption(request->GetReport()) << StoredShortcutText(request->GetShortcut())
                  << QString::fromStdString(request->GetFilteredFieldsDescription());
}

} // namespace kord
