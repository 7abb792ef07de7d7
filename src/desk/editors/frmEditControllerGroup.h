#pragma once
// The editor of a controller group: what its members do while the connection to their master is lost,
// and the engineer and chief codes loaded into them. The codes are masked unless the operator asks to
// see them, and a group that still has the factory codes, which every installation shares, says so.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kord {

class TControllerGroup;

extern const char* const SEngineerCodeCannotBeEmpty; // "Engineer code cannot be empty"
extern const char* const SChiefCodeCannotBeEmpty;    // "Chief code cannot be empty"
extern const char* const SBuiltInCodesInUse;         // the warning beside factory codes

class TfrmEditControllerGroup : public TfrmEditModelObject {
public:
    explicit TfrmEditControllerGroup(QWidget* parent = nullptr);

    QLabel* lblCLMType = nullptr;
    QComboBox* cbCLMType = nullptr;
    QLabel* lblEngineerCode = nullptr;
    QLineEdit* edEngineerCode = nullptr;
    QLabel* lblChiefCode = nullptr;
    QLineEdit* edChiefCode = nullptr;
    QPushButton* btnShowCodes = nullptr;
    QLabel* lblBuiltInCodes = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    TControllerGroup* Group() const;
    void ShowCodes(bool shown);
};

} // namespace kord
