#pragma once
// The dated comments operators keep about a cardholder: a list newest first with the selected comment's
// formatted text below it, and printing of the selected ones. Comments are kept as rich text (HTML).
// Only what the operator changed is written: an untouched comment keeps its stored moment.
#include "desk/editors/frmEditObject.h"

#include <vector>

class QPrinter;
class QSplitter;
class QTextEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TComment;

extern const char* const SEditComments;    // "Edit comments"
extern const char* const SEditCommentsFor; // "Edit comments for \"%1\""
extern const char* const SCommentsFor;     // "Comments for \"%1\""
extern const char* const SCommentPrintJob; // "Comment"
extern const char* const SInvalidDate;     // "\"%1\" is not a valid date"

class TfrmEditCommentSet : public TfrmEditObject {
public:
    explicit TfrmEditCommentSet(QWidget* parent = nullptr);
    ~TfrmEditCommentSet() override;

    // The row's comment (none for a row added since loading), its stored text and its date text.
    static TComment* RowComment(const QTreeWidgetItem* row);
    static QString RowText(const QTreeWidgetItem* row);
    // The plain text's first line, followed by "..." when more lines follow.
    static QString Summary(const QString& richText);

    void btnAddClick();
    void btnDeleteClick();
    // Prints the selected comments on the default printer; without one, into a PDF file the operator
    // names.
    void btnPrintClick();
    // The heading, then each selected comment's date and formatted text, in list order, as one job.
    void PrintSelected(QPrinter& printer);

    QToolBar* tbComments = nullptr;
    QToolButton* btnAdd = nullptr;
    QToolButton* btnDelete = nullptr;
    QToolButton* btnPrint = nullptr;
    QToolButton* tbPrintSetup = nullptr;
    QSplitter* splitter = nullptr;
    QTreeWidget* lvComments = nullptr;
    QTextEdit* reComment = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void AfterApply() override;

private:
    void lvCommentsSelectItem();
    void lvCommentsEdited(QTreeWidgetItem* row, int column);
    void reCommentChange();
    void SortRows();
    QString ObjectName() const;

    // Stored comments whose rows were deleted: freed by the next apply.
    std::vector<TComment*> FDeletedComments;
    // The comments the running apply made, with their rows, attached once it has committed.
    std::vector<std::pair<QTreeWidgetItem*, TComment*>> FCreated;
    bool FLoadingEdit = false;
};

} // namespace kord
