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

#include "core/graphics/GraphicsTypes.h"

#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kord {

class TAccessGroup;
class TCardHolderWorktimePage;
class TAccessSet;
class TCardHolder;
class TCardSet;
class TframeEditAccessSet;
class TframeEditAccessSetSimple;
class TframeEditCardSet;
class TframeEditObject;
class TframeEditRoomSet;
class TframeEditWorkingTerritory;
class TfrmEditModelSet;
class TRoomSet;
class TWorkingTerritory;
class TWebAccess;

extern const char* const SInheritAccessOf;   // "Inherit access of "
extern const char* const SInheritWorktimeOf; // "Inherit worktime of "
extern const char* const
    SAccessContainsErrors; // "Access contains errors:\n%1\nWould you like to fix them now?"
extern const char* const SSaveChangesQuestion; // "Would you like to save changes made?"
extern const char* const SNoCardsToDeactivate; // "There are no cards to deactivate."
extern const char* const SRotateLeftHint;      // "Rotate left (counterclockwise)"
extern const char* const SRotateRightHint;     // "Rotate right (clockwise)"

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

    // The Photo page: the picture as the operator has it, stored by the apply only when changed.
    QWidget* tsPhoto = nullptr;
    QWidget* imgPhoto = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btScan = nullptr;
    QPushButton* btnWebCamera = nullptr;
    QPushButton* btnRotateLeft = nullptr;
    QPushButton* btnRotateRight = nullptr;
    // The Badge page.
    QWidget* tsBadge = nullptr;
    QComboBox* cbBadge = nullptr;
    // The WEB access page.
    QWidget* tsWebAccess = nullptr;
    QCheckBox* cbWebAccessEnabled = nullptr;
    QLineEdit* edWebLogin = nullptr;
    QLineEdit* edWebPassword = nullptr;
    QLineEdit* edConfirmWebPassword = nullptr;
    QCheckBox* cbPersonalOrganizer = nullptr;
    QCheckBox* cbQuickReports = nullptr;
    QCheckBox* cbVisitRegistration = nullptr;
    QPushButton* btPermittedReports = nullptr;
    // The Working territory page (its box mirrors the Worktime page's) and the Room owner page.
    QWidget* tsWorkingTerritory = nullptr;
    QCheckBox* cbInheritWorktime2 = nullptr;
    TframeEditWorkingTerritory* frameEditWorkingTerritory1 = nullptr;
    QWidget* tsRoomOwner = nullptr;
    QCheckBox* cbInheritOwningRooms = nullptr;
    TframeEditRoomSet* frameEditOwningRooms = nullptr;
    // The private copies of the territory and of the owned rooms while the holder still shares them.
    TWorkingTerritory* GetTerritoryCopy() const;
    TRoomSet* GetOwningRoomsCopy() const;

    void frameEditCardSet1btnAddClick();
    void btnActivateClick();
    void btnDeactivateClick();
    void btnImportClick();
    void btnExportClick();
    void btnClearClick();
    void btnRotateClick(bool left);
    void btnWebCameraClick();
    void cbBadgeChange();
    void btPermittedReportsClick();

    // The picture file taken in (any format the image readers know); false, the reason shown, when it
    // cannot be read.
    bool ImportPhoto(const QString& fileName);
    // The picture written in the format the file name's suffix says; false, the reason shown, on failure.
    bool ExportPhoto(const QString& fileName);
    // A picture from elsewhere (the camera window's JPEG) becomes the photo.
    void SetPhotoFile(TGraphicClassId graphicClass, std::vector<uint8_t> picture);
    const QImage& GetPhoto() const { return FPhoto; }
    bool GetPhotoChanged() const { return FPhotoChanged; }
    TWebAccess* GetWebAccessCopy() const { return FWebAccessCopy; }
    // The Worktime page: the holder's worktime scheme, shared or its own.
    TCardHolderWorktimePage* GetWorktimePage() const { return FWorktimePage.get(); }
    // The model-set dialog configured for the web account's permitted objects, bound to the copy.
    std::unique_ptr<TfrmEditModelSet> CreatePermittedObjectsDialog();
    // The class flags and the permitted objects.
    static void CopyWebAccessPermissions(const TWebAccess& source, TWebAccess& target);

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
    class TTerritoryPart;
    class TOwningRoomsPart;

    TCardHolder* Holder() const;
    void SetPageVisible(QWidget* page, bool visible);
    void CreatePhotoPage();
    void CreateBadgePage();
    void CreateWebAccessPage();
    void ReadPhoto();
    void ReadBadge();
    void ReadWebAccess();
    void WritePhoto();
    void WriteBadge();
    void SaveWebAccess();
    void ShowPhoto();
    void PhotoChanged(QObject* control);
    // Makes the WEB access page current, focuses the edit and raises the text.
    [[noreturn]] void FailOnWebAccess(QLineEdit* edit, const char* text);
    // Applies what is pending; false (the error shown) when that failed.
    bool ApplyPending();
    // The working territory and owned rooms: each page's share of the editor's load, apply and controls.
    void CreateRoomPages();
    void SetRoomPagesObject(TCardHolder* holder);
    void ReadRoomPages(const TCardHolder& holder);
    void WriteRoomOwnership(TCardHolder& holder);
    void WriteRoomDependents(TCardHolder& holder);
    void UpdateRoomPages(QObject* changed);
    void AfterRoomPagesApply();

    TCardSet* FSelectedCards = nullptr;
    bool FSimpleAccess = false;
    TframeEditObject* FAccessFrame = nullptr;
    bool FAccessEdited = false;
    std::unique_ptr<TAccessPart> FAccessPart;
    std::unique_ptr<TTerritoryPart> FTerritoryPart;
    std::unique_ptr<TOwningRoomsPart> FOwningRoomsPart;
    // The photo as shown, and the file it is to be stored from once changed.
    QImage FPhoto;
    TGraphicClassId FPhotoClass = gcJPEGImage;
    std::vector<uint8_t> FPhotoData;
    bool FPhotoChanged = false;
    TWebAccess* FWebAccessCopy = nullptr;
    bool FWebPasswordChanged = false;
    std::unique_ptr<TCardHolderWorktimePage> FWorktimePage;
};

} // namespace kord
