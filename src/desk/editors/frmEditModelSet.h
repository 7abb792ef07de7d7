#pragma once
// A small dialog in which the operator chooses the members of a model set (the cardholders of a
// worktime rule, the rooms adjoining a territory) with one of the two-tree selection frames. The frame
// follows the set's class unless the caller names one; the chosen members are written by the dialog's
// apply, in its transaction.
#include "desk/editors/frmEditObject.h"

#include <functional>

namespace kord {

class TModelSet;
class TframeSelect;

extern const char* const SSelectObjects; // "Select objects"

// Makes a selection frame on the given parent: what the dialog hosts.
using TframeSelectClass = std::function<TframeSelect*(QWidget* parent)>;

template <class TFrame>
TframeSelectClass FrameClassOf() {
    return [](QWidget* parent) -> TframeSelect* { return new TFrame(parent); };
}

class TfrmEditModelSet : public TfrmEditObject {
public:
    // frameClass: none to choose the frame by the set's class; excludeDismissed: a cardholder set's
    // frame does not offer dismissed holders. A frame class given here makes the frame at once, for the
    // caller to configure before SetObject.
    explicit TfrmEditModelSet(TframeSelectClass frameClass = nullptr, bool excludeDismissed = false,
                              QWidget* parent = nullptr);
    ~TfrmEditModelSet() override;

    // Runs the dialog on the set; answers whether it ended with OK (an Apply followed by Cancel answers
    // false). The frame is activated once the dialog is on screen.
    static bool EditSet(TModelSet* set, TframeSelectClass frameClass, bool excludeDismissed,
                        QWidget* parent = nullptr);

    // The set binds the frame (made first when missing); none frees the frame.
    void SetObject(TOBPersistent* object) override;
    // The modal run: the frame's Activate is queued to follow the dialog's showing.
    int exec() override;

    TframeSelect* GetSelectFrame() const { return FSelectFrame; }

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    void CreateSelectFrame(TModelSet* set);
    void InstallFrame();

    TframeSelect* FSelectFrame = nullptr;
    TframeSelectClass FFrameClass;
    bool FExcludeDismissed = false;
};

} // namespace kord
