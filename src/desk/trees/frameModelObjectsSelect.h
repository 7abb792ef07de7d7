#pragma once
// Chooses a set of model objects of many kinds at once (what an account may see): hardware-side,
// personnel-side, reports and doors, each kind on a page of its own with the ordinary two-tree frame of
// that kind. The edited set is split over the pages when bound and joined again when applied; objects
// that no page offers are kept as they are.
#include "desk/controls/frameSelect.h"

#include <cstdint>
#include <functional>
#include <vector>

class QTabWidget;

namespace kord {

class TframeDoorsSelect;
class TframeHardwareSelect;
class TframePersonnelSelect;
class TframeReportsSelect;

// The kinds the pages offer.
inline constexpr uint16_t ModelObjectsHardwareKinds = 0x880F;
inline constexpr uint16_t ModelObjectsPersonnelKinds = 0x03BF;

extern const char* const SHardwarePage;  // "Hardware"
extern const char* const SPersonnelPage; // "Personnel"
extern const char* const SReportsPage;   // "Reports"
extern const char* const SDoorsPage;     // "Doors"

class TframeModelObjectsSelect : public TframeSelect {
public:
    explicit TframeModelObjectsSelect(QWidget* parent = nullptr);
    ~TframeModelObjectsSelect() override;

    // Shows the Reports and Doors pages as the flags say.
    void Activate() override;
    // Each page applies into its set, the elevator floors bring their readers, and the pages' sets
    // (with the objects no page offers) become the bound set's members.
    void ApplySelection() override;
    void RefreshViews() override;

    bool GetShowReports() const { return FShowReports; }
    void SetShowReports(bool value) { FShowReports = value; }
    bool GetShowDoors() const { return FShowDoors; }
    void SetShowDoors(bool value) { FShowDoors = value; }

    // The hardware and personnel pages in category mode, each "all of a class" mark as `permitted`
    // answers for its class (an operator's or a web account's class permissions).
    void SetClassMarks(const std::function<bool(int32_t)>& permitted);

    // The set of the page that takes the object; none for an object no page offers.
    TModelSet* PageSetFor(const TOBPersistent* object) const;
    TModelSet* GetHardwareObjects() const { return FHardwareObjects; }
    TModelSet* GetPersonnelObjects() const { return FPersonnelObjects; }
    TModelSet* GetReportObjects() const { return FReportObjects; }
    TModelSet* GetDoorObjects() const { return FDoorObjects; }

    QTabWidget* pcObjects = nullptr;
    QWidget* tsHardware = nullptr;
    QWidget* tsPersonnel = nullptr;
    QWidget* tsReports = nullptr;
    QWidget* tsDoors = nullptr;
    TframeHardwareSelect* frameHardwareSelect1 = nullptr;
    TframePersonnelSelect* framePersonnelSelect1 = nullptr;
    TframeReportsSelect* frameReportsSelect1 = nullptr;
    TframeDoorsSelect* frameDoorsSelect1 = nullptr;

protected:
    void TargetAssigned() override;
    void TargetCleared() override;

private:
    std::vector<TframeSelect*> PageFrames() const;
    void BindPages(bool bind);
    // Readers of elevator masters follow the floors chosen on the Doors page.
    void ApplyElevatorFloors();

    TModelSet* FHardwareObjects = nullptr;
    TModelSet* FPersonnelObjects = nullptr;
    TModelSet* FReportObjects = nullptr;
    TModelSet* FDoorObjects = nullptr;
    // Members of the bound set that no page offers: written back as they were.
    TModelSet* FOtherObjects = nullptr;
    bool FShowReports = true;
    bool FShowDoors = true;
};

} // namespace kord
