/*
 * Edits the comments of one model object as rows of a list, with the rich text of the single
 * selected row in an editor below. Rows are a working copy: text and date edits stay in the row's
 * item data, removed comments wait in FDeletedComments, and new rows carry no comment. WriteObject
 * carries all this into the model, and AfterApply then makes the rows' present state the stored
 * one. Code that fills rows or the editor blocks signals or sets FLoadingEdit, because the change
 * handlers would otherwise take the filling for the operator's edits.
 */
#include "desk/editors/frmEditCommentSet.h"

#include "core/database/objects/OBPersistent.h"
#include "core/model/Comment.h"
#include "core/personnel/CardHolder.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ObjectImages.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Exception.h"

#include <QtCore/QLocale>
#include <QtGui/QAction>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cmath>

namespace kord {

const char* const SEditComments = "Edit comments";
const char* const SEditCommentsFor = "Edit comments for \"%1\"";
const char* const SCommentsFor = "Comments for \"%1\"";
const char* const SCommentPrintJob = "Comment";
const char* const SInvalidDate = "\"%1\" is not a valid date";

namespace {

// Item data of a row (column 0).
constexpr int CommentRole = Qt::UserRole;
// The full rich text of the comment; column 1 shows only its summary.
constexpr int TextRole = Qt::UserRole + 1;
// What the row held when loaded or last applied, to write only what changed.
constexpr int StoredDateRole = Qt::UserRole + 2;
constexpr int StoredTextRole = Qt::UserRole + 3;
// The last date text the in-place edit accepted, given back when a non-date is typed.
constexpr int AcceptedDateRole = Qt::UserRole + 4;

// Day only, in the locale's short format; TextDate reads the same format back, so the two must
// change together.
QString DateText(double moment) {
    return QLocale().toString(ModelDateToQDate(moment), QLocale::ShortFormat);
}

// Gives an invalid date when the text does not parse; callers check for that.
QDate TextDate(const QString& text) {
    return QLocale().toDate(text, QLocale::ShortFormat);
}

// The summary column is shown, not edited.
class TReadOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Without an editor widget the view cannot start an edit, although the row as a whole is
    // flagged editable for the date column.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return nullptr;
    }
};

// Adds the button at the end of the bar, so the order of calls is the order on screen. Without an
// image the button shows text alone.
QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& text, const char* image,
                        const QString& hint) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(text);
    if (image) {
        button->setIcon(CommandImageIcon(image));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setToolTip(hint);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// Null when there is no main window site, so callers must check.
QAction* PrintSetupCommand() {
    IMainWindowSite* site = MainWindowSite();
    return site ? site->GetAction("acPrintSetup") : nullptr;
}

} // namespace

TfrmEditCommentSet::TfrmEditCommentSet(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditCommentSet");
    setWindowTitle(tr(SEditComments));
    tbComments = new QToolBar(this);
    tbComments->setObjectName("tbComments");
    btnAdd = ToolButton(tbComments, "btnAdd", tr("Add"), nullptr, tr("Add comment"));
    btnDelete = ToolButton(tbComments, "btnDelete", tr("Delete"), "delete", tr("Delete selected comments"));
    btnPrint = ToolButton(tbComments, "btnPrint", tr("Print"), "print", tr("Print selected comments"));
    tbPrintSetup =
        ToolButton(tbComments, "tbPrintSetup", tr("Print setup"), "print-setup", tr("Print setup"));

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("splitter");
    lvComments = new QTreeWidget(splitter);
    lvComments->setObjectName("lvComments");
    lvComments->setColumnCount(2);
    lvComments->setHeaderLabels({tr("Entered"), tr("Comment")});
    lvComments->setColumnWidth(0, 100);
    lvComments->setColumnWidth(1, 250);
    lvComments->setRootIsDecorated(false);
    lvComments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvComments->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The view does not take ownership of a delegate; the parent given here frees it.
    lvComments->setItemDelegateForColumn(1, new TReadOnlyDelegate(lvComments));
    reComment = new QTextEdit(splitter);
    reComment->setObjectName("reComment");
    reComment->setAcceptRichText(true);
    splitter->addWidget(lvComments);
    splitter->addWidget(reComment);
    GetBodyLayout()->addWidget(tbComments);
    GetBodyLayout()->addWidget(splitter, 1);

    QObject::connect(btnAdd, &QToolButton::clicked, this, [this] { btnAddClick(); });
    QObject::connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(); });
    QObject::connect(btnPrint, &QToolButton::clicked, this, [this] { btnPrintClick(); });
    // Print setup belongs to the main window: the button runs its command while that is available.
    QAction* setup = PrintSetupCommand();
    tbPrintSetup->setEnabled(setup && setup->isEnabled());
    if (setup) QObject::connect(tbPrintSetup, &QToolButton::clicked, setup, &QAction::trigger);
    QObject::connect(lvComments, &QTreeWidget::itemSelectionChanged, this,
                     [this] { lvCommentsSelectItem(); });
    QObject::connect(lvComments, &QTreeWidget::itemChanged, this,
                     [this](QTreeWidgetItem* row, int column) { lvCommentsEdited(row, column); });
    QObject::connect(reComment, &QTextEdit::textChanged, this, [this] { reCommentChange(); });
    resize(440, 460);
}

TfrmEditCommentSet::~TfrmEditCommentSet() = default;

// The row holds the bare address as an integer and does not own the comment. Null for no row and
// for a row added since the last apply, whose address is 0.
TComment* TfrmEditCommentSet::RowComment(const QTreeWidgetItem* row) {
    return row ? reinterpret_cast<TComment*>(row->data(0, CommentRole).value<quintptr>()) : nullptr;
}

QString TfrmEditCommentSet::RowText(const QTreeWidgetItem* row) {
    return row ? row->data(0, TextRole).toString() : QString();
}

// The first line of the plain text, with dots when more follows: "Called" and "No answer" on two
// lines give "Called...", while "Called" alone stays as it is.
QString TfrmEditCommentSet::Summary(const QString& richText) {
    QTextDocument document;
    document.setHtml(richText);
    const QString plain = document.toPlainText();
    const qsizetype end = plain.indexOf(QLatin1Char('\n'));
    return end < 0 ? plain : plain.left(end) + QStringLiteral("...");
}

// Empty when the edited object is not a model object; used in the window title and the print
// heading.
QString TfrmEditCommentSet::ObjectName() const {
    const auto* object = dynamic_cast<const TModelObject*>(GetObject());
    return object ? QString::fromStdString(object->GetName()) : QString();
}

void TfrmEditCommentSet::ReadObject() {
    TfrmEditObject::ReadObject();
    setWindowTitle(tr(SEditCommentsFor).arg(ObjectName()));
    // A fresh read drops deletions that were not applied; their comments come back as rows.
    FDeletedComments.clear();
    const QSignalBlocker blocker(lvComments);
    lvComments->clear();
    auto* owner = dynamic_cast<TModelObject*>(GetObject());
    TCommentSet* comments = Comments();
    for (int32_t i = 0; owner && comments && i < comments->GetCount(); ++i) {
        TComment* comment = comments->GetComment(i);
        // The set holds comments of other objects too, so only those of the edited object become
        // rows.
        if (!comment || comment->GetOwnerObject() != owner) continue;
        const QString date = DateText(comment->GetEntered());
        const QString text = QString::fromStdString(comment->GetComment());
        auto* row = new QTreeWidgetItem(lvComments, {date, Summary(text)});
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setData(0, CommentRole, QVariant::fromValue(reinterpret_cast<quintptr>(comment)));
        row->setData(0, TextRole, text);
        // The stored and accepted values start equal to the shown ones, so an untouched row counts
        // as unchanged.
        row->setData(0, StoredDateRole, date);
        row->setData(0, StoredTextRole, text);
        row->setData(0, AcceptedDateRole, date);
    }
    SortRows();
    if (lvComments->topLevelItemCount() > 0) {
        lvComments->setCurrentItem(lvComments->topLevelItem(0));
    } else {
        btnDelete->setEnabled(false);
        btnPrint->setEnabled(false);
        const QSignalBlocker editBlocker(reComment);
        reComment->clear();
        reComment->setEnabled(false);
    }
    // The list's signals are blocked here, so selecting the first row did not load the editor;
    // this call does.
    lvCommentsSelectItem();
}

// Newest first. Moments 45000.5 and 45001.25 give the second one on top; equal moments keep their
// order.
void TfrmEditCommentSet::SortRows() {
    const QSignalBlocker blocker(lvComments);
    QList<QTreeWidgetItem*> rows;
    while (lvComments->topLevelItemCount() > 0)
        rows.append(lvComments->takeTopLevelItem(0));
    // A row without a comment counts as 0, which places it below the dated ones.
    const auto entered = [](const QTreeWidgetItem* row) {
        const TComment* comment = RowComment(row);
        return comment ? comment->GetEntered() : 0.0;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return entered(a) > entered(b);
    });
    lvComments->addTopLevelItems(rows);
}

// The editor works on exactly one row; with none or several selected it is emptied and disabled,
// while delete and print need at least one.
void TfrmEditCommentSet::lvCommentsSelectItem() {
    const QList<QTreeWidgetItem*> selected = lvComments->selectedItems();
    btnDelete->setEnabled(!selected.isEmpty());
    btnPrint->setEnabled(!selected.isEmpty());
    // Filling the editor raises textChanged. Without the flag reCommentChange would store the
    // editor's own HTML in the row and report an edit merely because a row was selected.
    FLoadingEdit = true;
    reComment->setEnabled(selected.size() == 1);
    if (selected.size() == 1)
        reComment->setHtml(RowText(selected.first()));
    else
        reComment->clear();
    FLoadingEdit = false;
}

// Every change in the editor goes straight into the selected row, so switching rows loses nothing.
void TfrmEditCommentSet::reCommentChange() {
    if (FLoadingEdit || GetLoading()) return;
    const QList<QTreeWidgetItem*> selected = lvComments->selectedItems();
    if (selected.size() != 1) return;
    QTreeWidgetItem* row = selected.first();
    const QString text = reComment->toHtml();
    const QSignalBlocker blocker(lvComments);
    row->setData(0, TextRole, text);
    row->setText(1, Summary(text));
    ControlChanged(reComment);
}

// Runs for any change of item data, not only for typed dates, hence the checks for column and for
// a text that really differs.
void TfrmEditCommentSet::lvCommentsEdited(QTreeWidgetItem* row, int column) {
    if (column != 0 || GetLoading()) return;
    const QString text = row->text(0);
    if (text == row->data(0, AcceptedDateRole).toString()) return;
    // The corrections below change the row again; blocked, they do not call this handler a second
    // time.
    const QSignalBlocker blocker(lvComments);
    // A text that is no date is replaced by the last accepted one. After "abc" is typed over a
    // valid date, that date returns and nothing is reported as changed.
    if (!TextDate(text).isValid()) {
        row->setText(0, row->data(0, AcceptedDateRole).toString());
        return;
    }
    row->setData(0, AcceptedDateRole, text);
    ControlChanged(lvComments);
}

// Only a row is made; the comment itself is created by WriteObject, so leaving without applying
// adds nothing to the model.
void TfrmEditCommentSet::btnAddClick() {
    const QString date = DateText(NowDateTime());
    auto* row = new QTreeWidgetItem({date, QString()});
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    row->setData(0, CommentRole, QVariant::fromValue(quintptr{0}));
    row->setData(0, TextRole, QString());
    // Stored and shown date are the same text, so the write sets a date only if the operator
    // changes it.
    row->setData(0, StoredDateRole, date);
    row->setData(0, StoredTextRole, QString());
    row->setData(0, AcceptedDateRole, date);
    {
        const QSignalBlocker blocker(lvComments);
        lvComments->addTopLevelItem(row);
    }
    // Selecting the new row alone loads its empty text into the editor, ready for typing.
    lvComments->clearSelection();
    lvComments->setCurrentItem(row);
    lvComments->setFocus();
    MarkModified(lvComments, false);
    reComment->setFocus();
}

// Takes the selected rows out of the list and remembers their comments; the model is untouched
// until the apply.
void TfrmEditCommentSet::btnDeleteClick() {
    QTreeWidgetItem* start = lvComments->currentItem();
    if (!start || !start->isSelected()) {
        const QList<QTreeWidgetItem*> selected = lvComments->selectedItems();
        start = selected.isEmpty() ? nullptr : selected.first();
    }
    // Finds the row to select afterwards, before anything is removed: the first unselected one
    // from the current row down. With B and C selected of A, B, C, D and B current, it is D; with
    // nothing left below, no row is selected.
    QTreeWidgetItem* next = nullptr;
    for (int i = start ? lvComments->indexOfTopLevelItem(start) : lvComments->topLevelItemCount();
         i < lvComments->topLevelItemCount() && !next; ++i)
        if (!lvComments->topLevelItem(i)->isSelected()) next = lvComments->topLevelItem(i);
    bool deleted = false;
    {
        const QSignalBlocker blocker(lvComments);
        // Backwards, so that a removal does not shift the rows still to be visited.
        for (int i = lvComments->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* row = lvComments->topLevelItem(i);
            if (!row->isSelected()) continue;
            // A row added since the last apply has no comment and just disappears.
            if (TComment* comment = RowComment(row)) FDeletedComments.push_back(comment);
            delete lvComments->takeTopLevelItem(i);
            deleted = true;
        }
    }
    if (!deleted) return;
    ControlChanged(lvComments);
    lvComments->clearSelection();
    if (next) lvComments->setCurrentItem(next);
    // Signals were blocked during the removal, so the editor and buttons are brought up to date by
    // hand, also when no next row exists.
    lvCommentsSelectItem();
}

void TfrmEditCommentSet::WriteObject() {
    TfrmEditObject::WriteObject();
    // Pairs left by an attempt that did not reach AfterApply are dropped. Their rows still carry
    // no comment, so this attempt creates new ones.
    FCreated.clear();
    // The list survives a failed apply and is walked again by the next, so comments already in
    // destruction are passed over.
    for (TComment* comment : FDeletedComments)
        if (comment->GetState() != osDestruction) comment->Destroy();
    auto* owner = dynamic_cast<TModelObject*>(GetObject());
    for (int i = 0; i < lvComments->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvComments->topLevelItem(i);
        const QString date = row->text(0);
        const QString text = RowText(row);
        TComment* comment = RowComment(row);
        const bool newRow = !comment;
        if (newRow) {
            // Made now, and dated now unless the operator gave another date.
            comment = TModelObject::Create<TComment>(Comments(), std::string());
            comment->SetOwnerObject(owner);
            // The address is not put into the row yet: only AfterApply does that, so a failed
            // write leaves no row pointing to a comment it created.
            FCreated.emplace_back(row, comment);
        }
        // A new comment gets its text even when empty; an existing one is written only if the text
        // differs from the stored one.
        if (newRow || text != row->data(0, StoredTextRole).toString())
            comment->SetComment(text.toStdString());
        // The row shows the day without the time, so an unedited date is not written back and the
        // comment keeps its exact moment.
        const bool dateEdited = date != row->data(0, StoredDateRole).toString();
        if (dateEdited) {
            const QDate day = TextDate(date);
            // Raised out of the write, so no later row is written.
            if (!day.isValid()) throw Exception(tr(SInvalidDate).arg(date).toStdString());
            comment->SetEntered(QDateToModelDate(day));
        }
    }
    // By now each row stands for one comment and the deleted ones have no row, so the row count is
    // the holder's comment count.
    if (auto* holder = dynamic_cast<TCardHolder*>(owner))
        holder->SetCommentCount(lvComments->topLevelItemCount());
}

void TfrmEditCommentSet::AfterApply() {
    TfrmEditObject::AfterApply();
    FDeletedComments.clear();
    // From here on these rows count as existing comments, and the next write changes them instead
    // of creating them again.
    for (const auto& [row, comment] : FCreated)
        row->setData(0, CommentRole, QVariant::fromValue(reinterpret_cast<quintptr>(comment)));
    FCreated.clear();
    for (int i = 0; i < lvComments->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvComments->topLevelItem(i);
        // The applied values become the basis for the next comparison, so a second apply without
        // edits writes no text or date.
        row->setData(0, StoredDateRole, row->text(0));
        row->setData(0, StoredTextRole, RowText(row));
    }
    // New rows were appended at the end and dates may have changed, so the order is restored now
    // that every row has its comment.
    SortRows();
}

// Builds one document from the selected rows in list order, whatever order they were selected in:
// a heading, then the date and text of each.
void TfrmEditCommentSet::PrintSelected(QPrinter& printer) {
    QTextDocument document;
    QTextCursor cursor(&document);
    const QFont base = font();
    QTextCharFormat heading;
    heading.setFontFamilies(base.families());
    heading.setFontWeight(QFont::Bold);
    heading.setForeground(Qt::black);
    heading.setFontPointSize(14);
    cursor.insertText(tr(SCommentsFor).arg(ObjectName()), heading);
    QTextCharFormat dateFormat = heading;
    dateFormat.setFontPointSize(12);
    for (int i = 0; i < lvComments->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvComments->topLevelItem(i);
        if (!row->isSelected()) continue;
        cursor.insertBlock();
        cursor.insertBlock();
        cursor.insertText(row->text(0), dateFormat);
        cursor.insertBlock();
        // Starts with plain formats, so the bold 12 point of the date does not carry over into the
        // comment.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        // The comment keeps its own formatting; the clipboard is not involved.
        cursor.insertFragment(QTextDocumentFragment::fromHtml(RowText(row)));
    }
    printer.setDocName(SCommentPrintJob);
    document.print(&printer);
}

// Prints straight to the default printer without a print dialog. With no default printer it asks
// for a PDF file instead, and cancelling that prints nothing.
void TfrmEditCommentSet::btnPrintClick() {
    if (lvComments->selectedItems().isEmpty()) return;
    QPrinter printer(QPrinter::HighResolution);
    if (QPrinterInfo::defaultPrinter().isNull()) {
        const QString file = QFileDialog::getSaveFileName(
            this, tr(SCommentsFor).arg(ObjectName()), QStringLiteral("Comment.pdf"), tr("PDF files (*.pdf)"));
        if (file.isEmpty()) return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
    PrintSelected(printer);
}

} // namespace kord
