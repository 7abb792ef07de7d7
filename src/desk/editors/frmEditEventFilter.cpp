/*
 * Edits an event filter through four selection pages, each bound to one of the filter's sets.
 * SetObject binds the pages, ReadObject resets their working selections from the sets, and
 * WriteObject applies those selections back. Until then a choice lives in its page alone and is
 * reported through ControlChanged. The sets belong to the filter, so the pages are unbound when
 * the editor is destroyed.
 */
#include "desk/editors/frmEditEventFilter.h"

#include "core/access/Door.h"
#include "core/events/EventMessage.h"
#include "core/personnel/CardHolder.h"
#include "core/reports/HardwareEventFilter.h"
#include "desk/trees/frameDoorsSelect.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameMessagesSelect.h"
#include "desk/trees/framePersonnelSelect.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <initializer_list>

namespace kord {

const char* const SEditEventFilter = "Edit event filter";

namespace {

// Puts a frame on a tab page of its own. The frame was created as a child of the editor; here the
// page becomes its parent and so deletes it.
QWidget* AddPage(QTabWidget* tabs, const char* name, const char* caption, TframeSelect* frame) {
    auto* page = new QWidget(tabs);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    frame->setParent(page);
    layout->addWidget(frame);
    tabs->addTab(page, QObject::tr(caption));
    return page;
}

} // namespace

TfrmEditEventFilter::TfrmEditEventFilter(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditEventFilter");
    setWindowTitle(tr(SEditEventFilter));
    framePersonnelSelect1 = new TframePersonnelSelect(this);
    framePersonnelSelect1->setObjectName("framePersonnelSelect1");
    // Visitors pass doors too: an event of a visitor can be chosen besides those of employees.
    framePersonnelSelect1->SetObjectKinds(framePersonnelSelect1->GetObjectKinds() | pkVisitors);
    frameMessagesSelect1 = new TframeMessagesSelect(this);
    frameMessagesSelect1->setObjectName("frameMessagesSelect1");
    frameHardwareSelect1 = new TframeHardwareSelect(this);
    frameHardwareSelect1->setObjectName("frameHardwareSelect1");
    frameDoorsSelect1 = new TframeDoorsSelect(this);
    frameDoorsSelect1->setObjectName("frameDoorsSelect1");
    tsPersonnel = AddPage(pcMain, "tsPersonnel", "Personnel", framePersonnelSelect1);
    tsEvents = AddPage(pcMain, "tsEvents", "Events", frameMessagesSelect1);
    tsHardware = AddPage(pcMain, "tsHardware", "Hardware", frameHardwareSelect1);
    tsDoors = AddPage(pcMain, "tsDoors", "Doors", frameDoorsSelect1);
    // The list type is spelled out because the four pointers have different types, from which the
    // element type could not be deduced.
    for (TframeSelect* frame : std::initializer_list<TframeSelect*>{
             framePersonnelSelect1, frameMessagesSelect1, frameHardwareSelect1, frameDoorsSelect1})
        frame->OnChange = [this](TframeSelect& sender) { ControlChanged(&sender); };
    resize(720, 520);
}

TfrmEditEventFilter::~TfrmEditEventFilter() {
    // The pages let go of the filter's sets while the editor is whole.
    BindFrames(nullptr);
}

bool TfrmEditEventFilter::EditFilter(THardwareEventFilter* filter, bool showGeneral) {
    TfrmEditEventFilter editor(QApplication::activeWindow());
    // Hiding the tab leaves the page and its controls in place, so the base class can still read
    // and write them.
    editor.pcMain->setTabVisible(editor.pcMain->indexOf(editor.tsGeneral), showGeneral);
    if (!showGeneral) editor.pcMain->setCurrentWidget(editor.tsPersonnel);
    return editor.Execute(filter, false);
}

// Null unbinds all four pages; otherwise each page works on the set that the filter returned.
void TfrmEditEventFilter::BindFrames(THardwareEventFilter* filter) {
    framePersonnelSelect1->SetTargetSet(filter ? filter->GetCardHolders() : nullptr);
    frameHardwareSelect1->SetTargetSet(filter ? filter->GetHardware() : nullptr);
    frameMessagesSelect1->SetTargetSet(filter ? filter->GetEventMessages() : nullptr);
    frameDoorsSelect1->SetTargetSet(filter ? filter->GetDoors() : nullptr);
}

// The base takes the object first, since the binding uses what GetObject then returns. An object
// of another type gives null, which also releases the sets of an earlier filter.
void TfrmEditEventFilter::SetObject(TOBPersistent* object) {
    TfrmEditModelObject::SetObject(object);
    BindFrames(dynamic_cast<THardwareEventFilter*>(GetObject()));
}

void TfrmEditEventFilter::ReadObject() {
    TfrmEditModelObject::ReadObject();
    // The stored members replace the working selections, as the base does with its controls; a page
    // bound only after the first read starts from them anyway.
    for (TframeSelect* frame : std::initializer_list<TframeSelect*>{
             framePersonnelSelect1, frameMessagesSelect1, frameHardwareSelect1, frameDoorsSelect1})
        if (frame->GetTargetSet()) {
            // Order matters: the views are redrawn from the selection, so it has to be reset
            // first. Unbound pages are skipped because they have no set to read.
            frame->ResetSelection();
            frame->RefreshViews();
        }
}

void TfrmEditEventFilter::WriteObject() {
    TfrmEditModelObject::WriteObject();
    // Each page writes its own selection to the set it was bound to in BindFrames.
    for (TframeSelect* frame : std::initializer_list<TframeSelect*>{
             framePersonnelSelect1, frameMessagesSelect1, frameHardwareSelect1, frameDoorsSelect1})
        frame->ApplySelection();
}

} // namespace kord
