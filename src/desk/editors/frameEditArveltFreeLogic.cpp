/*
 * Edits what a controller does on each event of a reader, on detached copies that the frame owns.
 * One row number ties everything together: the event in ArveltEvents, the line in the tree and the
 * copy in FRows, null where there is no reaction. SetReader and Reload fill the copies from the
 * controller; editing, clearing and copying change just the copies until WriteReactions brings the
 * controller's set in line with them. For events that aren't common, the lowest bit of the event
 * index tells which side the reaction belongs to, while common events are taken whatever that bit
 * is.
 */
#include "desk/editors/frameEditArveltFreeLogic.h"

#include "core/hardware/ArveltReaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Reader.h"
#include "core/model/ModelSet.h"
#include "desk/common/DisplayStrings.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frmEditObject.h"
#include "desk/editors/frmSelectReader.h"
#include "desk/trees/frameHardwareView.h"
#include "rtl/StringUtils.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace kord {

// Stands in the Reaction column for the command, whose own text isn't shown there.
const char* const SReactionCommand = "Command";

namespace {

// The row isn't checked, so callers must pass one below RowCount.
bool IsCommonRow(size_t row) {
    return ArveltEvents[row].Common;
}

// Null for no reader and also for a reader whose device is not a TController, so callers need one
// test for both.
TController* ControllerOf(const TReader* reader) {
    return reader ? dynamic_cast<TController*>(reader->GetDevice()) : nullptr;
}

} // namespace

TframeEditArveltFreeLogic::TframeEditArveltFreeLogic(QWidget* parent) : QWidget(parent) {
    setObjectName("frameEditArveltFreeLogic");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvObjects = new QTreeWidget(this);
    lvObjects->setObjectName("lvObjects");
    lvObjects->setColumnCount(2);
    lvObjects->setHeaderLabels({tr("Event"), tr("Reaction")});
    lvObjects->setRootIsDecorated(false);
    lvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvObjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvObjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvObjects->header()->resizeSection(0, 240);
    layout->addWidget(lvObjects, 1);
    auto* buttons = new QHBoxLayout();
    btnEdit = new QPushButton(tr("&Edit..."), this);
    btnEdit->setObjectName("btnEdit");
    btnCopy = new QPushButton(tr("&Copy..."), this);
    btnCopy->setObjectName("btnCopy");
    btnClearAll = new QPushButton(tr("&Clear all"), this);
    btnClearAll->setObjectName("btnClearAll");
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnClearAll);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QObject::connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    QObject::connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
    QObject::connect(btnClearAll, &QPushButton::clicked, this, [this] { btnClearAllClick(); });
    // Goes through the button rather than calling btnEditClick, so a disabled button also stops
    // editing by double click.
    QObject::connect(lvObjects, &QTreeWidget::itemDoubleClicked, this, [this] { btnEdit->click(); });
    EnsureRows();
}

TframeEditArveltFreeLogic::~TframeEditArveltFreeLogic() {
    for (size_t row = 0; row < RowCount; ++row)
        FreeRow(row);
}

TController* TframeEditArveltFreeLogic::Controller() const {
    return ControllerOf(FReader);
}

// Reduces the device index to a side: indexes 0 and 2 give 0, 1 and 3 give 1. Without a reader the
// side is 0.
int32_t TframeEditArveltFreeLogic::ReaderIndex() const {
    return FReader ? FReader->GetDeviceIndex() & 1 : 0;
}

// The lines are created once in the order of ArveltEvents and afterwards only their second column
// changes. That order must stay, since a line's position is used as the index into FRows.
void TframeEditArveltFreeLogic::EnsureRows() {
    if (lvObjects->topLevelItemCount() == static_cast<int>(RowCount)) return;
    lvObjects->clear();
    for (const TArveltEvent& event : ArveltEvents)
        lvObjects->addTopLevelItem(new QTreeWidgetItem({DisplayText(event.Text), QString()}));
}

// Leaves the row null, so the old address can't be used or freed again. The tree isn't touched:
// callers that keep the frame in use must follow up with ShowRow.
void TframeEditArveltFreeLogic::FreeRow(size_t row) {
    TOBPersistent::FreeDetached(FRows[row]);
    FRows[row] = nullptr;
}

void TframeEditArveltFreeLogic::ShowRow(size_t row) {
    if (QTreeWidgetItem* item = lvObjects->topLevelItem(static_cast<int>(row)))
        item->setText(1, ReactionText(FRows[row]));
}

// An output and a command are joined by " + "; a command without an output gives just the word for
// it. An output index of -1, or one past the end of the table, adds no text.
QString TframeEditArveltFreeLogic::ReactionText(const TArveltReaction* reaction) {
    if (!reaction) return {};
    QString text;
    const int32_t output = reaction->GetOutputIndex();
    if (output >= 0 && output < static_cast<int32_t>(ArveltOutputStrings.size()))
        text = DisplayText(ArveltOutputStrings[static_cast<size_t>(output)]);
    if (!reaction->GetCommand().empty())
        text = text.isEmpty() ? tr(SReactionCommand) : text + " + " + tr(SReactionCommand);
    return text;
}

// Setting the same reader again keeps the edits not yet written. Null always reloads, which
// empties the rows. A reader whose controller has no reaction set counts as no reader.
void TframeEditArveltFreeLogic::SetReader(TReader* reader) {
    if (reader == FReader && reader) return;
    TController* controller = ControllerOf(reader);
    FReader = controller && controller->GetReactions() ? reader : nullptr;
    Reload();
}

void TframeEditArveltFreeLogic::Reload() {
    LoadReactions(FReader);
}

// Drops the working copies only; stored reactions are removed later, when WriteReactions finds
// their rows empty.
void TframeEditArveltFreeLogic::ClearReactions() {
    EnsureRows();
    for (size_t row = 0; row < RowCount; ++row) {
        FreeRow(row);
        ShowRow(row);
    }
}

// Works on the reader passed in, not on FReader, so CopyFromReader can load another reader's
// reactions into this frame. The rows are emptied first, even if there turns out to be nothing to
// load.
void TframeEditArveltFreeLogic::LoadReactions(TReader* reader) {
    ClearReactions();
    TController* controller = ControllerOf(reader);
    TModelSet* reactions = controller ? controller->GetReactions() : nullptr;
    if (!reactions) return;
    const int32_t readerIndex = reader->GetDeviceIndex() & 1;
    for (int32_t i = 0; i < reactions->GetCount(); ++i) {
        auto* stored = reactions->GetItemsAs<TArveltReaction>(i);
        if (!stored) continue;
        const int32_t row = FindArveltEventIndex(stored->GetEventIndex());
        if (row < 0) continue;
        const auto r = static_cast<size_t>(row);
        // A reader at device index 3 is on side 1: of two such events with indexes 6 and 7 it
        // takes 7 and leaves 6 to the other side.
        if (!IsCommonRow(r) && (stored->GetEventIndex() & 1) != readerIndex) continue;
        // If two stored reactions fall on the same row, the later one replaces the earlier, whose
        // copy is freed here.
        FreeRow(r);
        // Created without an owner, so edits don't reach the controller's set and the frame has to
        // free the copy itself.
        FRows[r] = TModelObject::Create<TArveltReaction>(nullptr, stored->GetName());
        FRows[r]->Assign(stored);
        ShowRow(r);
    }
}

// Starts with no output and no command, the state btnEditClick treats as empty, so a new reaction
// left unfilled isn't kept. An event code of 6 on side 1 becomes event index 7.
TArveltReaction* TframeEditArveltFreeLogic::NewRowReaction(size_t row) {
    auto* reaction = TModelObject::Create<TArveltReaction>(nullptr, std::string());
    reaction->SetController(Controller());
    reaction->SetEventIndex(ArveltEvents[row].Code | ReaderIndex());
    reaction->SetOutputIndex(-1);
    return reaction;
}

// Takes over the reaction and frees the one it replaces. Passing the row's present reaction frees
// nothing and just refreshes the text; null empties the row.
void TframeEditArveltFreeLogic::SetRowReaction(size_t row, TArveltReaction* reaction) {
    if (FRows.at(row) != reaction) FreeRow(row);
    FRows[row] = reaction;
    ShowRow(row);
}

void TframeEditArveltFreeLogic::btnEditClick() {
    QTreeWidgetItem* item = lvObjects->currentItem();
    // With extended selection the current line can be unselected, for example after Ctrl+click.
    // The first selected line is then edited, and without a selection nothing happens.
    if (!item || !item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = lvObjects->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.front();
    }
    if (!item) return;
    const auto row = static_cast<size_t>(lvObjects->indexOfTopLevelItem(item));
    TArveltReaction* reaction = FRows[row] ? FRows[row] : NewRowReaction(row);
    // The row owns the reaction from here on, edited or not.
    FRows[row] = reaction;
    const bool applied = OpenObjectEditor(reaction, false);
    // Checked whether or not the editor was applied, so cancelling on a new reaction leaves the
    // row empty again. A command made of blanks counts as none.
    if (reaction->GetOutputIndex() < 0 && StrTrim(reaction->GetCommand()).empty()) {
        FreeRow(row);
        reaction = nullptr;
    }
    SetRowReaction(row, reaction);
    if (applied) ControlChanged();
}

void TframeEditArveltFreeLogic::btnClearAllClick() {
    ClearReactions();
    ControlChanged();
}

// The caller owns the dialog. The filter is set before Rebuild so that it is in place when the
// tree is built; it refuses whatever is not a reader on a controller with a reaction set.
TfrmSelectReader* TframeEditArveltFreeLogic::CreateCopySourceDialog() {
    auto* dialog = new TfrmSelectReader(window());
    dialog->frameHardwareView1->OnAcceptObject = [](TframeHardwareView&, TOBPersistent* object,
                                                    bool& accept) {
        const auto* reader = dynamic_cast<TReader*>(object);
        const TController* controller = ControllerOf(reader);
        accept = controller && controller->GetReactions();
    };
    dialog->frameHardwareView1->Rebuild();
    dialog->frameHardwareView1->GetTreeControl()->expandAll();
    return dialog;
}

void TframeEditArveltFreeLogic::btnCopyClick() {
    // The pointer deletes the dialog here instead of leaving it to its parent window, which would
    // keep it until the window itself goes.
    std::unique_ptr<TfrmSelectReader> dialog(CreateCopySourceDialog());
    if (dialog->exec() != QDialog::Accepted) return;
    // Read before the reset below, because the selection lives in the dialog.
    TReader* source = dialog->SelectedReader();
    dialog.reset();
    if (source && source != FReader) CopyFromReader(source);
}

// Replaces all rows, so an event without a reaction at the source becomes empty here too. FReader
// doesn't change, and a later write goes to this frame's own controller.
void TframeEditArveltFreeLogic::CopyFromReader(TReader* source) {
    LoadReactions(source);
    for (size_t row = 0; row < RowCount; ++row) {
        TArveltReaction* reaction = FRows[row];
        if (!reaction) continue;
        reaction->SetController(Controller());
        // Moves the reaction to this reader's side: index 7 copied to side 0 becomes (7 & ~1) | 0
        // = 6. Without this WriteReactions would store it for the other side.
        if (!IsCommonRow(row)) reaction->SetEventIndex((reaction->GetEventIndex() & ~1) | ReaderIndex());
    }
    ControlChanged();
    // Called last, when the rows already carry this reader's controller and side.
    if (OnCopied) OnCopied(*this, source);
}

// Takes over the rows of another frame, or just the common ones, leaving the rest alone. It
// doesn't report a change; that is up to the caller.
void TframeEditArveltFreeLogic::CopyRows(const TframeEditArveltFreeLogic& source, bool commonOnly) {
    EnsureRows();
    for (size_t row = 0; row < RowCount; ++row) {
        if (commonOnly && !IsCommonRow(row)) continue;
        const TArveltReaction* from = source.FRows[row];
        if (!from) {
            FreeRow(row);
        } else {
            if (!FRows[row]) FRows[row] = TModelObject::Create<TArveltReaction>(nullptr, std::string());
            FRows[row]->Assign(const_cast<TArveltReaction*>(from));
            if (!IsCommonRow(row))
                FRows[row]->SetEventIndex((FRows[row]->GetEventIndex() & ~1) | ReaderIndex());
        }
        ShowRow(row);
    }
}

void TframeEditArveltFreeLogic::WriteReactions() {
    TController* controller = Controller();
    TModelSet* reactions = controller ? controller->GetReactions() : nullptr;
    if (!reactions) return;
    std::array<bool, RowCount> written{};
    // Counts down so that destroying an entry doesn't shift those still to be visited. Reactions
    // of the other side are left as they are; those whose event isn't in the table or whose row is
    // empty are destroyed.
    for (int32_t i = reactions->GetCount() - 1; i >= 0; --i) {
        auto* stored = reactions->GetItemsAs<TArveltReaction>(i);
        if (!stored) continue;
        const int32_t row = FindArveltEventIndex(stored->GetEventIndex());
        if (row >= 0 && !IsCommonRow(static_cast<size_t>(row)) &&
            (stored->GetEventIndex() & 1) != ReaderIndex())
            continue;
        if (row >= 0 && FRows[static_cast<size_t>(row)]) {
            // Updates the stored object in place, so it remains the same object in the set.
            stored->Assign(FRows[static_cast<size_t>(row)]);
            written[static_cast<size_t>(row)] = true;
        } else {
            stored->Destroy();
        }
    }
    // What is left are rows with no stored counterpart. Their contents are copied into new
    // objects, so the frame keeps its own copies and can be edited and written again.
    for (size_t row = 0; row < RowCount; ++row) {
        if (!FRows[row] || written[row]) continue;
        TModelObject::Create<TArveltReaction>(reactions, FRows[row]->GetName())->Assign(FRows[row]);
    }
}

void TframeEditArveltFreeLogic::ControlChanged() {
    // The frame itself keeps no modified flag. In a window of another kind the change is simply
    // not reported.
    if (auto* form = dynamic_cast<TfrmEditObject*>(window())) form->MarkModified(this, true);
}

} // namespace kord
