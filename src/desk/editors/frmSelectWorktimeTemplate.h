#pragma once
// The choice of a worktime-scheme template whose regulations are copied into a scheme: the templates
// the operator may use, by name.
#include <QtWidgets/QDialog>

class QListWidget;
class QPushButton;

namespace kord {

class TWTSchemeTemplate;

class TfrmSelectWorktimeTemplate : public QDialog {
public:
    explicit TfrmSelectWorktimeTemplate(QWidget* parent = nullptr);

    // Shows the dialog with the template selected (when listed); on OK the template becomes the
    // selected one (none when nothing is). Answers whether OK was pressed.
    static bool Execute(TWTSchemeTemplate*& templ, QWidget* parent = nullptr);

    TWTSchemeTemplate* GetSelected() const;
    void Select(const TWTSchemeTemplate* templ);

    QListWidget* lbWorktimeTemplates = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace kord
