#pragma once
// The editor of a cardholder: a person, a person group or the dismissed-personnel group. Besides the
// name and the user-defined fields it edits the holder's access rights and its cards.
//
// A holder shares its parent group's access (and worktime scheme and owned rooms) or owns its own. An
// "Inherit ..." box switches between the two: cleared on a holder that still shares, the frame shows a
// private copy of what the holder shares, which the apply makes the holder's own; checked again, the
// frame shows the parent's again, and the copy waits, edits and all, in case the box is cleared again
// before the apply. Copies are let go only once an apply has committed: a failed one keeps them, so the
// next apply writes the same edits.
#include "desk/editors/frmEditModelObject.h"

#include <memory>

class QCheckBox;
class QPushButton;

namespace kord {

class TAccessGroup;
class TAccessSet;
class TCardHolder;
class TCardSet;
class TframeEditAccessSet;
class TframeEditAccessSetSimple;
class TframeEditCardSet;
class TframeEditObject;

extern const char* const SInheritAccessOf; // "Inherit access of "
extern const char* const
    SAccessContainsErrors; // "Access contains errors:\n%1\nWould you like to fix them now?"
extern const char* const SSaveChangesQuestion; // "Would you like to save changes made?"
extern const char* const SNoCardsToDeactivate; // "There are no cards to deactivate."

// One thing a holder shares with its parent group or owns: the box that chooses, what its frames show,
// and the private copy they show while the box is cleared on a holder that still shares.
class TInheritedPart {
public:
    TInheritedPart(QCheckBox* box, const char* captionPrefix) : FBox(box), FCaptionPrefix(captionPrefix) {}
    virtual ~TInheritedPart();
    TInheritedPart(const TInheritedPart&) = delete;
    TInheritedPart& operator=(const TInheritedPart&) = delete;

    // The box: enabled with a parent, checked when the holder does not own the part, captioned with the
    // name of the holder the parent takes it from.
    void Read(const TCardHolder& holder);
    // Shows the parent's part (box checked), the holder's own (cleared, owning) or the private copy
    // (cleared, still sharing; made once).
    void Bind(TCardHolder* holder);
    // The holder owns the part exactly when the box is cleared.
    void WriteOwn(TCardHolder& holder) { SetOwn(holder, !GetInherited()); }
    bool GetInherited() const;
    QCheckBox* GetBox() const { return FBox; }
    TOBPersistent* GetCopy() const { return FCopy; }
    void FreeCopy();

protected:
    virtual bool Owns(const TCardHolder& holder) const = 0;
    // The holder the parent takes the part from.
    virtual TCardHolder* OwnerOf(const TCardHolder& parent) const = 0;
    virtual void SetOwn(TCardHolder& holder, bool own) = 0;
    // The holder's part as it stands (the shared one while it shares).
    virtual TOBPersistent* PartOf(const TCardHolder& holder) const = 0;
    virtual TOBPersistent* MakeCopy(TOBPersistent* part) = 0;
    // Binds the frames to the part (none: unbound).
    virtual void Show(TOBPersistent* part) = 0;
    // Before the frames show something else: what they hold for the copy goes into it.
    virtual void KeepInCopy() {}
    TOBPersistent* GetShown() const { return FShown; }

private:
    QCheckBox* FBox;
    const char* FCaptionPrefix;
    TOBPersistent* FCopy = nullptr;
    TOBPersistent* FShown = nullptr;
};

class TfrmEditCardHolder : public TfrmEditModelObjectWithFields {
public:
    explicit TfrmEditCardHolder(QWidget* parent = nullptr);
    ~TfrmEditCardHolder() override;

    void SetObject(TOBPersistent* object) override;
    void SetSimpleAccessEditor(bool value);
    bool GetSimpleAccess() const { return FSimpleAccess; }
    // The access frame in use: the full list or the simple one.
    TframeEditObject* GetAccessFrame() const { return FAccessFrame; }
    bool GetAccessEdited() const { return FAccessEdited; }
    // The private copy of the accesses while the holder still shares them; none otherwise.
    TAccessSet* GetOwnAccessCopy() const;

    // Keeps the record of the controllers that hold the group consistent with its new accesses: a
    // controller whose items differ from those of the old accesses (snapshot) loses its elements, as
    // does every controller the old accesses did not reach; the others keep theirs and are not loaded
    // again.
    static void RefreshLoadedElements(TAccessGroup& group, TAccessSet& snapshot);

    QWidget* tsAccess = nullptr;
    QCheckBox* cbInheritAccess = nullptr;
    TframeEditAccessSet* frameEditAccessSet1 = nullptr;
    TframeEditAccessSetSimple* frameEditAccessSetSimple1 = nullptr;
    QWidget* tsCards = nullptr;
    TframeEditCardSet* frameEditCardSet1 = nullptr;
    QPushButton* btnActivate = nullptr;
    QPushButton* btnDeactivate = nullptr;

    void frameEditCardSet1btnAddClick();
    void btnActivateClick();
    void btnDeactivateClick();

protected:
    void ReadObject() override;
    void WriteObject() override;
    void WriteDependents() override;
    void UpdateControls(QObject* changed) override;
    void BeforeApply() override;
    void AfterApply() override;
    // Binds the access frame to the set it must show.
    virtual void BindAccessFrame();

private:
    class TAccessPart;

    TCardHolder* Holder() const;
    void SetPageVisible(QWidget* page, bool visible);
    // Applies what is pending; false (the error shown) when that failed.
    bool ApplyPending();

    TCardSet* FSelectedCards = nullptr;
    bool FSimpleAccess = false;
    TframeEditObject* FAccessFrame = nullptr;
    bool FAccessEdited = false;
    std::unique_ptr<TAccessPart> FAccessPart;
};

} // namespace kord
