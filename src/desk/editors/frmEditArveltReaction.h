#pragma once
// The editor of one free-logic reaction: which output reacts to the event, how, and for how long. It
// edits the transient copy a free-logic frame holds, so its apply stores nothing; the controller
// editor's apply writes the reaction. The software command line is kept with the reaction but not
// shown, and nothing in the system runs it.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kord {

class TArveltReaction;

extern const char* const SOutputUnused; // "Unused"

class TfrmEditArveltReaction : public TfrmEditModelObject {
public:
    explicit TfrmEditArveltReaction(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    QLabel* lblReader = nullptr;
    QLineEdit* edReader = nullptr;
    QLabel* lblEvent = nullptr;
    QLineEdit* edEvent = nullptr;
    QLabel* lblReaction = nullptr;
    QLabel* lblOutput = nullptr;
    QComboBox* cbOutput = nullptr;
    QLabel* lblAction = nullptr;
    QComboBox* cbAction = nullptr;
    QLabel* lblTime = nullptr;
    QSpinBox* seTime = nullptr;
    QLabel* lblCommand = nullptr;
    QPlainTextEdit* memCommand = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TArveltReaction* Reaction() const;
};

} // namespace kord
