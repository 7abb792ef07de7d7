#pragma once
// The editor of a controller's reader: the access point it serves and its reader type. Only the types
// that keep every stored card distinguishable are offered; the chosen type can become the default for
// new devices on its own.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kord {

class TReader;

extern const char* const SSavingDefaultReaderTypeError; // "Saving default reader type error"

class TfrmEditReader : public TfrmEditModelObject {
public:
    explicit TfrmEditReader(QWidget* parent = nullptr);

    void btnSetDefaultClick();

    QLabel* lblAccessPoint = nullptr;
    QComboBox* cbAccessPoint = nullptr;
    QLabel* lblReaderType = nullptr;
    QComboBox* cbReaderType = nullptr;
    QPushButton* btnSetDefault = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TReader* Reader() const;
    void FillReaderTypes(const TReader& reader);
    // The selected type; -1 for none.
    int SelectedType() const;

    bool FAccessPointShown = false;
};

} // namespace kord
