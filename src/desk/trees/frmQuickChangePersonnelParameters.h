#pragma once
// Changes chosen parameters of many objects at once, in one save: of cardholders and whole groups
// (field group, one additional field, access, card parameters, badge template), of notification
// recipients (their templates) and of visitor access groups (one access). Choices confirmed with OK are
// offered again for the rest of the program run.
#include "core/database/base/ObjectId.h"

#include <QtWidgets/QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kord {

class TAccessGroup;
class TAccessPointsBox;
class TCard;
class TCardHolder;
class TNotificationRecipient;
class TOBPersistent;
class TScheduleBox;

extern const char* const SQuickChangePersonnelParameters;       // "Quick Change Personnel Parameters"
extern const char* const SQuickChangePersonnelParametersError;  // "Quick change personnel parameters error"
extern const char* const SConfirmChangingOfPersonnelParameters; // "Confirm changing of personnel parameters"
extern const char* const
    SNoRightToChangePersonnelParameters;            // "You have no right to change personnel parameters"
extern const char* const SQuickChangeNoAccessPoint; // "Select an access point"

class TfrmQuickChangePersonnelParameters : public QDialog {
public:
    // The access cases of cbChangeAccessCase, in its order.
    enum TAccessCase : int {
        acInheritParentAccess,
        acChangeAccessPoint,
        acAddOrChangeSchedule,
        acDeleteAccess
    };

    // Shows the dialog modally for the objects (the caller keeps them); answers whether OK changed them.
    static bool Execute(const std::vector<TCardHolder*>& holders,
                        const std::vector<TNotificationRecipient*>& recipients,
                        const std::vector<TAccessGroup*>& accessGroups, QWidget* parent = nullptr);
    // Whether the operator may change personnel parameters (both personnel and access rights).
    static bool IsPermitted();

    explicit TfrmQuickChangePersonnelParameters(QWidget* parent = nullptr);
    ~TfrmQuickChangePersonnelParameters() override;

    // Takes the objects to change and hides the sections that cannot apply to them.
    void SetObjects(const std::vector<TCardHolder*>& holders,
                    const std::vector<TNotificationRecipient*>& recipients,
                    const std::vector<TAccessGroup*>& accessGroups);
    // Fills the lists, offers the remembered choices and combines the cards of the chosen holders.
    void Prepare();
    // The confirmation's text for the objects at hand.
    QString ConfirmationText() const;
    // Remembers the choices and changes every object in one transaction; raises (having rolled back)
    // when a change fails or the operator lacks the rights.
    void Apply();
    // OK: asks for confirmation, applies, closes; a failure is shown and the dialog stays open.
    void btnOkClick();

    // The card state the status list stands for (with "Do not change" present: index minus one).
    int SelectedCardType() const;
    bool DoNotChangePresent() const { return FDoNotChangePresent; }

    QCheckBox* cbChangeAccess = nullptr;
    QComboBox* cbChangeAccessCase = nullptr;
    TAccessPointsBox* cbAccessPoint = nullptr;
    TAccessPointsBox* cbNewAccessPoint = nullptr;
    TScheduleBox* cbSchedule = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QCheckBox* cbChangeCardParameters = nullptr;
    QComboBox* cbCardType = nullptr;
    QCheckBox* cbExpired = nullptr;
    QDateEdit* dtpExpired = nullptr;
    QCheckBox* cbDisalarm = nullptr;
    QCheckBox* cbSecurity = nullptr;
    QCheckBox* cbVIP = nullptr;
    QCheckBox* cbAntipassbackDisabled = nullptr;
    QCheckBox* cbChangeBadge = nullptr;
    QComboBox* cbBadge = nullptr;
    QCheckBox* cbChangeFieldGroup = nullptr;
    QComboBox* cbFieldGroup = nullptr;
    QCheckBox* cbChangeField = nullptr;
    QComboBox* cbField = nullptr;
    QLineEdit* edFieldValue = nullptr;
    QCheckBox* cbChangeEmailNotificationTemplate = nullptr;
    QComboBox* cbEmailNotificationTemplate = nullptr;
    QCheckBox* cbChangeSmsNotificationTemplate = nullptr;
    QComboBox* cbSmsNotificationTemplate = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    struct TSection {
        QCheckBox* Header = nullptr;
        QWidget* Panel = nullptr;
    };
    // The five flag boxes that the card state governs, each with its mixed mark and the state kept while
    // it is disabled.
    struct TFlagBox {
        QCheckBox* Box = nullptr;
        bool Mixed = false;
        Qt::CheckState Kept = Qt::Unchecked;
    };

    QWidget* AddSection(QCheckBox*& header, const char* name, const char* caption);
    void FoldCard(const TCard& card);
    static void FoldFlag(TFlagBox& flag, bool value);
    void ApplyCardTypeRule();
    void ApplyAccessCaseVisibility();
    void ApplyScheduleVisibility();
    void UpdateSize();
    void RememberChoices() const;
    void ApplyToCardHolder(TCardHolder& holder);
    void ApplyToCard(TCard& card);
    void ApplyToAccessGroup(TAccessGroup& group);
    void ApplyToRecipient(TNotificationRecipient& recipient);
    bool InHolderSet(const TCardHolder* holder) const;
    // The object a list's entry stands for (none when nothing is chosen or it is gone).
    template <class T>
    T* Chosen(const QComboBox* list) const;

    std::vector<TObjectId> FHolders;
    std::vector<TObjectId> FRecipients;
    std::vector<TObjectId> FAccessGroups;
    std::vector<TSection> FSections;
    std::vector<TFlagBox> FFlags;
    QWidget* pnlStartDate = nullptr;
    QWidget* pnlNewAccessPoint = nullptr;
    QWidget* pnlAccessPoint = nullptr;
    QWidget* pnlSchedule = nullptr;
    bool FDoNotChangePresent = true;
    bool FEnabledFlags = true;
};

} // namespace kord
