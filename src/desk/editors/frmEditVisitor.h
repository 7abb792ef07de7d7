#pragma once
// The editor of a visitor: the cardholder editor with who is visited, who answers for the visitor, when
// the visit was arranged, the validity period and the visitor access group, whose accesses it shows
// without letting them be changed. A visitor has no worktime and owns no rooms.
#include "desk/editors/frmEditCardHolder.h"

#include "core/database/base/ObjectId.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace kord {

class TAccessGroup;
class TCardHolder;

extern const char* const SSelectDestinationPerson; // "Select destination person or group"
extern const char* const SSelectResponsiblePerson; // "Select responsible person or group"
extern const char* const SSelectVisitorAccess;     // "Select visitor access"

class TfrmEditVisitor : public TfrmEditCardHolder {
public:
    explicit TfrmEditVisitor(QWidget* parent = nullptr);

    // The persons of the last visitor saved by any visitor editor in this program, proposed to a
    // visitor without them; none once the holder is gone.
    static TCardHolder* GetLastDestinationPerson();
    static TCardHolder* GetLastResponsiblePerson();
    // Forgets both (a new session of the tests).
    static void ForgetLastPersons();

    // The holder shown in the one-item list; none for none.
    static TCardHolder* ShownPerson(const QComboBox* box);
    TAccessGroup* SelectedVisitorAccess() const;

    QDateEdit* dtDirectionDate = nullptr;
    QTimeEdit* tmDirectionTime = nullptr;
    QComboBox* cbeDestinationPerson = nullptr;
    QPushButton* btDestinationPerson = nullptr;
    QComboBox* cbeResponsiblePerson = nullptr;
    QPushButton* btResponsiblePerson = nullptr;
    QDateEdit* dtpValidFromDate = nullptr;
    QTimeEdit* dtpValidFromTime = nullptr;
    QDateEdit* dtpExpiresDate = nullptr;
    QTimeEdit* dtpExpiresTime = nullptr;
    QLabel* lblVisitorAccess = nullptr;
    QComboBox* cbVisitorAccess = nullptr;

    void cbVisitorAccessChange();
    void btDestinationPersonClick();
    void btResponsiblePersonClick();

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;
    void BindAccessFrame() override;

private:
    void ChoosePerson(QComboBox* box, const char* caption);
    // Makes the page current, focuses the control and raises the text.
    [[noreturn]] void FailOn(QWidget* page, QWidget* control, const char* text);

    static TObjectId FLastDestinationPerson;
    static TObjectId FLastResponsiblePerson;
};

} // namespace kord
