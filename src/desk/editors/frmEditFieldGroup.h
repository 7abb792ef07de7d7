#pragma once
// The editor of a field group: which user-defined fields its members carry. The fields the operator may
// not see are neither offered nor touched: they stay in the group as they are.
#include "desk/editors/frmEditModelObject.h"

class QListWidget;
class QPushButton;

namespace kord {

class TfrmEditFieldGroup : public TfrmEditModelObject {
public:
    explicit TfrmEditFieldGroup(QWidget* parent = nullptr);

    // Move the selected fields into the group, resp. out of it.
    void btnAddClick();
    void btnRemoveClick();

    QLabel* lblAllFields = nullptr;
    QListWidget* lvAllFields = nullptr;
    QLabel* lblFieldsOfGroup = nullptr;
    QListWidget* lvFieldsOfGroup = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    // The selected rows of source become selected rows of target; source then selects the row that
    // followed the moved ones.
    void MoveSelected(QListWidget* source, QListWidget* target);
};

} // namespace kord
