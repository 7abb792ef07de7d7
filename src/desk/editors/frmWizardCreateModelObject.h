#pragma once
// The step-by-step creation wizards: a welcome step and pages that each take part in a run or not, all
// sharing one creation-data object. A page is filled from the data when it is entered and writes into it
// when it is left by Next or Finish; left by Back, Cancel or closing the window it is abandoned and
// writes nothing unless it says so. A wizard is made once and run again for every use.
#include "core/model/ModelSet.h"

#include <QtWidgets/QWizard>
#include <QtWidgets/QWizardPage>

#include <string>
#include <vector>

class QLabel;

namespace kord {

class TfrmWizardCreateModelObject;

// One page of a creation wizard.
class TFrameWizard : public QWizardPage {
public:
    explicit TFrameWizard(QWidget* parent = nullptr);

    // The data of the run; none between runs.
    void* GetData() const { return FData; }
    // Whether the operator may go on from this page.
    void SetStepDone(bool done);
    bool GetStepDone() const { return FStepDone; }
    // The handler the page's controls call on a change: the page is checked again.
    void ControlChanged(QObject* sender);
    TfrmWizardCreateModelObject* GetWizard() const;

    virtual QString GetInstruction() const = 0;
    virtual QString GetTitle() const = 0;
    virtual bool ValidateDone(QObject* sender);
    virtual void AfterStepStart() {}
    // Fills the page from the data.
    virtual void BeforeStepStart() {}
    // Writes the page into the data (nothing when abandoned, unless the page says otherwise).
    virtual void AfterStepFinish(bool abandoned);
    virtual bool IsStepEnabled() const { return true; }

    bool isComplete() const override { return FStepDone; }

private:
    friend class TfrmWizardCreateModelObject;
    void* FData = nullptr;
    bool FStepDone = false;
};

class TfrmWizardCreateModelObject : public QWizard {
public:
    explicit TfrmWizardCreateModelObject(QWidget* parent = nullptr);
    ~TfrmWizardCreateModelObject() override;

    // Runs the wizard in its start mode; true when the operator finished and the work was done.
    virtual bool Run(int32_t mode) = 0;
    // Moves to a step (0 the welcome step, pages from 1), also to one the navigation would skip.
    virtual void SetStep(int index);
    virtual bool IsWelcomeStepEnabled() const { return true; }

    int32_t GetCreatedCount() const { return static_cast<int32_t>(FCreatedObjects.size()); }
    TOBPersistent* GetCreatedObject(int32_t index) const;
    void SetCreatedObjects(const std::vector<TOBPersistent*>& objects);

    // The page shown; none on the welcome step or between runs.
    TFrameWizard* GetActiveFrame() const;
    // The page of a step (1 ..); none for another number.
    TFrameWizard* GetFrame(int index) const;
    int GetStep() const { return currentId(); }
    int GetFrameCount() const { return static_cast<int>(FFrames.size()); }

    // The welcome step's title and text.
    void SetWelcome(const QString& title, const QString& text);

    int nextId() const override;
    bool validateCurrentPage() override;
    void cleanupPage(int id) override;
    void done(int result) override;

protected:
    // The wizard's pages, in their order; the wizard owns them.
    void AddFrame(TFrameWizard* frame);
    // Shows the wizard with the data handed to every page; answers whether the operator finished.
    bool Execute(void* creation);
    // Called after every step change.
    virtual void StepChanged() {}

    QWizardPage* FWelcome = nullptr;
    QLabel* lblWelcome = nullptr;

private:
    // The first step after (or before, backward) the given one that takes part; -1 for none.
    int EnabledStep(int from, int direction) const;
    void EnterStep(int id);
    void LeaveStep(bool abandoned);

    std::vector<TFrameWizard*> FFrames;
    std::vector<TKeepAlive> FCreatedObjects;
    // The page entered and not yet left.
    TFrameWizard* FEntered = nullptr;
    // The step a SetStep asks for while it moves there.
    int FJump = -1;
};

} // namespace kord
