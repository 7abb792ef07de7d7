#pragma once
// Chooses cardholders (persons and person groups, visitors and dismissed holders when the kinds allow)
// and, where the host allows, other personnel-side objects in two personnel trees; cardholders can also
// be picked by their additional fields. In category mode, used when the frame edits what an account may
// see, a whole category is held as a flag instead of a list; the host sets the flags before binding and
// reads them after applying.
#include "desk/controls/frameSelect.h"

#include <cstdint>
#include <typeinfo>
#include <unordered_map>

class QLabel;
class QToolButton;

namespace kord {

class TCardHolderFilter;
class TOBSet;
class TframePersonnelView;

// Object kinds of the personnel selection frame (SetObjectKinds); cardholders are always selectable.
inline constexpr uint16_t pkBadges = 0x0001;
inline constexpr uint16_t pkDoors = 0x0002;
inline constexpr uint16_t pkFields = 0x0004;
inline constexpr uint16_t pkFieldGroups = 0x0008;
inline constexpr uint16_t pkPersonnelFolder = 0x0010;
inline constexpr uint16_t pkSchedules = 0x0020;
inline constexpr uint16_t pkCards = 0x0040;
inline constexpr uint16_t pkVisitorAccessGroups = 0x0080;
inline constexpr uint16_t pkWorktimeTemplates = 0x0100;
inline constexpr uint16_t pkDismissed = 0x0200;
inline constexpr uint16_t pkVisitors = 0x0400;
inline constexpr uint16_t DefaultPersonnelKinds = 0x0210;

extern const char* const SAvailableEmployees;      // "Available employees"
extern const char* const SSelectedEmployees;       // "Selected employees"
extern const char* const SSelectEmployeesByFields; // "Select employees by fields..."

class TframePersonnelSelect : public TframeSelect {
public:
    explicit TframePersonnelSelect(QWidget* parent = nullptr);
    ~TframePersonnelSelect() override;

    // The cardholder filter every personnel selection frame of the program shares, so that the last
    // field criteria are offered again; made on first use.
    static TCardHolderFilter& SharedCardHolderFilter();

    uint16_t GetObjectKinds() const { return FObjectKinds; }
    void SetObjectKinds(uint16_t kinds);
    bool GetShowFolders() const { return FShowFolders; }
    void SetShowFolders(bool show);
    bool GetCategoryMode() const { return FCategoryMode; }
    void SetCategoryMode(bool mode) { FCategoryMode = mode; }

    bool GetAllWorktimeTemplates() const { return FAllWorktimeTemplates; }
    void SetAllWorktimeTemplates(bool value) { FAllWorktimeTemplates = value; }
    bool GetAllFields() const { return FAllFields; }
    void SetAllFields(bool value) { FAllFields = value; }
    bool GetAllBadges() const { return FAllBadges; }
    void SetAllBadges(bool value) { FAllBadges = value; }
    bool GetAllCardHolders() const { return FAllCardHolders; }
    void SetAllCardHolders(bool value) { FAllCardHolders = value; }
    bool GetAllFieldGroups() const { return FAllFieldGroups; }
    void SetAllFieldGroups(bool value) { FAllFieldGroups = value; }
    bool GetAllVisitorAccessGroups() const { return FAllVisitorAccessGroups; }
    void SetAllVisitorAccessGroups(bool value) { FAllVisitorAccessGroups = value; }
    bool GetAllSchedules() const { return FAllSchedules; }
    void SetAllSchedules(bool value) { FAllSchedules = value; }
    bool GetAllPersonnelDoors() const { return FAllPersonnelDoors; }
    void SetAllPersonnelDoors(bool value) { FAllPersonnelDoors = value; }

    void RefreshViews() override;
    // Fully expands the available tree.
    void ExpandAll();

    // Whether the object may be chosen under the current kinds.
    bool IsSelectable(const TOBPersistent* object) const;
    // Adds or removes the object; a person group or door group brings what lies below it. Selecting
    // passes over what the operator may not see or the kinds do not offer.
    void SelectPerson(TOBPersistent* object, bool select);
    void SelectPersonSet(TOBSet* set, bool select);

    // sender: the select-one button or the available tree's control selects, anything else unselects.
    void btnSelectOnePersonClick(QObject* sender);
    void btnSelectAllPersonsClick();
    void btnUnselectAllPersonsClick();
    void btnInvertSelectionClick();
    void btnSelectByFieldsClick();

    TframePersonnelView* framePersonnelUnselected = nullptr;
    TframePersonnelView* framePersonnelSelected = nullptr;
    QLabel* stAvailableEmployees = nullptr;
    QLabel* stSelectedEmployees = nullptr;
    QToolButton* btnSelectOnePerson = nullptr;
    QToolButton* btnSelectAllPersons = nullptr;
    QToolButton* btnUnselectOnePerson = nullptr;
    QToolButton* btnUnselectAllPersons = nullptr;
    QToolButton* btnInvertSelection = nullptr;
    QToolButton* btnSelectByFields = nullptr;

protected:
    void TargetAssigned() override;
    void TargetCleared() override;

private:
    // The kind bit of the object's class (0: a cardholder, or nothing the frame offers), found once per
    // class: the trees ask for every holder on each click.
    struct TClassKind {
        uint16_t Kind = 0;
        bool Holder = false;
        bool Visitor = false;
        bool PersonGroup = false;
        bool DoorGroup = false;
    };
    const TClassKind& ClassKind(const TOBPersistent* object) const;
    void AcceptNode(TframePersonnelView& tree, TOBPersistent* object, bool& accept);
    bool CountsAsSelected(const TOBPersistent* object) const;
    void ApplyPersonnelFolders();
    void SetAllFlags(bool value);
    // Each category held as a flag is listed member by member, and its flag cleared.
    void ListFlaggedCategories();
    bool CategoryAllowed(int32_t classRight) const;

    uint16_t FObjectKinds = DefaultPersonnelKinds;
    bool FShowFolders = false;
    bool FCategoryMode = false;
    bool FAllWorktimeTemplates = false;
    bool FAllFields = false;
    bool FAllBadges = false;
    bool FAllCardHolders = false;
    bool FAllFieldGroups = false;
    bool FAllVisitorAccessGroups = false;
    bool FAllSchedules = false;
    bool FAllPersonnelDoors = false;
    mutable std::unordered_map<const std::type_info*, TClassKind> FClassKinds;
};

} // namespace kord
