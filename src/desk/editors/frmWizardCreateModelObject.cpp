/*
 * Carries one run of a step wizard on top of QWizard: id 0 is the welcome page and the frames
 * follow from 1. Execute() gives every frame the same data pointer, shows the dialog and takes the
 * pointer away again. A change of page arrives in EnterStep(), and Next, Finish, Back and Cancel
 * all leave a frame through LeaveStep(), where FEntered makes sure AfterStepFinish() runs once per
 * entry.
 */
#include "desk/editors/frmWizardCreateModelObject.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TFrameWizard::TFrameWizard(QWidget* parent) : QWizardPage(parent) {}

void TFrameWizard::SetStepDone(bool done) {
    // The signal makes QWizard work out its buttons again, so only a real change is announced.
    if (FStepDone == done) return;
    FStepDone = done;
    emit completeChanged();
}

void TFrameWizard::ControlChanged(QObject* sender) {
    SetStepDone(ValidateDone(sender));
}

TfrmWizardCreateModelObject* TFrameWizard::GetWizard() const {
    return dynamic_cast<TfrmWizardCreateModelObject*>(wizard());
}

bool TFrameWizard::ValidateDone(QObject*) {
    return true;
}

void TFrameWizard::AfterStepFinish(bool) {}

TfrmWizardCreateModelObject::TfrmWizardCreateModelObject(QWidget* parent) : QWizard(parent) {
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setOption(QWizard::HaveHelpButton, false);
    FWelcome = new QWizardPage(this);
    FWelcome->setObjectName("WelcomeStep");
    lblWelcome = new QLabel(FWelcome);
    lblWelcome->setObjectName("lblWelcome");
    lblWelcome->setWordWrap(true);
    (new QVBoxLayout(FWelcome))->addWidget(lblWelcome);
    setPage(0, FWelcome);
    QObject::connect(this, &QWizard::currentIdChanged, this, [this](int id) { EnterStep(id); });
}

TfrmWizardCreateModelObject::~TfrmWizardCreateModelObject() {
    LeaveStep(true);
}

void TfrmWizardCreateModelObject::SetWelcome(const QString& title, const QString& text) {
    FWelcome->setTitle(title);
    lblWelcome->setText(text);
}

TOBPersistent* TfrmWizardCreateModelObject::GetCreatedObject(int32_t index) const {
    // Throws for an index out of range, -1 included, as the cast turns it into a huge number.
    return FCreatedObjects.at(static_cast<size_t>(index)).Get();
}

void TfrmWizardCreateModelObject::SetCreatedObjects(const std::vector<TOBPersistent*>& objects) {
    FCreatedObjects.clear();
    FCreatedObjects.reserve(objects.size());
    for (TOBPersistent* object : objects)
        FCreatedObjects.emplace_back(object);
}

TFrameWizard* TfrmWizardCreateModelObject::GetActiveFrame() const {
    return dynamic_cast<TFrameWizard*>(currentPage());
}

TFrameWizard* TfrmWizardCreateModelObject::GetFrame(int index) const {
    if (index < 1 || index > static_cast<int>(FFrames.size())) return nullptr;
    return FFrames[static_cast<size_t>(index - 1)];
}

void TfrmWizardCreateModelObject::AddFrame(TFrameWizard* frame) {
    FFrames.push_back(frame);
    // Title and instruction are read once, here, while the frame has no data yet, so they cannot
    // depend on the run.
    frame->setTitle(frame->GetTitle());
    frame->setSubTitle(frame->GetInstruction());
    setPage(static_cast<int>(FFrames.size()), frame);
}

// The given step itself is not tried. In the device wizard, going forward from 3 with State 3
// gives 4, and from 2 with State 1 gives -1.
int TfrmWizardCreateModelObject::EnabledStep(int from, int direction) const {
    for (int step = from + direction; step >= 0 && step <= static_cast<int>(FFrames.size());
         step += direction)
        if (step == 0 ? IsWelcomeStepEnabled() : GetFrame(step)->IsStepEnabled()) return step;
    return -1;
}

int TfrmWizardCreateModelObject::nextId() const {
    if (FJump >= 0) return FJump;
    return EnabledStep(currentId(), 1);
}

bool TfrmWizardCreateModelObject::Execute(void* creation) {
    // Filled before restart(), which shows the start page and so already calls EnterStep().
    for (TFrameWizard* frame : FFrames) {
        frame->FData = creation;
        frame->FStepDone = false;
    }
    const int start = IsWelcomeStepEnabled() ? 0 : EnabledStep(0, 1);
    setStartId(start < 0 ? 0 : start);
    restart();
    const bool finished = exec() == QDialog::Accepted;
    // Does nothing if the page was already left. Otherwise the page may still use its data, so
    // this comes before the pointers are reset.
    LeaveStep(true);
    // The pages meet no data between runs.
    for (TFrameWizard* frame : FFrames)
        frame->FData = nullptr;
    return finished;
}

void TfrmWizardCreateModelObject::SetStep(int index) {
    if (index == currentId() || !page(index)) return;
    const QList<int> visited = visitedIds();
    if (visited.contains(index)) {
        while (currentId() != index && currentId() != -1)
            back();
        return;
    }
    // The page being left still goes through validateCurrentPage() and writes its data, but
    // isComplete() is not asked. The reset after next() matters when validation refuses and
    // EnterStep() never runs.
    FJump = index;
    next();
    FJump = -1;
}

bool TfrmWizardCreateModelObject::validateCurrentPage() {
    if (!QWizard::validateCurrentPage()) return false;
    LeaveStep(false);
    return true;
}

void TfrmWizardCreateModelObject::cleanupPage(int id) {
    if (FEntered && page(id) == FEntered) LeaveStep(true);
    QWizard::cleanupPage(id);
}

void TfrmWizardCreateModelObject::done(int result) {
    // An accepted run needs nothing here: QWizard::done() validates the current page, and that
    // leaves it as finished.
    if (result == QDialog::Rejected) LeaveStep(true);
    QWizard::done(result);
}

void TfrmWizardCreateModelObject::EnterStep(int id) {
    // Arrived: the way on is the navigation's again when the buttons are laid out for this step.
    FJump = -1;
    LeaveStep(true);
    auto* frame = dynamic_cast<TFrameWizard*>(page(id));
    if (frame && frame->FData) {
        // Set before the page's own calls, so that a jump made by one of them finds the page to
        // leave.
        FEntered = frame;
        frame->SetStepDone(false);
        frame->BeforeStepStart();
        frame->AfterStepStart();
    }
    StepChanged();
}

void TfrmWizardCreateModelObject::LeaveStep(bool abandoned) {
    // Cleared before the call, so that a nested LeaveStep() finds nothing and the page is not left
    // twice.
    TFrameWizard* frame = std::exchange(FEntered, nullptr);
    if (frame) frame->AfterStepFinish(abandoned);
}

} // namespace kord
