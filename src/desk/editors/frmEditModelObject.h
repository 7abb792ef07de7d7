#pragma once
// The generic editors: a named model object (its name on a "General" page under a title), and a model
// object with user-defined fields (also its field group and the values of the group's fields). Every
// model class without an editor of its own is edited with one of them.
#include "desk/editors/frmEditObject.h"

#include <QtCore/QString>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace kord {

class TOBFieldGroup;

extern const char* const SNotSpecified; // "<Not specified>"

class TfrmEditModelObject : public TfrmEditObject {
public:
    explicit TfrmEditModelObject(QWidget* parent = nullptr);

    QTabWidget* pcMain = nullptr;
    QWidget* tsGeneral = nullptr;
    QFrame* bvlTitle = nullptr;
    QLabel* imgTitle = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblName = nullptr;
    QLineEdit* edName = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void showEvent(QShowEvent* event) override;
    // The general page's grid, for the rows descendants add below the name.
    QGridLayout* GetGeneralLayout() const { return FGeneral; }

private:
    QGridLayout* FGeneral = nullptr;
};

class TfrmEditModelObjectWithFields : public TfrmEditModelObject {
public:
    explicit TfrmEditModelObjectWithFields(QWidget* parent = nullptr);

    // Shows the rows of the group's fields that the operator may see; none hides the grid.
    void ShowFieldGroupFields(TOBFieldGroup* group);

    QLabel* Label1 = nullptr;
    QComboBox* cbFieldGroup = nullptr;
    QTableWidget* sgAdditionalFields = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    void cbFieldGroupSelect();
    TOBFieldGroup* SelectedFieldGroup() const;

    QString FOldCellText;
};

} // namespace kord
