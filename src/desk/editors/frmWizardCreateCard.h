#pragma once
// The card-creation wizard: cards for the main window's current cardholder (or without a holder),
// enrolled at a reader, taken from the unused cards, typed one by one or added as a numbered batch, all
// given the same attributes. Nothing is stored before the operator finishes; then every card is made
// or taken in one transaction, which a failure rolls back whole.
#include "core/hardware/ReaderType.h"
#include "desk/editors/frmWizardCreateModelObject.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TCard;
class TCardHolder;
class TCreationData_Card;
class TEnrollingDeviceBox;

extern const char* const SCardWizardCaption;      // "Card creation wizard"
extern const char* const SCardWizardWelcomeTitle; // "Card Creation Wizard"
extern const char* const SCardWizardWelcomeText;
extern const char* const
    SHostNotRegistered; // "Host is not registered. Run controller service to register host."
extern const char* const SCardAlreadyEnrolled; // "[Error] The card is already enrolled"
extern const char* const SCardCodeConflict;    // "[Error] Conflict with existing card code \"%s\""
extern const char* const SCardOfAnotherHolder; // "[Error] \"%s\" already has this card"
extern const char* const SCardAlreadyUnused;   // "[Error] Card is already in unused card list"
extern const char* const SCardTakenFromUnused; // "[Warning] Card is unfiled from Unused cards list"
extern const char* const SCardCodeTruncated; // "[Warning] Card has truncated code. Please use another reader"
extern const char* const SEnrollingDeviceDisconnected; // "Warning: enrolling device is disconnected"

class TframeWizardCreateCard_MethodSelection : public TFrameWizard {
public:
    explicit TframeWizardCreateCard_MethodSelection(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    void BeforeStepStart() override;
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    QRadioButton* rbEnroll = nullptr;
    QRadioButton* rbChoose = nullptr;
    QRadioButton* rbCreate = nullptr;
    QRadioButton* rbCreateBatch = nullptr;
    QCheckBox* cbUseDefaultEnrollmentDevice = nullptr;
    QCheckBox* cbUseDefaultCardAttributes = nullptr;
};

class TFrameWizardCreateCard_EnrollingDeviceSelection : public TFrameWizard {
public:
    explicit TFrameWizardCreateCard_EnrollingDeviceSelection(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    bool ValidateDone(QObject* sender) override;
    void BeforeStepStart() override;
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    TEnrollingDeviceBox* cbDevice = nullptr;
};

class TframeWizardCreateCard_Enrolling : public TFrameWizard {
public:
    explicit TframeWizardCreateCard_Enrolling(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    void BeforeStepStart() override;
    // Also when abandoned: the reader stops and the accepted rows are kept for a later Finish.
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    // A card the enroller read, on the main thread.
    void CardRead(const std::string& code, int32_t readerType);
    // Whether the row is one the wizard will make or take.
    static bool IsAccepted(const QTreeWidgetItem* item);

    QTreeWidget* lvEnrolledCards = nullptr;
    QLabel* lblDisconnected = nullptr;
    QLabel* imgDisconnected = nullptr;
    // Why the reader could not be started or its port opened.
    QLabel* lblFailure = nullptr;
    QTimer* tmrCheckConnection = nullptr;

private:
    void CheckConnection();
    void ShowFailure(const QString& message);

    TReaderTypes FReaderTypes = 0;
    TReaderType FMinimalType = rt42Bit;
};

class TframeWizardCreateCard_ChooseFromList : public TFrameWizard {
public:
    explicit TframeWizardCreateCard_ChooseFromList(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    void BeforeStepStart() override;
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    // The unused cards whose name or code holds the filter text, none checked.
    void Fill();

    QLineEdit* edFilter = nullptr;
    QPushButton* btnLookupVisitor = nullptr;
    QTreeWidget* lvCards = nullptr;

private:
    int FCheckedCount = 0;
};

class TframeWizardCreateCard_CodeNameSelection : public TFrameWizard {
public:
    explicit TframeWizardCreateCard_CodeNameSelection(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    bool ValidateDone(QObject* sender) override;
    void BeforeStepStart() override;
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    QLineEdit* edName = nullptr;
    QLineEdit* edCode = nullptr;
    QLabel* lblPrompt = nullptr;
};

class TframeWizardCreateCard_BatchEnrolling : public TFrameWizard {
public:
    explicit TframeWizardCreateCard_BatchEnrolling(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    bool ValidateDone(QObject* sender) override;
    void BeforeStepStart() override;
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    QLineEdit* edFirstCardCode = nullptr;
    QLineEdit* edCount = nullptr;
    QLabel* lblPrompt = nullptr;
};

class TframeWizardCreateCard_ParametersSelection : public TFrameWizard {
public:
    explicit TframeWizardCreateCard_ParametersSelection(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    bool ValidateDone(QObject* sender) override;
    void BeforeStepStart() override;
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    // The PIN is typed unseen; the button shows it while held down.
    QLineEdit* edPin = nullptr;
    QToolButton* btnShowPin = nullptr;
    QCheckBox* cbExpired = nullptr;
    QDateTimeEdit* dtpExpired = nullptr;
    QGroupBox* gbAttributes = nullptr;
    QComboBox* cbType = nullptr;
    QCheckBox* cbSecurity = nullptr;
    QCheckBox* cbDisalarm = nullptr;
    QCheckBox* cbVIP = nullptr;
    QCheckBox* cbAllowDayNightSwitch = nullptr;
    QCheckBox* cbAntipassbackDisabled = nullptr;
};

class TfrmWizardCreateCard : public TfrmWizardCreateModelObject {
public:
    // The steps: 1 method, 2 enrolling device, 3 enrolling, 4 unused cards, 5 manual, 6 batch, 7 attributes.
    enum TStep : int {
        stMethod = 1,
        stEnrollingDevice,
        stEnrolling,
        stChooseFromList,
        stManual,
        stBatch,
        stAttributes
    };

    explicit TfrmWizardCreateCard(QWidget* parent = nullptr);

    // Mode 1 starts at the unused cards. Raises before anything shows when this computer is not
    // registered; a failure while creating rolls everything back and is raised.
    bool Run(int32_t mode) override;
    bool IsWelcomeStepEnabled() const override;

    // The holder the cards are for: the main window's current object when it is a cardholder. Set by
    // the program; a run without one makes cards without a holder.
    using THolderSource = std::function<TCardHolder*()>;
    void SetHolderSource(THolderSource source) { FHolderSource = std::move(source); }
    // For tests: runs inside the creation's transaction just before its commit.
    static void SetBeforeCommit(std::function<void()> hook);

    // The run's data while it runs; none otherwise.
    TCreationData_Card* GetCreationData() const { return FData; }

    // Makes or takes the cards of the finished data in one transaction; answers them.
    static std::vector<TOBPersistent*> CreateCards(TCreationData_Card& data);

    TframeWizardCreateCard_MethodSelection* frameMethod = nullptr;
    TFrameWizardCreateCard_EnrollingDeviceSelection* frameEnrollingDevice = nullptr;
    TframeWizardCreateCard_Enrolling* frameEnrolling = nullptr;
    TframeWizardCreateCard_ChooseFromList* frameChooseFromList = nullptr;
    TframeWizardCreateCard_CodeNameSelection* frameCodeName = nullptr;
    TframeWizardCreateCard_BatchEnrolling* frameBatch = nullptr;
    TframeWizardCreateCard_ParametersSelection* frameParameters = nullptr;

protected:
    void StepChanged() override;

private:
    THolderSource FHolderSource;
    TCreationData_Card* FData = nullptr;
};

} // namespace kord
