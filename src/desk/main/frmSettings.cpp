/*
 * Fills a tabbed form from the system settings and the objects beside them, and stores the edits
 * on OK. Execute builds the form and shows it only after ReadSettings has succeeded; WriteSettings
 * changes the model in one transaction and then writes the workstation's registry. Between reading
 * and writing the controls themselves hold the values, while a few flags remember what controls
 * cannot tell: a typed password, agreed sound copies, a filled enrollment box. Deleting event logs
 * and setting the default antipassback reaction act at once, apart from OK.
 */
#include "desk/main/frmSettings.h"

#include "core/audit/ModificationType.h"
#include "core/database/OBClient.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/database/storage/OBDatabasePart.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventLogSettings.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Host.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/PersonnelStrings.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/AlertConfiguration.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/PeriodMoment.h"
#include "desk/editors/frameEditObject.h"
#include "desk/editors/frameGsmModemSettings.h"
#include "desk/editors/frameIntisSettings.h"
#include "desk/editors/frameIttexSettings.h"
#include "desk/monitoring/frmAlertManager.h"
#include "desk/monitoring/frmDeleteEvents.h"
#include "desk/monitoring/frmEventList.h"
#include "rtl/Exception.h"
#include "rtl/MiscServs.h"
#include "rtl/Trace.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <set>

namespace kord {

const char* const SSettingsCaption = "Settings";
const char* const SCannotRetrieveSettings = "Cannot retrieve settings: ";
const char* const SCannotSaveNewSettings = "Cannot save new settings: ";
const char* const SRegularSmtpWithUserRefused =
    "The SMTP user and password are never sent over a regular connection: choose the connection type "
    "\"With encryption\", or leave the user empty.";
const char* const SCopyingSoundSettings = "Copying sound settings";
const char* const SConfirmDefaultAntipassback = "Confirm set default antipassback reaction";
const char* const SEventLogDeletionConfirmText =
    "Selected log files will be DELETED IMMEDIATELY and CANNOT BE RECOVERED!\nDo you confirm deletion?";

namespace {

const char* const SSettingsTrace = "[Settings] ";
const char* const SSoundSettingsWillChange = "Sound settings will be changed.";
const char* const SCopySoundsToRegistryQuestion =
    "Do you want to copy sound settings from database to local registry?";
const char* const SCopySoundsToDatabaseQuestion =
    "Do you want to copy sound settings from local registry to database?";
const char* const SInitializeAntipassbackReactionError = "Initialize antipassback reaction error";
const char* const SNoSystemSettings = "The system settings are not loaded";
const char* const SNotADecimalInteger = "\"%s\" is not a valid integer value";

// 25 is the standard SMTP port and 465 the one for SMTP over TLS. SplitSmtpServer falls back to
// the first, and SmtpConnectionTypeChosen exchanges one for the other.
constexpr int DefaultSmtpPort = 25;
constexpr int EncryptedSmtpPort = 465;
// The part's name, kept with its row: the part is found again by it when rows are deleted.
constexpr int PartNameRole = Qt::UserRole + 1;
// Has the same number as PartNameRole without a clash, since the two roles are used on items of
// different lists.
constexpr int ModificationTypeRole = Qt::UserRole + 1;

// The stored date-time's date and time of day for the pickers, and back.
const QDate ZeroDate(1899, 12, 30);

// A moment counts days from 30 December 1899, with the time of day as its fraction. 45000.75 is
// floored to day 45000, which gives 15 March 2023; the remaining 0.75 is left to TimeOfMoment.
QDate DateOfMoment(double moment) {
    return ZeroDate.addDays(static_cast<qint64>(std::floor(moment)));
}

// The reverse of DateOfMoment for whole days: 15 March 2023 gives 45000. The time of day has to be
// added by the caller.
double MomentOfDate(const QDate& date) {
    return static_cast<double>(ZeroDate.daysTo(date));
}

// Divides the milliseconds since midnight by the 86400000 of a day: 06:00 is 21600000 ms and gives
// 0.25, and 00:00:30 gives about 0.000347. The result stays below 1, so adding it to MomentOfDate
// never moves the date.
double MomentOfTime(const QTime& time) {
    return static_cast<double>(time.msecsSinceStartOfDay()) / 86400000.0;
}

QTime TimeOfMoment(double moment) {
    return TimeOfDayOf(moment);
}

// Blanks around the number are accepted. An empty field, "12a" or a number beyond 32 bits raises
// an exception that quotes the text as typed, cut to what the buffer holds. Raised inside
// WriteValues, it makes the save fail, and the operator sees which text was refused.
int32_t DecimalInteger(const QLineEdit* edit) {
    bool ok = false;
    const int32_t value = edit->text().trimmed().toInt(&ok, 10);
    if (!ok) {
        char text[256];
        std::snprintf(text, sizeof(text), SNotADecimalInteger, edit->text().toStdString().c_str());
        throw Exception(text);
    }
    return value;
}

// "host:port" split at the first colon; the port only when it is a positive whole number.
void SplitSmtpServer(const std::string& stored, std::string& host, int& port) {
    // "mail:2525" gives the host "mail" and port 2525. "mail", "mail:0", "mail:70000" and "mail:x"
    // all give the host "mail" with port 25. Without a colon, find answers npos and substr then
    // takes the whole text as the host.
    const size_t colon = stored.find(':');
    host = stored.substr(0, colon);
    port = DefaultSmtpPort;
    if (colon == std::string::npos) return;
    bool ok = false;
    const int value = QString::fromStdString(stored.substr(colon + 1)).toInt(&ok, 10);
    if (ok && value > 0 && value <= 65535) port = value;
}

TSettings& SystemSettings() {
    // Turns missing settings into an exception with a readable text, so that ReadValues and
    // WriteValues stop before touching a null pointer.
    if (!Settings) throw Exception(SNoSystemSettings);
    return *Settings;
}

// As with the other helpers below, the parent owns the new control, so it goes away with its tab
// and nothing here has to delete it.
QCheckBox* NewCheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QSpinBox* NewSpinEdit(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(name);
    // QSpinBox clamps later values to this range. A stored retry count of 150 in a 1 to 99 box is
    // therefore shown as 99, and saved as 99 on OK.
    edit->setRange(minimum, maximum);
    return edit;
}

QTimeEdit* NewTimePicker(QWidget* parent, const char* name, const char* format) {
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(format);
    return picker;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

void TfrmSettings::Execute(QWidget* parent, TfrmAlertManager* alertManager) {
    TfrmSettings form(parent, alertManager);
    try {
        // Reading comes before the dialog is shown. When it fails, the message box is all the
        // operator sees, so a half-filled form can never be saved over the stored settings.
        form.ReadSettings();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return;
    }
    form.exec();
}

TfrmSettings::TfrmSettings(QWidget* parent, TfrmAlertManager* alertManager)
    : QDialog(parent), FAlertManager(alertManager),
      FReloadEventWindows([] { TfrmEventList::ReloadAllWindows(); }) {
    setObjectName("frmSettings");
    setWindowTitle(tr(SSettingsCaption));
    setMinimumSize(460, 300);

    auto* layout = new QVBoxLayout(this);
    pcSettings = new QTabWidget(this);
    pcSettings->setObjectName("pcSettings");
    pcSettings->setUsesScrollButtons(true);
    layout->addWidget(pcSettings, 1);
    // Each tab is made without a parent and handed to the tab widget, which owns it from then on.
    // All the tabs are built here, even those the operator never opens, because ReadValues and
    // WriteValues use their controls without checking for null.
    pcSettings->addTab(CreateSynchronizationTab(), tr("Device synchronization"));
    pcSettings->addTab(CreateEventLogSettingsTab(), tr("Event log settings"));
    pcSettings->addTab(CreateEventLogFileListTab(), tr("Event log file list"));
    pcSettings->addTab(CreateMiscellaneousTab(), tr("Miscellaneous"));
    pcSettings->addTab(CreateVisitorsTab(), tr("Visitors"));
    pcSettings->addTab(CreateAlertsTab(), tr("Alerts"));
    pcSettings->addTab(CreateGlobalAntipassbackTab(), tr("Global antipassback"));
    pcSettings->addTab(CreateModificationHistoryTab(), tr("Modification history"));
    pcSettings->addTab(CreatePrintingControlTab(), tr("Printing control"));
    pcSettings->addTab(CreateCardEnrollmentTab(), tr("Card enrollment"));
    pcSettings->addTab(CreateSmsTab(), tr("SMS notification"));
    pcSettings->addTab(CreateEmailTab(), tr("Email notification"));
    pcSettings->addTab(CreateVideoTab(), tr("Video"));
    // Its values are read and written all the same: hidden, the tab only keeps them from the operator.
    pcSettings->setTabVisible(pcSettings->indexOf(tsGlobalAntipassback),
                              KordRegistry().Data()->EnableGlobalAntipassback);

    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QDialogButtonBox::Ok);
    btnOk->setObjectName("btnOk");
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancel->setObjectName("btnCancel");
    layout->addWidget(buttons);
    // OK goes through btnOkClick and not straight to accept(), since the dialog must stay open
    // with its edits when saving fails. Cancel drops the edits, but it does not bring back event
    // logs already deleted or undo an antipassback reaction already set.
    QObject::connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSettings::~TfrmSettings() = default;

// ---- The tabs -------------------------------------------------------------------------------------

QWidget* TfrmSettings::CreateSynchronizationTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsDeviceSynchronization");
    auto* layout = new QFormLayout(tab);
    cbAutoSynchronization =
        NewCheckBox(tab, "cbAutoSynchronization", tr("Enable automatic device synchronization"));
    edAutoSynchronizationHostName = NewEdit(tab, "edAutoSynchronizationHostName");
    dtpAutoSynchronizationStartTime = NewTimePicker(tab, "dtpAutoSynchronizationStartTime", "HH:mm:ss");
    dtpAutoSynchronizationFinishTime = NewTimePicker(tab, "dtpAutoSynchronizationFinishTime", "HH:mm:ss");
    cbAutoSynchronizationTodayOnly = NewCheckBox(tab, "cbAutoSynchronizationTodayOnly", tr("Today only"));
    cbSynchronizationRetryEnabled =
        NewCheckBox(tab, "cbSynchronizationRetryEnabled", tr("Enable synchronization retrying"));
    seSynchronizationRetryCount = NewSpinEdit(tab, "seSynchronizationRetryCount", 1, 99);
    lbSynchronizationRetryCount = new QLabel(tr("Retry count"), tab);
    lbSynchronizationRetryCount->setBuddy(seSynchronizationRetryCount);
    cbGenerateEvent = NewCheckBox(tab, "cbGenerateEvent", tr("Generate event if failed"));
    layout->addRow(cbAutoSynchronization);
    layout->addRow(tr("Host name"), edAutoSynchronizationHostName);
    layout->addRow(tr("From time"), dtpAutoSynchronizationStartTime);
    layout->addRow(tr("To time"), dtpAutoSynchronizationFinishTime);
    layout->addRow(cbAutoSynchronizationTodayOnly);
    layout->addRow(cbSynchronizationRetryEnabled);
    layout->addRow(lbSynchronizationRetryCount, seSynchronizationRetryCount);
    layout->addRow(cbGenerateEvent);
    // Ticked by the operator, the synchronisation runs on this computer unless another is named.
    QObject::connect(cbAutoSynchronization, &QCheckBox::clicked, this, [this] {
        // The clicked signal comes from the operator's action, not from setChecked. ReadValues can
        // therefore tick the box without replacing the stored host name by the name of this
        // computer. Unticking leaves the name in the field.
        if (cbAutoSynchronization->isChecked())
            edAutoSynchronizationHostName->setText(QString::fromStdString(GetHostName()));
        UpdateSynchronizationEnabling();
    });
    QObject::connect(cbSynchronizationRetryEnabled, &QCheckBox::toggled, this,
                     [this] { UpdateSynchronizationEnabling(); });
    // Called once by hand, because the boxes start unticked and send no signal until they change;
    // without it the dependent fields would begin enabled. The other tabs do the same with their
    // own update methods.
    UpdateSynchronizationEnabling();
    return tab;
}

QWidget* TfrmSettings::CreateEventLogSettingsTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsEventLogSettings");
    auto* layout = new QFormLayout(tab);
    cbEnableFileSizeChecking =
        NewCheckBox(tab, "cbEnableFileSizeChecking", tr("Enable automatic file size checking"));
    edMaximalFileSizeMB = NewEdit(tab, "edMaximalFileSizeMB");
    cbEnableOutdatedFileDeletion =
        NewCheckBox(tab, "cbEnableOutdatedFileDeletion", tr("Enable automatic outdated file deletion"));
    edOutdatedIntervalEnd = NewEdit(tab, "edOutdatedIntervalEnd");
    cbOutdatedIntervalUnit = new QComboBox(tab);
    cbOutdatedIntervalUnit->setObjectName("cbOutdatedIntervalUnit");
    // The unit travels as item data and not as a row number: reading finds the entry with
    // findData, and writing casts currentData back. The entries may be reordered without changing
    // what is stored.
    cbOutdatedIntervalUnit->addItem(tr("Days"), static_cast<int>(ouDay));
    cbOutdatedIntervalUnit->addItem(tr("Monthes"), static_cast<int>(ouMonth));
    auto* interval = new QHBoxLayout;
    interval->addWidget(edOutdatedIntervalEnd, 1);
    interval->addWidget(cbOutdatedIntervalUnit);
    layout->addRow(cbEnableFileSizeChecking);
    layout->addRow(tr("Maximal file size (MB)"), edMaximalFileSizeMB);
    layout->addRow(cbEnableOutdatedFileDeletion);
    layout->addRow(tr("Outdated interval end before today"), interval);
    QObject::connect(cbEnableFileSizeChecking, &QCheckBox::toggled, this,
                     [this] { UpdateEventLogEnabling(); });
    QObject::connect(cbEnableOutdatedFileDeletion, &QCheckBox::toggled, this,
                     [this] { UpdateEventLogEnabling(); });
    UpdateEventLogEnabling();
    return tab;
}

QWidget* TfrmSettings::CreateEventLogFileListTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsEventLogFileList");
    auto* layout = new QVBoxLayout(tab);
    lvFileList = new QTreeWidget(tab);
    lvFileList->setObjectName("lvFileList");
    lvFileList->setRootIsDecorated(false);
    lvFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFileList->setHeaderLabels({tr("Name"), tr("Size (MB)"), tr("Contains Events")});
    lvFileList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    btDeleteEventLog = new QPushButton(tr("&Delete"), tab);
    btDeleteEventLog->setObjectName("btDeleteEventLog");
    // Starts disabled, as nothing is selected yet. UpdateDeleteEnabling decides the state from
    // then on, and DeleteSelectedEventLogs takes that state as its own precondition.
    btDeleteEventLog->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btDeleteEventLog);
    layout->addWidget(lvFileList, 1);
    layout->addLayout(buttons);
    QObject::connect(lvFileList, &QTreeWidget::itemSelectionChanged, this,
                     [this] { UpdateDeleteEnabling(); });
    QObject::connect(btDeleteEventLog, &QPushButton::clicked, this, [this] {
        // Qt does not support exceptions that leave a slot, so a failure has to be caught and
        // shown here. The other buttons whose work can raise follow the same pattern.
        try {
            DeleteSelectedEventLogs();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    return tab;
}

QWidget* TfrmSettings::CreateMiscellaneousTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsMiscellaneous");
    auto* layout = new QFormLayout(tab);
    cbEnablePersonnelFolderView =
        NewCheckBox(tab, "cbEnablePersonnelFolderView", tr("Enable personnel folder view"));
    cbEnableComplexEventLookup =
        NewCheckBox(tab, "cbEnableComplexEventLookup",
                    tr("Enable complex event look-up (Access denied + Lock opened = Access granted)"));
    cbHideReportRowNumbers = NewCheckBox(tab, "cbHideReportRowNumbers", tr("Hide report row numbers"));
    cbUseSimpleAccessEditor = NewCheckBox(tab, "cbUseSimpleAccessEditor", tr("Use simple access editor"));
    cbUseSimpleDoorsSelection =
        NewCheckBox(tab, "cbUseSimpleDoorsSelection", tr("Use simple doors selection"));
    cbShowCardsOfFilteredEmployees = NewCheckBox(tab, "cbShowCardsOfFilteredEmployees",
                                                 tr("Show cards of filtered employees on the Object Panel"));
    cbBackdatedWorktimeExceptionsInputEnabled = NewCheckBox(
        tab, "cbBackdatedWorktimeExceptionsInputEnabled", tr("Backdated worktime exceptions input enabled"));
    cbHideOvertimeDuringBreak =
        NewCheckBox(tab, "cbHideOvertimeDuringBreak", tr("Hide overtime during break"));
    cbUseLocalRegistrySoundSettingsForEvents = NewCheckBox(tab, "cbUseLocalRegistrySoundSettingsForEvents",
                                                           tr("Use local sound settings for events"));
    seJPEGCompressionQuality = NewSpinEdit(tab, "seJPEGCompressionQuality", 0, 100);
    seEventListSize = NewSpinEdit(tab, "seEventListSize", 0, 9999);
    for (QCheckBox* box : {cbEnablePersonnelFolderView, cbEnableComplexEventLookup, cbHideReportRowNumbers,
                           cbUseSimpleAccessEditor, cbUseSimpleDoorsSelection, cbShowCardsOfFilteredEmployees,
                           cbBackdatedWorktimeExceptionsInputEnabled, cbHideOvertimeDuringBreak,
                           cbUseLocalRegistrySoundSettingsForEvents})
        layout->addRow(box);
    layout->addRow(tr("JPEG compression quality (0 - default)"), seJPEGCompressionQuality);
    layout->addRow(tr("Event list size (rows)"), seEventListSize);
    // Only the operator's clicks ask: reading sets the box without a click.
    QObject::connect(cbUseLocalRegistrySoundSettingsForEvents, &QCheckBox::clicked, this,
                     [this] { SoundSettingsClicked(); });
    return tab;
}

QWidget* TfrmSettings::CreateVisitorsTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsVisitors");
    auto* layout = new QVBoxLayout(tab);
    auto* group = new QGroupBox(tr("Default visitor period"), tab);
    auto* groupLayout = new QVBoxLayout(group);
    // The three buttons share one parent, which makes Qt treat them as exclusive: ticking one
    // unticks the others. ReadValues can therefore tick just the stored choice, and WriteValues
    // needs to ask for two of them at most.
    rb24Hours = new QRadioButton(tr("For 24 hours"), group);
    rb24Hours->setObjectName("rb24Hours");
    rbEndOfDay = new QRadioButton(tr("Until end of current day"), group);
    rbEndOfDay->setObjectName("rbEndOfDay");
    rbSpecifiedDateTime = new QRadioButton(tr("Until specified date and time"), group);
    rbSpecifiedDateTime->setObjectName("rbSpecifiedDateTime");
    dtVisitorEndDate = new QDateEdit(group);
    dtVisitorEndDate->setObjectName("dtVisitorEndDate");
    dtVisitorEndDate->setCalendarPopup(true);
    tmVisitorEndTime = NewTimePicker(group, "tmVisitorEndTime", "HH:mm");
    auto* pickers = new QHBoxLayout;
    pickers->addSpacing(20);
    pickers->addWidget(dtVisitorEndDate);
    pickers->addWidget(tmVisitorEndTime);
    pickers->addStretch(1);
    groupLayout->addWidget(rb24Hours);
    groupLayout->addWidget(rbEndOfDay);
    groupLayout->addWidget(rbSpecifiedDateTime);
    groupLayout->addLayout(pickers);
    layout->addWidget(group);
    layout->addStretch(1);
    rb24Hours->setChecked(true);
    // One connection is enough, because this button also reports being unticked when another one
    // is chosen, and the two pickers depend on it alone.
    QObject::connect(rbSpecifiedDateTime, &QRadioButton::toggled, this, [this] { UpdateVisitorEnabling(); });
    UpdateVisitorEnabling();
    return tab;
}

QWidget* TfrmSettings::CreateAlertsTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsAlerts");
    auto* layout = new QFormLayout(tab);
    cbEnableAlertWindows = NewCheckBox(tab, "cbEnableAlertWindows", tr("Enable alerts"));
    tmAlertTimeout = NewTimePicker(tab, "tmAlertTimeout", "HH:mm:ss");
    // One second is the shortest timeout the picker can hold. A stored timeout of 0 is shown as
    // 00:00:01 and is written back as one second on OK.
    tmAlertTimeout->setMinimumTime(QTime(0, 0, 1));
    btAlertEventFilter = new QPushButton(tr("Event filter"), tab);
    btAlertEventFilter->setObjectName("btAlertEventFilter");
    btAlertFields = new QPushButton(tr("Fields"), tab);
    btAlertFields->setObjectName("btAlertFields");
    btAlertFont = new QPushButton(tr("Font"), tab);
    btAlertFont->setObjectName("btAlertFont");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btAlertEventFilter);
    buttons->addWidget(btAlertFields);
    buttons->addWidget(btAlertFont);
    buttons->addStretch(1);
    layout->addRow(cbEnableAlertWindows);
    layout->addRow(tr("Alert timeout"), tmAlertTimeout);
    layout->addRow(buttons);
    // The alert window's columns are chosen in the table parameters dialog, which this program does not
    // have yet: the button waits for it.
    btAlertFields->setEnabled(false);
    // These two buttons depend on the alert manager given to the constructor. The box and the
    // timeout above them depend on AlertConfiguration instead, which ReadValues checks, so one
    // pair can be usable while the other is not.
    btAlertEventFilter->setEnabled(FAlertManager != nullptr);
    btAlertFont->setEnabled(FAlertManager != nullptr);
    QObject::connect(btAlertEventFilter, &QPushButton::clicked, this, [this] {
        try {
            if (FAlertManager) FAlertManager->EditAlertEventFilter();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    QObject::connect(btAlertFont, &QPushButton::clicked, this, [this] {
        try {
            if (FAlertManager) FAlertManager->EditAlertFont();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    return tab;
}

QWidget* TfrmSettings::CreateGlobalAntipassbackTab() {
    tsGlobalAntipassback = new QWidget;
    tsGlobalAntipassback->setObjectName("tsGlobalAntipassback");
    auto* layout = new QVBoxLayout(tsGlobalAntipassback);
    cbEnableGlobalAntipassback =
        NewCheckBox(tsGlobalAntipassback, "cbEnableGlobalAntipassback", tr("Enable global antipassback"));
    cbPerimeterOnly = NewCheckBox(tsGlobalAntipassback, "cbPerimeterOnly", tr("Perimeter only"));
    btInitializeAntipassbackReaction =
        new QPushButton(tr("Set default antipassback reaction for all events"), tsGlobalAntipassback);
    btInitializeAntipassbackReaction->setObjectName("btInitializeAntipassbackReaction");
    layout->addWidget(cbEnableGlobalAntipassback);
    layout->addWidget(cbPerimeterOnly);
    layout->addWidget(btInitializeAntipassbackReaction, 0, Qt::AlignLeft);
    layout->addStretch(1);
    QObject::connect(cbEnableGlobalAntipassback, &QCheckBox::toggled, this,
                     [this] { UpdateAntipassbackEnabling(); });
    QObject::connect(btInitializeAntipassbackReaction, &QPushButton::clicked, this, [this] {
        try {
            InitializeAntipassbackReactionClick();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    UpdateAntipassbackEnabling();
    return tsGlobalAntipassback;
}

QWidget* TfrmSettings::CreateModificationHistoryTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsModificationHistory");
    auto* layout = new QVBoxLayout(tab);
    lbModificationTypes = new QListWidget(tab);
    lbModificationTypes->setObjectName("lbModificationTypes");
    layout->addWidget(lbModificationTypes);
    return tab;
}

QWidget* TfrmSettings::CreatePrintingControlTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsPrintingControl");
    auto* layout = new QVBoxLayout(tab);
    cbEnablePrintingControl = NewCheckBox(tab, "cbEnablePrintingControl", tr("Enable printing control"));
    layout->addWidget(cbEnablePrintingControl);
    layout->addStretch(1);
    return tab;
}

QWidget* TfrmSettings::CreateCardEnrollmentTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsCardEnrollment");
    auto* layout = new QFormLayout(tab);
    auto* design = new QComboBox(tab);
    design->setObjectName("cbEnrollingDevice");
    design->setProperty("sorted", true);
    layout->addRow(tr("Enrollment device"), design);
    cbCardNameFormatW26 =
        NewCheckBox(tab, "cbCardNameFormatW26", tr("Card name format 000,00000 - 255,65535"));
    layout->addRow(cbCardNameFormatW26);
    cbEnrollingDevice = new TEnrollingDeviceBox(tab);
    cbEnrollingDevice->SetImages(MainSmallImages());
    QComboBox* replaced = design;
    cbEnrollingDevice->ReplaceComboBox(replaced);
    cbEnrollingDevice->setObjectName("cbEnrollingDevice");
    // The box lists its entries when it is first shown; the read choice is selected then.
    cbEnrollingDevice->installEventFilter(this);
    return tab;
}

QWidget* TfrmSettings::CreateSmsTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsSmsNotification");
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    cbSmsSendingMethod = new QComboBox(tab);
    cbSmsSendingMethod->setObjectName("cbSmsSendingMethod");
    for (int32_t method = 0; method < SmsSendingMethodCount; ++method)
        cbSmsSendingMethod->addItem(tr(SmsSendingMethodStrings[static_cast<size_t>(method)]), method);
    form->addRow(tr("SMS sending method"), cbSmsSendingMethod);
    layout->addLayout(form);
    pnlSmsMethodPanes = new QStackedWidget(tab);
    pnlSmsMethodPanes->setObjectName("pnlSmsMethodPanes");
    // The panes must be added in the order of the sending methods, because UpdateSmsPane uses the
    // index of the chosen method as the index of the pane. The empty pane comes first, for sending
    // disabled. A new method needs its pane at the matching place.
    auto* none = new QWidget(pnlSmsMethodPanes);
    none->setObjectName("pnlSmsSendingDisabled");
    pnlSmsMethodPanes->addWidget(none);
    frameGsmModemSettings1 = new TframeGsmModemSettings(pnlSmsMethodPanes);
    frameGsmModemSettings1->setObjectName("frameGsmModemSettings1");
    pnlSmsMethodPanes->addWidget(frameGsmModemSettings1);
    // The two web services' panes, each shown while its method is chosen.
    frameIttexSettings1 = new TframeIttexSettings(pnlSmsMethodPanes);
    frameIttexSettings1->setObjectName("frameIttexSettings1");
    pnlSmsMethodPanes->addWidget(frameIttexSettings1);
    frameIntisSettings1 = new TframeIntisSettings(pnlSmsMethodPanes);
    frameIntisSettings1->setObjectName("frameIntisSettings1");
    pnlSmsMethodPanes->addWidget(frameIntisSettings1);
    layout->addWidget(pnlSmsMethodPanes, 1);
    QObject::connect(cbSmsSendingMethod, &QComboBox::currentIndexChanged, this, [this] { UpdateSmsPane(); });
    UpdateSmsPane();
    return tab;
}

QWidget* TfrmSettings::CreateEmailTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsEmailNotification");
    auto* layout = new QFormLayout(tab);
    cbEmailEnabled = NewCheckBox(tab, "cbEmailEnabled", tr("Email notification enabled"));
    edSmtpServer = NewEdit(tab, "edSmtpServer");
    seSmtpPort = NewSpinEdit(tab, "seSmtpPort", 1, 65535);
    seSmtpPort->setValue(DefaultSmtpPort);
    edSmtpUser = NewEdit(tab, "edSmtpUser");
    edSmtpPassword = NewEdit(tab, "edSmtpPassword");
    edSmtpPassword->setEchoMode(QLineEdit::Password);
    edEmailSender = NewEdit(tab, "edEmailSender");
    edEmailSubject = NewEdit(tab, "edEmailSubject");
    cbSmtpConnectionType = new QComboBox(tab);
    cbSmtpConnectionType->setObjectName("cbSmtpConnectionType");
    // The order of the strings counts: the index of the chosen entry is compared with sctSimple
    // and sctEncrypted when the port is adjusted and when a save is checked.
    for (size_t type = 0; type < SmtpConnectionTypeStrings.size(); ++type)
        cbSmtpConnectionType->addItem(tr(SmtpConnectionTypeStrings[type]), static_cast<int>(type));
    auto* server = new QHBoxLayout;
    server->addWidget(edSmtpServer, 1);
    server->addWidget(new QLabel(tr("Port"), tab));
    server->addWidget(seSmtpPort);
    layout->addRow(cbEmailEnabled);
    layout->addRow(tr("SMTP server"), server);
    layout->addRow(tr("User"), edSmtpUser);
    layout->addRow(tr("Password"), edSmtpPassword);
    layout->addRow(tr("Sender"), edEmailSender);
    layout->addRow(tr("Subject"), edEmailSubject);
    layout->addRow(tr("Connection type"), cbSmtpConnectionType);
    QObject::connect(cbEmailEnabled, &QCheckBox::toggled, this, [this] { UpdateEmailEnabling(); });
    // Typed by the operator only: reading shows the mask without marking it.
    QObject::connect(edSmtpPassword, &QLineEdit::textEdited, this, [this] { FSmtpPasswordEdited = true; });
    // The activated signal is sent for a choice made by the operator and not for setCurrentIndex.
    // A stored encrypted connection on port 25 is therefore shown as it is stored, without its
    // port being exchanged during reading.
    QObject::connect(cbSmtpConnectionType, &QComboBox::activated, this,
                     [this] { SmtpConnectionTypeChosen(); });
    UpdateEmailEnabling();
    return tab;
}

QWidget* TfrmSettings::CreateVideoTab() {
    auto* tab = new QWidget;
    tab->setObjectName("tsVideo");
    auto* layout = new QFormLayout(tab);
    sePlaybackStartTimeOffset = NewSpinEdit(tab, "sePlaybackStartTimeOffset", 0, 65535);
    cbDvrTimeSynchronizationEnabled = NewCheckBox(tab, "cbDvrTimeSynchronizationEnabled",
                                                  tr("DVR time synchronization (Dahua and Hikvision)"));
    layout->addRow(tr("Playback start time offset (seconds)"), sePlaybackStartTimeOffset);
    layout->addRow(cbDvrTimeSynchronizationEnabled);
    return tab;
}

// ---- Enabling ---------------------------------------------------------------------------------------

void TfrmSettings::UpdateSynchronizationEnabling() {
    // The automatic start and the retry are independent groups, each following its own box.
    // Disabled fields keep their contents, and WriteValues stores them all the same, so unticking
    // a box does not lose the values behind it.
    const bool automatic = cbAutoSynchronization->isChecked();
    for (QWidget* control : {static_cast<QWidget*>(edAutoSynchronizationHostName),
                             static_cast<QWidget*>(dtpAutoSynchronizationStartTime),
                             static_cast<QWidget*>(dtpAutoSynchronizationFinishTime),
                             static_cast<QWidget*>(cbAutoSynchronizationTodayOnly)})
        control->setEnabled(automatic);
    const bool retry = cbSynchronizationRetryEnabled->isChecked();
    lbSynchronizationRetryCount->setEnabled(retry);
    seSynchronizationRetryCount->setEnabled(retry);
    cbGenerateEvent->setEnabled(retry);
}

void TfrmSettings::UpdateEventLogEnabling() {
    // Unlike the synchronization fields, these are not written while their box is unticked, so the
    // text in a disabled field need not be a number.
    edMaximalFileSizeMB->setEnabled(cbEnableFileSizeChecking->isChecked());
    edOutdatedIntervalEnd->setEnabled(cbEnableOutdatedFileDeletion->isChecked());
    cbOutdatedIntervalUnit->setEnabled(cbEnableOutdatedFileDeletion->isChecked());
}

void TfrmSettings::UpdateVisitorEnabling() {
    dtVisitorEndDate->setEnabled(rbSpecifiedDateTime->isChecked());
    tmVisitorEndTime->setEnabled(rbSpecifiedDateTime->isChecked());
}

void TfrmSettings::UpdateAntipassbackEnabling() {
    cbPerimeterOnly->setEnabled(cbEnableGlobalAntipassback->isChecked());
    btInitializeAntipassbackReaction->setEnabled(cbEnableGlobalAntipassback->isChecked());
}

void TfrmSettings::UpdateEmailEnabling() {
    const bool enabled = cbEmailEnabled->isChecked();
    // Takes all the child widgets of the tab instead of a list, so a control added to this tab
    // later follows the box without a change here. Labels are covered too. The box itself has to
    // be left out, or unticking it would disable the means of ticking it again.
    for (QWidget* control : cbEmailEnabled->parentWidget()->findChildren<QWidget*>())
        if (control != cbEmailEnabled) control->setEnabled(enabled);
}

void TfrmSettings::UpdateSmsPane() {
    // A combo box without a choice has the index -1, which no pane has; the empty pane at 0 stands
    // in for it.
    const int method = cbSmsSendingMethod->currentIndex();
    pnlSmsMethodPanes->setCurrentIndex(method < 0 ? 0 : method);
}

void TfrmSettings::UpdateDeleteEnabling() {
    // The first row must not be deleted, so one forbidden row blocks the whole selection: with
    // rows 0 and 2 selected the button is off, with rows 1 and 2 it is on. This relies on the rows
    // staying in the order in which FillEventLogList added them.
    const QList<QTreeWidgetItem*> selected = lvFileList->selectedItems();
    bool newestSelected = false;
    for (QTreeWidgetItem* item : selected)
        newestSelected |= lvFileList->indexOfTopLevelItem(item) == 0;
    btDeleteEventLog->setEnabled(!selected.isEmpty() && !newestSelected);
}

// ---- The operator's choices -------------------------------------------------------------------------

bool TfrmSettings::Ask(const std::string& caption, const std::string& text) const {
    // A function set in FAsk answers in place of the message box. With the message box, anything
    // but Yes counts as a refusal.
    if (FAsk) return FAsk(caption, text);
    return QMessageBox::question(const_cast<TfrmSettings*>(this), QString::fromStdString(caption),
                                 QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmSettings::SoundSettingsClicked() {
    // The question comes once per dialog, whatever the answer, and a Yes is noted only for the
    // direction ticked at that moment. The copying itself waits for OK, where the box is checked
    // again: after agreeing to copy to the registry and then unticking the box, neither direction
    // is copied.
    if (FSoundQuestionAsked) return;
    FSoundQuestionAsked = true;
    const bool local = cbUseLocalRegistrySoundSettingsForEvents->isChecked();
    const bool yes = Ask(SCopyingSoundSettings,
                         std::string(SSoundSettingsWillChange) + "\n" +
                             (local ? SCopySoundsToRegistryQuestion : SCopySoundsToDatabaseQuestion));
    if (!yes) return;
    if (local)
        FCopySoundsToRegistry = true;
    else
        FCopySoundsToDatabase = true;
}

void TfrmSettings::SmtpConnectionTypeChosen() {
    // Only a port that is the usual one of the other type is exchanged: choosing encryption turns
    // 25 into 465, and going back turns 465 into 25. A port the operator has set, such as 587,
    // stays in both directions.
    const int type = cbSmtpConnectionType->currentIndex();
    if (type == sctSimple && seSmtpPort->value() == EncryptedSmtpPort) seSmtpPort->setValue(DefaultSmtpPort);
    if (type == sctEncrypted && seSmtpPort->value() == DefaultSmtpPort)
        seSmtpPort->setValue(EncryptedSmtpPort);
}

void TfrmSettings::InitializeAntipassbackReactionClick() {
    // Runs in its own transaction as soon as the operator agrees, so it does not wait for OK and
    // the other edits in the form are not saved with it.
    if (!Ask(SConfirmDefaultAntipassback, SAreYouSure)) return;
    DoInTransaction([] { InitializeAntipassbackReaction(); }, SInitializeAntipassbackReactionError, true);
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
    // Filled before the box's own handling of its first show, so that the read choice is selected.
    if (watched == cbEnrollingDevice && event->type() == QEvent::Show && !FEnrollingDeviceSelected && FRead) {
        // The box is shown again whenever the operator returns to its tab. The check of
        // FEnrollingDeviceSelected keeps a later show from putting the stored choice back over a
        // new one, and FRead keeps a show before reading from selecting values that are not there
        // yet.
        cbEnrollingDevice->Refill();
        SelectEnrollingDevice();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSettings::SelectEnrollingDevice() {
    // While a refill is still pending there are no entries to choose from. Leaving here keeps
    // FEnrollingDeviceSelected false, so a save does not take the empty box for a choice and the
    // next show tries again.
    if (cbEnrollingDevice->GetRefillPending()) return;
    TModelReadLock model;
    // ReadValues kept the device's id and not a pointer, since the device may be deleted between
    // reading and the first show. It is looked up here under the read lock; an id of 0, a lost
    // connection or an object that is gone leads to no device.
    TOBPersistent* device = FReadEnrollmentDevice.Value != 0 && DatabaseClient().GetConnected()
                                ? DatabaseClient().GetStorage().FindObject(FReadEnrollmentDevice)
                                : nullptr;
    // The old selection is cleared first, so that a leftover index cannot pass for a match. When
    // neither the device nor the port selects an entry, the first one is taken. The flag set at
    // the end is what allows WriteEnrollment and WriteRegistry to store the box's choice.
    cbEnrollingDevice->setCurrentIndex(-1);
    cbEnrollingDevice->SetDevice(dynamic_cast<TModelObject*>(device));
    cbEnrollingDevice->SetPort(FReadLocalReaderPort);
    if (cbEnrollingDevice->currentIndex() < 0 && cbEnrollingDevice->count() > 0)
        cbEnrollingDevice->setCurrentIndex(0);
    FEnrollingDeviceSelected = true;
}

// ---- Reading ----------------------------------------------------------------------------------------

void TfrmSettings::ReadSettings() {
    TWaitCursor wait;
    try {
        DoInTransaction([this] { ReadValues(); }, std::string(SSettingsTrace) + SCannotRetrieveSettings,
                        true);
    } catch (const std::exception& e) {
        throw Exception(std::string(SCannotRetrieveSettings) + e.what());
    }
    // From here on eventFilter may fill the enrollment box. A box already on the screen gets no
    // further show event, so it is filled directly; for a hidden one the work waits until its tab
    // is opened.
    FRead = true;
    if (cbEnrollingDevice->isVisible()) {
        cbEnrollingDevice->Refill();
        SelectEnrollingDevice();
    }
}

void TfrmSettings::ReadValues() {
    TSettings& settings = SystemSettings();
    // Synchronization.
    cbAutoSynchronization->setChecked(settings.GetAutoSynchronizationEnabled());
    // A box that already has the stored state sends no toggled signal, so the dependent fields are
    // brought up to date by hand. The later update calls in this method have the same purpose.
    UpdateSynchronizationEnabling();
    edAutoSynchronizationHostName->setText(QString::fromStdString(settings.GetAutoSynchronizationHostName()));
    dtpAutoSynchronizationStartTime->setTime(TimeOfMoment(settings.GetAutoSynchronizationTime()));
    dtpAutoSynchronizationFinishTime->setTime(TimeOfMoment(settings.GetAutoSynchronizationFinishTime()));
    cbAutoSynchronizationTodayOnly->setChecked(settings.GetAutoSynchronizationTodayOnly());
    cbSynchronizationRetryEnabled->setChecked(settings.GetSynchronizationRetryEnabled());
    seSynchronizationRetryCount->setValue(settings.GetSynchronizationRetryCount());
    cbGenerateEvent->setChecked(settings.GetGenerateEventIfSynchronizationRetryFailed());
    UpdateSynchronizationEnabling();

    // Event-log settings.
    if (TEventLogSettings* log =
            ADOEventLogStorage().Initialized() ? ADOEventLogStorage().GetSettings() : nullptr) {
        // Without an initialized event log storage the controls keep their unticked, empty start
        // state. WriteValues makes the same test before it writes this group, so these blanks are
        // not stored.
        cbEnableFileSizeChecking->setChecked(log->GetMaximalFileSizeEnabled());
        cbEnableOutdatedFileDeletion->setChecked(log->GetOutdatedFileDeletionEnabled());
        UpdateEventLogEnabling();
        edMaximalFileSizeMB->setText(QString::number(log->GetMaximalFileSizeMB()));
        edOutdatedIntervalEnd->setText(QString::number(log->GetOutdatedIntervalEnd()));
        cbOutdatedIntervalUnit->setCurrentIndex(
            cbOutdatedIntervalUnit->findData(static_cast<int>(log->GetOutdatedIntervalUnit())));
    }

    FillEventLogList();

    // Miscellaneous: the sound box is set without a click, so nothing is asked.
    cbEnablePersonnelFolderView->setChecked(settings.GetPersonnelFolderViewEnabled());
    cbEnableComplexEventLookup->setChecked(settings.GetComplexEventLookupEnabled());
    cbHideReportRowNumbers->setChecked(settings.GetHideReportRowNumbers());
    cbUseSimpleAccessEditor->setChecked(settings.GetUseSimpleAccessEditor());
    cbUseSimpleDoorsSelection->setChecked(settings.GetUseSimpleDoorsSelection());
    cbShowCardsOfFilteredEmployees->setChecked(settings.GetShowCardsOfFilteredEmployees());
    cbBackdatedWorktimeExceptionsInputEnabled->setChecked(
        settings.GetBackdatedWorktimeExceptionsInputEnabled());
    cbHideOvertimeDuringBreak->setChecked(settings.GetHideOvertimeDuringBreak());
    cbUseLocalRegistrySoundSettingsForEvents->setChecked(TEventMessage::GetRegistrySoundEnabled());
    seJPEGCompressionQuality->setValue(settings.GetJPEGCompressionQuality());
    seEventListSize->setValue(settings.GetEventListSize());
    // Taken from the spin box and not from the setting, so that clamping does not look like an
    // edit: a stored 20000 is shown as 9999, and 9999 is what WriteSettings later compares with.
    FReadEventListSize = seEventListSize->value();

    // Visitor period.
    switch (settings.GetDefaultVisitorPeriod()) {
    case dvpEndOfDay:
        rbEndOfDay->setChecked(true);
        break;
    case dvpSpecifiedDateTime:
        rbSpecifiedDateTime->setChecked(true);
        break;
    // Also catches a stored value that is none of the known periods, so that one button is ticked
    // in every case.
    default:
        rb24Hours->setChecked(true);
        break;
    }
    // One stored moment feeds both pickers: 45000.5 shows 15 March 2023 and 12:00. They are filled
    // for the other periods too, so the last stored moment is there when the operator turns to the
    // third choice.
    dtVisitorEndDate->setDate(DateOfMoment(settings.GetDefaultVisitorEndDateTime()));
    tmVisitorEndTime->setTime(TimeOfMoment(settings.GetDefaultVisitorEndDateTime()));
    UpdateVisitorEnabling();

    // Alerts.
    for (QWidget* control :
         {static_cast<QWidget*>(cbEnableAlertWindows), static_cast<QWidget*>(tmAlertTimeout)})
        control->setEnabled(AlertConfiguration != nullptr);
    // Without an alert configuration both controls are disabled and stay at their start values,
    // and WriteValues leaves the group out under the same condition.
    if (AlertConfiguration) {
        cbEnableAlertWindows->setChecked(AlertConfiguration->GetEnabled());
        tmAlertTimeout->setTime(TimeOfMoment(AlertConfiguration->GetTimeout()));
    }

    // Global antipassback.
    cbEnableGlobalAntipassback->setChecked(settings.GetGlobalAntipassbackEnabled());
    cbPerimeterOnly->setChecked(settings.GetGlobalAntipassbackPerimeterOnly());
    UpdateAntipassbackEnabling();

    // Modification history: only the types an operator may switch.
    lbModificationTypes->clear();
    for (int32_t i = 0; ModificationTypes && i < ModificationTypes->GetCount(); ++i) {
        TModificationType* type = ModificationTypes->GetModificationType(i);
        if (!type || type->GetAlwaysEnabled()) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(type->GetName()), lbModificationTypes);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(type->GetEnabled() ? Qt::Checked : Qt::Unchecked);
        // The item carries the type's id instead of a pointer. WriteValues looks the types up
        // again by it, so a type that has disappeared in the meantime is simply not found.
        item->setData(ModificationTypeRole,
                      QVariant::fromValue(static_cast<qlonglong>(type->GetObjectId().Value)));
    }

    cbEnablePrintingControl->setChecked(settings.GetPrintingControlEnabled());

    // Card enrollment: selected in the box once it lists its entries.
    FReadEnrollmentDevice =
        Host && Host->GetEnrollmentDevice() ? Host->GetEnrollmentDevice()->GetObjectId() : TObjectId();
    FReadLocalReaderPort = KordRegistry().Data()->LocalReaderPort;
    // The read device and port are only noted above. Clearing the flag makes the next fill of the
    // box select them, also when the values are read a second time.
    FEnrollingDeviceSelected = false;
    cbCardNameFormatW26->setChecked(settings.GetUseCardNameFormatW26());

    // Notification.
    if (TNotificationSettings* notification = settings.GetNotificationSettings()) {
        const int32_t method = notification->GetSmsSendingMethod();
        // A stored number that has no entry in the box, negative or too large, is shown as no
        // sending. UpdateSmsPane follows by hand, because an unchanged index sends no signal.
        cbSmsSendingMethod->setCurrentIndex(method >= 0 && method < cbSmsSendingMethod->count() ? method
                                                                                                : ssmNone);
        UpdateSmsPane();
        frameGsmModemSettings1->SetPort(notification->GetGsmModemPort());
        frameGsmModemSettings1->SetBaudrateIndex(notification->GetGsmModemBaudrate());
        frameIttexSettings1->LoadFrom(*notification);
        frameIntisSettings1->LoadFrom(*notification);
        cbEmailEnabled->setChecked(notification->GetEmailEnabled());
        UpdateEmailEnabling();
        std::string host;
        int port = DefaultSmtpPort;
        SplitSmtpServer(notification->GetSmtpServer(), host, port);
        edSmtpServer->setText(QString::fromStdString(host));
        seSmtpPort->setValue(port);
        edSmtpUser->setText(QString::fromStdString(notification->GetSmtpUser()));
        // Only a fixed mask is shown for a stored password, so the real one does not enter the
        // form. Clearing the edited flag right after makes sure that the mask is never written
        // back as if it were a password.
        edSmtpPassword->setText(notification->HasSmtpPassword() ? SecretShown : "");
        FSmtpPasswordEdited = false;
        edEmailSender->setText(QString::fromStdString(notification->GetEmailSender()));
        edEmailSubject->setText(QString::fromStdString(notification->GetEmailSubject()));
        // Every stored type other than the simple one is shown as encrypted, and WriteValues uses
        // the same two-way split on the way back.
        cbSmtpConnectionType->setCurrentIndex(notification->GetSmtpConnectionType() == sctSimple ? 0 : 1);
    }

    // Video.
    sePlaybackStartTimeOffset->setValue(settings.GetPlaybackStartTimeOffset());
    cbDvrTimeSynchronizationEnabled->setChecked(settings.GetDvrTimeSynchronizationEnabled());
}

void TfrmSettings::FillEventLogList() {
    lvFileList->clear();
    TADOEventLogStorage& logs = ADOEventLogStorage();
    if (logs.Initialized()) {
        // Reloaded before the rows are made, so that a second call does not work from parameters
        // read earlier. The rows keep the storage's order, on which UpdateDeleteEnabling depends;
        // without an initialized storage the list just stays empty.
        logs.ReloadEventLogParameters();
        const std::string format = ModelString(sDateFormat);
        for (size_t i = 0; i < logs.GetEventLogCount(); ++i) {
            TADOEventLog& log = logs.GetEventLog(i);
            double start = 0, finish = 0;
            log.GetEventsInterval(start, finish);
            // When both ends are 0 the column shows a dash alone. Formatting them would show 30
            // December 1899 twice, as that is the date of moment 0.
            const std::string interval = start == 0 && finish == 0
                                             ? std::string(" - ")
                                             : FormatDate(format, start) + " - " + FormatDate(format, finish);
            auto* item = new QTreeWidgetItem(lvFileList, {QString::fromStdString(log.GetPart().GetName()),
                                                          QString::number(log.GetFileSizeMB()),
                                                          QString::fromStdString(interval)});
            item->setData(0, PartNameRole, QString::fromStdString(log.GetPart().GetName()));
        }
    }
    UpdateDeleteEnabling();
}

// ---- Writing ----------------------------------------------------------------------------------------

void TfrmSettings::WriteSettings() {
    // Credentials never go out in clear: a user needs the encrypted connection.
    if (cbSmtpConnectionType->currentIndex() == sctSimple && !edSmtpUser->text().trimmed().isEmpty())
        throw Exception(std::string(SCannotSaveNewSettings) + SRegularSmtpWithUserRefused);
    TWaitCursor wait;
    try {
        // The check of the SMTP user comes before this point, so such a refusal starts no
        // transaction at all. An exception from WriteValues, for example for a field that holds no
        // number, skips WriteRegistry and goes to the handler below, which puts the common prefix
        // before the cause.
        DoInTransaction([this] { WriteValues(); }, std::string(SSettingsTrace) + SCannotSaveNewSettings,
                        true);
        // This workstation's registry file takes no part in the transaction: written after it, so that a
        // refused save leaves it as it was too.
        WriteRegistry();
    } catch (const std::exception& e) {
        throw Exception(std::string(SCannotSaveNewSettings) + e.what());
    }
    // Reached only when both parts were written. After a failure the flags stay set, so pressing
    // OK again still writes the typed password and still makes the agreed sound copies.
    FSmtpPasswordEdited = false;
    FCopySoundsToRegistry = false;
    FCopySoundsToDatabase = false;
    // The event windows are reloaded only for a changed list size, and after the save, so that
    // they find the new value. The size just written becomes the next reference, which keeps a
    // second save without a change from reloading them again.
    if (seEventListSize->value() != FReadEventListSize) {
        FReadEventListSize = seEventListSize->value();
        if (FReloadEventWindows) FReloadEventWindows();
    }
}

void TfrmSettings::WriteValues() {
    // The counterpart of ReadValues: a setting added to one of them needs its line in the other,
    // under the same condition where its object may be absent. This also covers controls on tabs
    // that were never opened, which simply write back what was read.
    TSettings& settings = SystemSettings();
    // Synchronization.
    settings.SetAutoSynchronizationEnabled(cbAutoSynchronization->isChecked());
    settings.SetAutoSynchronizationHostName(edAutoSynchronizationHostName->text().toStdString());
    settings.SetAutoSynchronizationTime(MomentOfTime(dtpAutoSynchronizationStartTime->time()));
    settings.SetAutoSynchronizationFinishTime(MomentOfTime(dtpAutoSynchronizationFinishTime->time()));
    settings.SetAutoSynchronizationTodayOnly(cbAutoSynchronizationTodayOnly->isChecked());
    // Comes from no control: each successful save sets this time to the present moment, whether or
    // not a synchronization field was changed.
    settings.SetLastAutoSynchronizationTime(CurrentDateTime());
    settings.SetSynchronizationRetryEnabled(cbSynchronizationRetryEnabled->isChecked());
    settings.SetSynchronizationRetryCount(seSynchronizationRetryCount->value());
    settings.SetGenerateEventIfSynchronizationRetryFailed(cbGenerateEvent->isChecked());

    // Event-log settings.
    if (TEventLogSettings* log =
            ADOEventLogStorage().Initialized() ? ADOEventLogStorage().GetSettings() : nullptr) {
        // The switch is stored either way, the number only while it is ticked. A ticked box over
        // an empty field makes DecimalInteger raise, and with that the whole save fails.
        log->SetMaximalFileSizeEnabled(cbEnableFileSizeChecking->isChecked());
        if (cbEnableFileSizeChecking->isChecked())
            log->SetMaximalFileSizeMB(DecimalInteger(edMaximalFileSizeMB));
        log->SetOutdatedFileDeletionEnabled(cbEnableOutdatedFileDeletion->isChecked());
        if (cbEnableOutdatedFileDeletion->isChecked()) {
            log->SetOutdatedIntervalEnd(DecimalInteger(edOutdatedIntervalEnd));
            log->SetOutdatedIntervalUnit(
                static_cast<TOutdatedIntervalUnit>(cbOutdatedIntervalUnit->currentData().toInt()));
        }
    }

    // Miscellaneous, with the sound copy agreed to.
    settings.SetPersonnelFolderViewEnabled(cbEnablePersonnelFolderView->isChecked());
    settings.SetComplexEventLookupEnabled(cbEnableComplexEventLookup->isChecked());
    settings.SetHideReportRowNumbers(cbHideReportRowNumbers->isChecked());
    settings.SetUseSimpleAccessEditor(cbUseSimpleAccessEditor->isChecked());
    settings.SetUseSimpleDoorsSelection(cbUseSimpleDoorsSelection->isChecked());
    settings.SetShowCardsOfFilteredEmployees(cbShowCardsOfFilteredEmployees->isChecked());
    settings.SetBackdatedWorktimeExceptionsInputEnabled(
        cbBackdatedWorktimeExceptionsInputEnabled->isChecked());
    settings.SetHideOvertimeDuringBreak(cbHideOvertimeDuringBreak->isChecked());
    // The registry's sounds into the database here; the registry itself is written once this has
    // committed (WriteRegistry).
    if (Messages && !cbUseLocalRegistrySoundSettingsForEvents->isChecked() && FCopySoundsToDatabase)
        Messages->LoadSoundSettingsFromLocalRegistry();
    settings.SetJPEGCompressionQuality(seJPEGCompressionQuality->value());
    settings.SetEventListSize(seEventListSize->value());

    // Visitor period.
    if (rbSpecifiedDateTime->isChecked()) {
        // Date and time are added into one moment: 15 March 2023 at 18:00 is 45000 + 0.75 =
        // 45000.75. The other two choices store only the period and leave the moment as it was, so
        // it can be offered again later.
        settings.SetDefaultVisitorPeriod(dvpSpecifiedDateTime);
        settings.SetDefaultVisitorEndDateTime(MomentOfDate(dtVisitorEndDate->date()) +
                                              MomentOfTime(tmVisitorEndTime->time()));
    } else {
        settings.SetDefaultVisitorPeriod(rbEndOfDay->isChecked() ? dvpEndOfDay : dvp24Hours);
    }

    // Alerts.
    if (AlertConfiguration) {
        AlertConfiguration->SetEnabled(cbEnableAlertWindows->isChecked());
        AlertConfiguration->SetTimeout(MomentOfTime(tmAlertTimeout->time()));
    }

    // Global antipassback, whether its tab shows or not.
    settings.SetGlobalAntipassbackEnabled(cbEnableGlobalAntipassback->isChecked());
    settings.SetGlobalAntipassbackPerimeterOnly(cbPerimeterOnly->isChecked());

    // Modification types: the listed ones as ticked; the always enabled ones are not listed.
    std::set<int64_t> ticked, listed;
    // Two sets are needed, because a type missing from the ticked ones may be either unticked or
    // not listed. With 5 and 8 listed and only 5 ticked, 5 is switched on and 8 off, while 9,
    // which the list did not show, keeps its state.
    for (int row = 0; row < lbModificationTypes->count(); ++row) {
        const QListWidgetItem* item = lbModificationTypes->item(row);
        const int64_t id = item->data(ModificationTypeRole).toLongLong();
        listed.insert(id);
        if (item->checkState() == Qt::Checked) ticked.insert(id);
    }
    for (int32_t i = 0; ModificationTypes && i < ModificationTypes->GetCount(); ++i)
        if (TModificationType* type = ModificationTypes->GetModificationType(i);
            type && listed.count(type->GetObjectId().Value))
            type->SetEnabled(ticked.count(type->GetObjectId().Value) > 0);

    settings.SetPrintingControlEnabled(cbEnablePrintingControl->isChecked());

    WriteEnrollment();
    settings.SetUseCardNameFormatW26(cbCardNameFormatW26->isChecked());

    // Notification.
    if (TNotificationSettings* notification = settings.GetNotificationSettings()) {
        // With no entry chosen the index is -1, which is no sending method; the stored one then
        // stays.
        if (cbSmsSendingMethod->currentIndex() >= 0)
            notification->SetSmsSendingMethod(
                static_cast<TSmsSendingMethod>(cbSmsSendingMethod->currentIndex()));
        notification->SetGsmModemPort(frameGsmModemSettings1->GetPort());
        // An index of -1 means that no baud rate is chosen, and the stored one is kept. The
        // modem's port and rate are written whichever sending method is selected, unlike the
        // settings of the two web services.
        if (frameGsmModemSettings1->GetBaudrateIndex() >= 0)
            notification->SetGsmModemBaudrate(frameGsmModemSettings1->GetBaudrateIndex());
        // Both services' panes write the sender (and the gateway's the login): only the chosen one.
        if (cbSmsSendingMethod->currentIndex() == ssmIttex) frameIttexSettings1->SaveTo(*notification);
        if (cbSmsSendingMethod->currentIndex() == ssmIntis) frameIntisSettings1->SaveTo(*notification);
        notification->SetEmailEnabled(cbEmailEnabled->isChecked());
        // Joined in the form that SplitSmtpServer takes apart again: "mail" with port 465 is
        // stored as "mail:465". The port is always written out, even when it is 25.
        notification->SetSmtpServer(edSmtpServer->text().toStdString() + ":" +
                                    std::to_string(seSmtpPort->value()));
        notification->SetSmtpUser(edSmtpUser->text().toStdString());
        // Without the flag the field holds the mask or nothing, and writing it would replace the
        // stored password. Emptying the field counts as typing too, so an empty text is then
        // passed on.
        if (FSmtpPasswordEdited) notification->SetSmtpPassword(edSmtpPassword->text().toStdString());
        notification->SetEmailSender(edEmailSender->text().toStdString());
        notification->SetEmailSubject(edEmailSubject->text().toStdString());
        notification->SetSmtpConnectionType(cbSmtpConnectionType->currentIndex() == 0 ? sctSimple
                                                                                      : sctEncrypted);
    }

    // Video.
    settings.SetPlaybackStartTimeOffset(sePlaybackStartTimeOffset->value());
    settings.SetDvrTimeSynchronizationEnabled(cbDvrTimeSynchronizationEnabled->isChecked());
}

// Changes the host only for an entry with port 0 and only when there is a host. If the chosen
// entry has no device, the cast gives null and the host is left without an enrollment device.
void TfrmSettings::WriteEnrollment() {
    // Not shown yet, the box holds no choice: the read one stays as it is. A desktop-reader port leaves
    // the host's device as it was (the port itself goes to the registry in WriteRegistry).
    if (FEnrollingDeviceSelected && cbEnrollingDevice->GetPort() == 0 && Host)
        Host->SetEnrollmentDevice(dynamic_cast<TDevice*>(cbEnrollingDevice->GetDevice()));
}

void TfrmSettings::WriteRegistry() {
    const bool localSounds = cbUseLocalRegistrySoundSettingsForEvents->isChecked();
    // The agreed copy is made before the switch below turns the local sounds on, so the registry
    // already has them when they come into use. The model is read here after the transaction has
    // ended, which is why this step takes its own read lock.
    if (Messages && localSounds && FCopySoundsToRegistry) {
        TModelReadLock model;
        Messages->SaveSoundSettingsToLocalRegistry();
    }
    // Written only when the choice differs from the present state, so an ordinary save does not
    // touch this entry.
    if (localSounds != TEventMessage::GetRegistrySoundEnabled())
        TEventMessage::SetRegistrySoundEnabled(localSounds);
    // A device entry has port 0, which replaces the port of a desktop reader chosen earlier. A box
    // that was never filled writes nothing. A refused write is turned into an exception so that
    // the operator hears of it; the model's transaction has ended by then, and its changes stay.
    if (FEnrollingDeviceSelected && !KordRegistry().SetLocalReaderPort(cbEnrollingDevice->GetPort()))
        throw Exception("The desktop reader's port cannot be written to " +
                        KordRegistry().GetFileName().string());
}

void TfrmSettings::btnOkClick() {
    try {
        // The dialog closes only when WriteSettings returns normally; an exception skips accept()
        // and leaves the form open.
        WriteSettings();
        accept();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

// ---- Event-log parts --------------------------------------------------------------------------------

void TfrmSettings::DeleteSelectedEventLogs() {
    // The button's state carries the rule about the first row and the empty selection, so it is
    // checked here as well, for a call that does not come from a click. After that both questions
    // need a Yes.
    if (!btDeleteEventLog->isEnabled()) return;
    if (!Ask(SConfirmDeletion, SAreYouSure)) return;
    if (!Ask(SConfirmDeletion, SEventLogDeletionConfirmText)) return;
    // The names are collected before the deletion starts. They stay valid while logs disappear,
    // whereas a position in the storage would shift with every deleted log.
    std::vector<std::string> names;
    for (QTreeWidgetItem* item : lvFileList->selectedItems())
        names.push_back(item->data(0, PartNameRole).toString().toStdString());
    TWaitCursor wait;
    // Switches the event windows off for as long as the object lives. Its destructor switches them
    // on again even when the deletion raises, and because it is declared before the transaction,
    // it outlasts it.
    struct TEventWindowsOff {
        TEventWindowsOff() { TfrmEventList::SetEventWindowsEnabled(false); }
        ~TEventWindowsOff() { TfrmEventList::SetEventWindowsEnabled(true); }
    } windowsOff;
    DoInTransaction(
        [&] {
            TADOEventLogStorage& logs = ADOEventLogStorage();
            // The search starts from the beginning for each name and stops at its match, because
            // DeleteEventLog changes the list being walked and the index must not be used after
            // it. A name that is no longer found is passed over.
            for (const std::string& name : names)
                for (size_t i = 0; i < logs.GetEventLogCount(); ++i)
                    if (TADOEventLog& log = logs.GetEventLog(i); log.GetPart().GetName() == name) {
                        logs.DeleteEventLog(&log);
                        break;
                    }
        },
        SEventDeletionError, true);
    // A failed transaction raises past this point and leaves the rows in place. The loop runs over
    // a copy of the selection, and deleting an item takes it out of the tree, so no separate
    // removal is needed.
    for (QTreeWidgetItem* item : lvFileList->selectedItems())
        delete item;
    UpdateDeleteEnabling();
}

} // namespace kord
