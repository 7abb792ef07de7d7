/*
 * Turns newly created hardware events into alert windows. A window notification reaches event,
 * which passes the hardware event to NewEvent; ProcessEvent filters it and builds the alert's text
 * from the configured columns, and AddAlert either merges it into an equal listed alert or opens a
 * window. FAlerts owns the alerts while the windows, children of this widget, only point at them,
 * so a window has to go before its alert. Model data is read under short TModelReadLock scopes
 * that end before a dialog or window opens.
 */
#include "desk/monitoring/frmAlertManager.h"

#include "core/database/OBClient.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/events/HardwareEvent.h"
#include "core/graphics/PersistentFont.h"
#include "core/model/Comment.h"
#include "core/reports/Alert.h"
#include "core/reports/AlertConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "desk/common/GraphicsConversion.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/frmEditEventFilter.h"
#include "desk/monitoring/frmAlertWindow.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtWidgets/QFontDialog>

#include <algorithm>

namespace kord {

const char* const SAlertManagerError = "Alert manager error";
const char* const SAlertColumnsReconfigurationRequired = "Alert columns reconfiguration required";
const char* const SEditAlertFontError = "Edit alert font error";
const char* const SCannotDeactivateAlertManager =
    "Cannot deactivate alert manager - some alerts is not confirmed";

namespace {

const char* const AlertLineBreak = "\r\n";

} // namespace

TfrmAlertManager::TfrmAlertManager(QWidget* parent) : QWidget(parent), FClock([] { return NowDateTime(); }) {
    setObjectName("frmAlertManager");
    // Never shown, also as a child of a shown window.
    hide();
    // The mask has one bit per notification kind; only the nmCreated bit is set, for hardware
    // events. The destructor undoes this registration and the class lock below.
    RegisterHandle(this, 1u << nmCreated, _HardwareEvent);
    THardwareEvent::LockHardwareEventClassForRead();
}

TfrmAlertManager::~TfrmAlertManager() {
    UnregisterHandle(this);
    THardwareEvent::UnlockHardwareEventClassForRead();
    // The windows point at the alerts: they go first.
    for (TfrmAlertWindow* window : GetAlertWindows())
        delete window;
    TModelReadLock model;
    FAlerts.clear();
}

std::vector<TfrmAlertWindow*> TfrmAlertManager::GetAlertWindows() const {
    const QList<TfrmAlertWindow*> windows =
        findChildren<TfrmAlertWindow*>(QString(), Qt::FindDirectChildrenOnly);
    return {windows.begin(), windows.end()};
}

void TfrmAlertManager::SetActive(bool value) {
    if (value == FActive) return;
    if (!value) {
        // One visible alert is enough to refuse: the exception leaves FActive and the list
        // untouched. Otherwise the remaining hidden alerts are dropped, so a later activation
        // starts with an empty list.
        if (std::any_of(FAlerts.begin(), FAlerts.end(),
                        [](const auto& alert) { return alert->GetVisible(); }))
            throw Exception(SCannotDeactivateAlertManager);
        TModelReadLock model;
        FAlerts.clear();
    }
    FActive = value;
}

void TfrmAlertManager::EditAlertFont() {
    TPersistentFont* stored = nullptr;
    TFont font;
    {
        TModelReadLock model;
        if (!AlertConfiguration) return;
        stored = AlertConfiguration->GetFont();
        // Works on a copy, so the lock is not held while the modal dialog is open and a cancelled
        // dialog changes nothing. Parts of the font not set below keep their stored values.
        font = stored->GetFont();
    }
    QFontDialog dialog(FontToQFont(font), MainWindowWidget());
    dialog.setObjectName("dlgFont");
    if (dialog.exec() != QDialog::Accepted) return;
    const QFont chosen = dialog.selectedFont();
    font.Name = chosen.family().toStdString();
    // Qt gives a point size of -1 for a font sized in pixels; the previous size is kept then.
    font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
    font.Style.reset();
    font.Style.set(fsBold, chosen.bold());
    font.Style.set(fsItalic, chosen.italic());
    font.Style.set(fsUnderline, chosen.underline());
    font.Style.set(fsStrikeOut, chosen.strikeOut());
    DoInTransaction([&] { stored->SetFont(font); }, SEditAlertFontError, true);
}

// Returns false when there is no alert configuration, otherwise the result of the filter editor.
bool TfrmAlertManager::EditAlertEventFilter() {
    THardwareEventFilter* filter = nullptr;
    {
        TModelReadLock model;
        if (!AlertConfiguration) return false;
        filter = AlertConfiguration->GetFilter();
    }
    return TfrmEditEventFilter::EditFilter(filter, true);
}

bool TfrmAlertManager::event(QEvent* event) {
    // Notifications are consumed here whatever their kind, even those that lead to no alert; other
    // events get the normal widget handling.
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    if (notification.GetKind() == nmCreated)
        if (auto* hardwareEvent = dynamic_cast<THardwareEvent*>(notification.GetObject()))
            NewEvent(hardwareEvent);
    return true;
}

void TfrmAlertManager::NewEvent(THardwareEvent* event) {
    if (!event) return;
    {
        TModelReadLock model;
        // Pairs with Unget at the end, around the whole processing. The catch between them keeps a
        // std::exception from skipping the Unget or reaching the Qt event loop.
        event->Get();
    }
    try {
        if (FActive) ProcessEvent(event);
    } catch (const std::exception&) {
        TraceException(SAlertManagerError);
        Trace(SAlertColumnsReconfigurationRequired);
    }
    TModelReadLock model;
    event->Unget();
}

void TfrmAlertManager::ProcessEvent(THardwareEvent* event) {
    std::unique_ptr<TAlert> alert;
    {
        TModelReadLock model;
        TAlertConfiguration* configuration = AlertConfiguration;
        if (!configuration || !configuration->GetEnabled() ||
            !configuration->GetFilter()->IsAcceptEvent__(event))
            return;
        auto* row =
            dynamic_cast<THardwareEventDescriptor*>(configuration->GetTableDescriptor()->GetRowDescriptor());
        if (!row) throw Exception(SAlertColumnsReconfigurationRequired);
        // Unbinds the shared row descriptor on every way out: a rejected row, an exception or the
        // normal end. Being declared after the lock, it is destroyed first, so the unbinding still
        // happens under the lock.
        struct TUnbind {
            THardwareEventDescriptor* Row;
            ~TUnbind() { Row->Unbind(); }
        } unbind{row};
        row->BindEvent(event);
        if (!row->GetPassFilter()) return;
        // The text has to be taken here, while the event is bound to the row.
        alert = std::make_unique<TAlert>(event, AlertText());
    }
    AddAlert(std::move(alert));
}

// Joins the visible columns' texts in column order with line breaks. The caller must hold the
// model lock and have bound the event, since GetBoundText reads the bound row.
std::string TfrmAlertManager::AlertText() const {
    const TDataDescriptorSet* columns = AlertConfiguration->GetTableDescriptor()->GetVisibleColumns();
    std::string text;
    for (int32_t i = 0; i < columns->GetCount(); ++i)
        text = StrAddTail(text, AlertLineBreak, columns->GetDataDescriptor(i)->GetBoundText());
    return text;
}

void TfrmAlertManager::AddAlert(std::unique_ptr<TAlert> alert) {
    TAlert* shown = nullptr;
    {
        TModelReadLock model;
        const double now = FClock();
        const double timeout = AlertConfiguration->GetTimeout();
        // Hidden alerts are kept until their timeout so that repeats can still match them. With a
        // timeout of 0.5, one dated 100.0 stays at 100.4 and goes at 100.5; visible ones stay
        // however old. Running from the end, an erase shifts only entries already visited.
        for (auto at = FAlerts.size(); at-- > 0;) {
            const TAlert& listed = *FAlerts[at];
            if (!listed.GetVisible() && listed.GetDateTime() + timeout <= now)
                FAlerts.erase(FAlerts.begin() + static_cast<std::ptrdiff_t>(at));
        }
        const auto equal = std::find_if(FAlerts.rbegin(), FAlerts.rend(),
                                        [&](const auto& listed) { return listed->IsEqual(*alert); });
        // A repeat only moves the listed alert's time forward to its own and opens no window, even
        // if that alert is hidden. With a timeout of 5, an alert dated 100 and repeated at 104 is
        // kept until 109.
        if (equal != FAlerts.rend()) {
            (*equal)->SetDateTime(alert->GetDateTime());
            // Destroys the duplicate while the model lock is still held; left to the parameter,
            // that would happen after the lock is released.
            alert.reset();
            return;
        }
        // The pointer stays valid after the move and when the vector grows, because the list holds
        // the alerts by unique_ptr.
        shown = alert.get();
        FAlerts.push_back(std::move(alert));
    }
    // Parented to the manager, which is how GetAlertWindows finds it and the destructor deletes
    // it.
    auto* window = new TfrmAlertWindow(this);
    window->SetAlert(shown);
    window->show();
    window->raise();
}

} // namespace kord
