#pragma once
// The installation's settings in one modal dialog, one tab per area. Every value is read in one
// transaction before the dialog opens and written in one on OK: the system settings, the event log's
// limits, this workstation's alert configuration, the notification settings, the switchable
// modification types, the host's enrolment device, and the registry file's desktop-reader port and
// sound switch. The event log's parts are listed with their size and span and can be deleted at once;
// the alert font and filter and the default antipassback reaction are also written at once.
#include "core/database/base/ObjectId.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;

namespace kord {

class TEnrollingDeviceBox;
class TfrmAlertManager;
class TframeGsmModemSettings;
class TframeIntisSettings;
class TframeIttexSettings;

extern const char* const SSettingsCaption;             // "Settings"
extern const char* const SCannotRetrieveSettings;      // "Cannot retrieve settings: "
extern const char* const SCannotSaveNewSettings;       // "Cannot save new settings: "
extern const char* const SRegularSmtpWithUserRefused;  // asks for "With encryption"
extern const char* const SCopyingSoundSettings;        // "Copying sound settings"
extern const char* const SConfirmDefaultAntipassback;  // "Confirm set default antipassback reaction"
extern const char* const SEventLogDeletionConfirmText; // "Selected log files will be DELETED ..."

class TfrmSettings : public QDialog {
public:
    // A Yes/No question: caption, text; true for Yes.
    using TAsk = std::function<bool(const std::string& caption, const std::string& text)>;

    // Reads the settings and shows the dialog modally; a failed read is shown and opens nothing.
    static void Execute(QWidget* parent = nullptr, TfrmAlertManager* alertManager = nullptr);

    // The alert buttons act through the main window's alert manager; without one they stay disabled.
    explicit TfrmSettings(QWidget* parent = nullptr, TfrmAlertManager* alertManager = nullptr);
    ~TfrmSettings() override;

    // Every value into the controls, in one transaction. Raises "Cannot retrieve settings: ..." on a
    // failure (traced, rolled back).
    void ReadSettings();
    // Every control into its store, in one transaction, then the event windows reloaded when their
    // size changed. Raises "Cannot save new settings: ..." on a failure (traced, rolled back: nothing
    // written); the controls keep the edits.
    void WriteSettings();
    // OK: writes and closes; a failure is shown and the dialog stays open with the edits.
    void btnOkClick();

    // The parts of the event log again, newest first.
    void FillEventLogList();
    // After two confirmations, deletes the selected parts in one transaction with the event windows
    // switched off meanwhile; a failure is raised (nothing deleted, the list as it was).
    void DeleteSelectedEventLogs();
    // Asks, then gives every event message its default antipassback reaction in its own transaction.
    void InitializeAntipassbackReactionClick();

    // Where the questions go (message boxes by default).
    void SetAsk(TAsk ask) { FAsk = std::move(ask); }
    // What a change of the event list size runs after the save (every event window reloaded).
    void SetReloadEventWindows(std::function<void()> reload) { FReloadEventWindows = std::move(reload); }

    QTabWidget* pcSettings = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    // Device synchronization
    QCheckBox* cbAutoSynchronization = nullptr;
    QLineEdit* edAutoSynchronizationHostName = nullptr;
    QTimeEdit* dtpAutoSynchronizationStartTime = nullptr;
    QTimeEdit* dtpAutoSynchronizationFinishTime = nullptr;
    QCheckBox* cbAutoSynchronizationTodayOnly = nullptr;
    QCheckBox* cbSynchronizationRetryEnabled = nullptr;
    QLabel* lbSynchronizationRetryCount = nullptr;
    QSpinBox* seSynchronizationRetryCount = nullptr;
    QCheckBox* cbGenerateEvent = nullptr;
    // Event log settings
    QCheckBox* cbEnableFileSizeChecking = nullptr;
    QLineEdit* edMaximalFileSizeMB = nullptr;
    QCheckBox* cbEnableOutdatedFileDeletion = nullptr;
    QLineEdit* edOutdatedIntervalEnd = nullptr;
    QComboBox* cbOutdatedIntervalUnit = nullptr;
    // Event log file list
    QTreeWidget* lvFileList = nullptr;
    QPushButton* btDeleteEventLog = nullptr;
    // Miscellaneous
    QCheckBox* cbEnablePersonnelFolderView = nullptr;
    QCheckBox* cbEnableComplexEventLookup = nullptr;
    QCheckBox* cbHideReportRowNumbers = nullptr;
    QCheckBox* cbUseSimpleAccessEditor = nullptr;
    QCheckBox* cbUseSimpleDoorsSelection = nullptr;
    QCheckBox* cbShowCardsOfFilteredEmployees = nullptr;
    QCheckBox* cbBackdatedWorktimeExceptionsInputEnabled = nullptr;
    QCheckBox* cbHideOvertimeDuringBreak = nullptr;
    QCheckBox* cbUseLocalRegistrySoundSettingsForEvents = nullptr;
    QSpinBox* seJPEGCompressionQuality = nullptr;
    QSpinBox* seEventListSize = nullptr;
    // Visitors
    QRadioButton* rb24Hours = nullptr;
    QRadioButton* rbEndOfDay = nullptr;
    QRadioButton* rbSpecifiedDateTime = nullptr;
    QDateEdit* dtVisitorEndDate = nullptr;
    QTimeEdit* tmVisitorEndTime = nullptr;
    // Alerts
    QCheckBox* cbEnableAlertWindows = nullptr;
    QTimeEdit* tmAlertTimeout = nullptr;
    QPushButton* btAlertEventFilter = nullptr;
    QPushButton* btAlertFields = nullptr;
    QPushButton* btAlertFont = nullptr;
    // Global antipassback
    QWidget* tsGlobalAntipassback = nullptr;
    QCheckBox* cbEnableGlobalAntipassback = nullptr;
    QCheckBox* cbPerimeterOnly = nullptr;
    QPushButton* btInitializeAntipassbackReaction = nullptr;
    // Modification history: the switchable types, ticked when enabled.
    QListWidget* lbModificationTypes = nullptr;
    // Printing control
    QCheckBox* cbEnablePrintingControl = nullptr;
    // Card enrollment
    TEnrollingDeviceBox* cbEnrollingDevice = nullptr;
    QCheckBox* cbCardNameFormatW26 = nullptr;
    // SMS notification: one page per method, the method's position in the list.
    QComboBox* cbSmsSendingMethod = nullptr;
    QStackedWidget* pnlSmsMethodPanes = nullptr;
    TframeGsmModemSettings* frameGsmModemSettings1 = nullptr;
    TframeIttexSettings* frameIttexSettings1 = nullptr;
    TframeIntisSettings* frameIntisSettings1 = nullptr;
    // Email notification
    QCheckBox* cbEmailEnabled = nullptr;
    QLineEdit* edSmtpServer = nullptr;
    QSpinBox* seSmtpPort = nullptr;
    QLineEdit* edSmtpUser = nullptr;
    QLineEdit* edSmtpPassword = nullptr;
    QLineEdit* edEmailSender = nullptr;
    QLineEdit* edEmailSubject = nullptr;
    QComboBox* cbSmtpConnectionType = nullptr;
    // Video
    QSpinBox* sePlaybackStartTimeOffset = nullptr;
    QCheckBox* cbDvrTimeSynchronizationEnabled = nullptr;

    bool GetSmtpPasswordEdited() const { return FSmtpPasswordEdited; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateSynchronizationTab();
    QWidget* CreateEventLogSettingsTab();
    QWidget* CreateEventLogFileListTab();
    QWidget* CreateMiscellaneousTab();
    QWidget* CreateVisitorsTab();
    QWidget* CreateAlertsTab();
    QWidget* CreateGlobalAntipassbackTab();
    QWidget* CreateModificationHistoryTab();
    QWidget* CreatePrintingControlTab();
    QWidget* CreateCardEnrollmentTab();
    QWidget* CreateSmsTab();
    QWidget* CreateEmailTab();
    QWidget* CreateVideoTab();

    void UpdateSynchronizationEnabling();
    void UpdateEventLogEnabling();
    void UpdateVisitorEnabling();
    void UpdateAntipassbackEnabling();
    void UpdateEmailEnabling();
    void UpdateSmsPane();
    void UpdateDeleteEnabling();
    void SoundSettingsClicked();
    void SmtpConnectionTypeChosen();
    // The read enrolment device or port, selected once the box has filled its list.
    void SelectEnrollingDevice();

    void ReadValues();
    void WriteValues();
    void WriteEnrollment();
    void WriteRegistry();

    bool Ask(const std::string& caption, const std::string& text) const;

    TfrmAlertManager* FAlertManager = nullptr;
    TAsk FAsk;
    std::function<void()> FReloadEventWindows;
    // The sound-copy question is asked once per run; the answers are remembered until OK.
    bool FSoundQuestionAsked = false;
    bool FCopySoundsToRegistry = false;
    bool FCopySoundsToDatabase = false;
    int FReadEventListSize = 0;
    bool FSmtpPasswordEdited = false;
    // The enrolment choice as read, applied to the box once it lists its entries.
    TObjectId FReadEnrollmentDevice;
    int32_t FReadLocalReaderPort = 0;
    bool FEnrollingDeviceSelected = false;
    bool FRead = false;
};

} // namespace kord
