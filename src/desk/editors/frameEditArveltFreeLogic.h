#pragma once
// The free logic of one reader of an Arvelt-family controller: a row per controller event with the
// reaction set for it. The rows hold transient copies of the stored reactions (owned by the frame,
// never stored); only WriteReactions, run inside the owning controller editor's apply, writes them into
// the controller's reactions set. Events common to both readers are one reaction of the controller.
#include <QtWidgets/QWidget>

#include <array>
#include <functional>

class QPushButton;
class QTreeWidget;

namespace kord {

class TArveltReaction;
class TController;
class TReader;
class TfrmSelectReader;

extern const char* const SReactionCommand; // "Command"

class TframeEditArveltFreeLogic : public QWidget {
public:
    static constexpr size_t RowCount = 18;

    explicit TframeEditArveltFreeLogic(QWidget* parent = nullptr);
    ~TframeEditArveltFreeLogic() override;

    // Shows the reactions of the reader (kept only when its controller has a reactions set).
    void SetReader(TReader* reader);
    TReader* GetReader() const { return FReader; }
    // The rows get the reactions of the reader's controller that concern that reader.
    void LoadReactions(TReader* reader);
    void Reload();
    // Every row without reaction.
    void ClearReactions();
    // Writes the rows into the controller's reactions set (inside the owner's transaction): the other
    // reader's reactions stay, stored reactions of emptied rows or unknown events go, new ones come.
    void WriteReactions();
    // This frame's rows become those of source (the common rows only, when asked), re-addressed to
    // this frame's reader.
    void CopyRows(const TframeEditArveltFreeLogic& source, bool commonOnly);
    // The reactions of another reader, re-addressed to this reader and this controller; a change.
    void CopyFromReader(TReader* reader);
    // The reader choice of the copy command: readers of controllers with reactions only.
    TfrmSelectReader* CreateCopySourceDialog();

    TArveltReaction* GetRowReaction(size_t row) const { return FRows.at(row); }
    // The row's reaction after an edit of it (none: the row is emptied).
    void SetRowReaction(size_t row, TArveltReaction* reaction);
    // The reaction text of a row: the output, then " + Command" with a command.
    static QString ReactionText(const TArveltReaction* reaction);

    void btnEditClick();
    void btnCopyClick();
    void btnClearAllClick();
    // Records a structural change of the owning editor, with this frame as the changed control.
    void ControlChanged();

    // Run after a copy with the frame and the reader copied from.
    std::function<void(TframeEditArveltFreeLogic& frame, TReader* source)> OnCopied;

    QTreeWidget* lvObjects = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnClearAll = nullptr;

private:
    TController* Controller() const;
    int32_t ReaderIndex() const;
    void EnsureRows();
    void FreeRow(size_t row);
    void ShowRow(size_t row);
    // A transient reaction of this frame's controller and reader for the row.
    TArveltReaction* NewRowReaction(size_t row);

    TReader* FReader = nullptr;
    std::array<TArveltReaction*, RowCount> FRows{};
};

} // namespace kord
