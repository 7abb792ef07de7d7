#pragma once
// Chooses event messages of the catalogue in two event-message trees; moving a message group moves all
// of its messages.
#include "desk/controls/frameSelect.h"

class QLabel;
class QToolButton;

namespace kord {

class TframeReportsView;

extern const char* const SAvailableMessages; // "Available messages"
extern const char* const SSelectedMessages;  // "Selected messages"

class TframeMessagesSelect : public TframeSelect {
public:
    explicit TframeMessagesSelect(QWidget* parent = nullptr);
    ~TframeMessagesSelect() override;

    void RefreshViews() override;

    // sender: the select-one button or the available tree's control selects, anything else unselects.
    void btnSelectOneObjectClick(QObject* sender);
    void btnSelectAllObjectsClick();
    void btnUnselectAllObjectsClick();
    void btnInvertSelectionClick();

    TframeReportsView* frameMessagesUnselected = nullptr;
    TframeReportsView* frameMessagesSelected = nullptr;
    QLabel* stAvailableMessages = nullptr;
    QLabel* stSelectedMessages = nullptr;
    QToolButton* btnSelectOneObject = nullptr;
    QToolButton* btnSelectAllObjects = nullptr;
    QToolButton* btnUnselectOneObject = nullptr;
    QToolButton* btnUnselectAllObjects = nullptr;
    QToolButton* btnInvertSelection = nullptr;

protected:
    void TargetAssigned() override;
    void TargetCleared() override;

private:
    void AcceptNode(TframeReportsView& tree, TOBPersistent* object, bool& accept);
    void SelectMessage(TOBPersistent* message, bool select);
};

} // namespace kord
