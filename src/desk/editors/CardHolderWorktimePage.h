#pragma once
// The cardholder editor's Worktime page: the regulations and the tolerances of the holder's worktime
// scheme, shared with the parent group or the holder's own. While the inherit box is cleared on a holder
// that still shares, the page edits a private copy of the shared scheme, which the apply makes the
// holder's own.
#include "desk/editors/frmEditCardHolder.h"

class QCheckBox;
class QLabel;
class QTabWidget;
class QWidget;

namespace kord {

class TCardHolder;
class TframeEditWorktimeDeviations;
class TframeEditWorktimeRuleSet;
class TWTScheme;

class TCardHolderWorktimePage : public TInheritedPart {
public:
    // Builds the page as the tab before the given one (none: the last).
    TCardHolderWorktimePage(QTabWidget* pages, QWidget* before);
    ~TCardHolderWorktimePage() override;

    // The holder differs from the edited one: no copy of another holder's scheme is kept.
    void SetHolder(TCardHolder* holder);
    // The box, the frames' binding and whether the page shows.
    void ReadHolder(TCardHolder* holder, bool permitted);
    // The frames follow the box; they are enabled exactly when it is cleared.
    void Update(TCardHolder* holder, QObject* changed);
    // After the frames wrote: an own scheme takes what the private copy holds.
    void WriteCopy(TCardHolder* holder);
    // Committed: the copy has done its work.
    void Applied(TCardHolder* holder);
    TWTScheme* GetSchemeCopy() const;

    QWidget* tsWorktime = nullptr;
    QCheckBox* cbInheritWorktime = nullptr;
    TframeEditWorktimeRuleSet* frameEditWorktimeRuleSet1 = nullptr;
    QLabel* lblDeviations = nullptr;
    TframeEditWorktimeDeviations* frameEditWorktimeDeviations1 = nullptr;

protected:
    bool Owns(const TCardHolder& holder) const override;
    TCardHolder* OwnerOf(const TCardHolder& parent) const override;
    void SetOwn(TCardHolder& holder, bool own) override;
    TOBPersistent* PartOf(const TCardHolder& holder) const override;
    TOBPersistent* MakeCopy(TOBPersistent* part) override;
    void Show(TOBPersistent* part) override;
    void KeepInCopy() override;

private:
    QTabWidget* FPages;
};

} // namespace kord
