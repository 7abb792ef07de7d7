#pragma once
// Picks one cardholder or one person group from the personnel tree with its search panel. Visitors are
// never offered; the personnel trash only where a group may be moved into it.
#include <QtWidgets/QDialog>

class QPushButton;
class QString;

namespace kord {

class TCardHolder;
class TModelObject;
class TOBPersistent;
class TPersonGroup;
class TframePersonnelViewFiltered;

extern const char* const SSelectCardHolder; // "Select card holder"

class TfrmSelectCardHolder : public QDialog {
public:
    // Persons and groups (not the trash). OK answers the selected holder (none without one); Cancel
    // answers the preselected holder.
    static TModelObject* SelectCardHolder(TCardHolder* preselected, const QString& caption);
    // Groups only, the trash when allowed. OK answers the selected group (none without one); Cancel
    // answers the preselected group.
    static TPersonGroup* SelectPersonGroup(TPersonGroup* preselected, bool allowTrash,
                                           const QString& caption);

    explicit TfrmSelectCardHolder(QWidget* parent = nullptr);
    ~TfrmSelectCardHolder() override;

    // Whether the tree shows the object under the dialog's choice flags.
    bool Offers(const TOBPersistent* object) const;

    TframePersonnelViewFiltered* framePersonnelViewFiltered1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    // Shows the tree under the flags with the object selected; answers the selected object after OK,
    // the preselected one after Cancel.
    TOBPersistent* Run(TOBPersistent* preselected, const QString& caption);

    bool FPersonsAllowed = true;
    bool FTrashAllowed = false;
};

} // namespace kord
