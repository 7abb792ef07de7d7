#pragma once
// The tree of stored reports and report groups, of the event-message catalogue with its message groups,
// and of quick requests, each kind in a folder that can be switched on or off. The selection frames
// choose event messages and reports in it. Regrouping by drag and drop, the popup menu and the filter
// panel belong to the reports tab and are not offered here.
#include "desk/controls/frameTreeView.h"

#include <functional>

namespace kord {

class TEventMessage;
class TEventMessageGroup;
class TQuickRequest;
class TReport;
class TReportGroup;

// Folder bits (SetFolders).
inline constexpr uint8_t rfReports = 1;
inline constexpr uint8_t rfMessages = 2;
inline constexpr uint8_t rfQuickRequests = 4;
inline constexpr uint8_t DefaultReportsFolders = 7;

extern const char* const SReportsFolder;       // "Reports"
extern const char* const SMessagesFolder;      // "Events messages"
extern const char* const SQuickRequestsFolder; // "Quick requests"

class TframeReportsView : public TframeTreeView {
public:
    explicit TframeReportsView(QWidget* parent = nullptr);
    ~TframeReportsView() override;

    void Clear() override;

    uint8_t GetFolders() const { return FFolders; }
    void SetFolders(uint8_t folders) { FFolders = folders; }
    // Whether the object (or the collection a folder stands for) has a node here.
    bool IsObjectShown(const TOBPersistent* object) const;

    // May veto an object that the tree would show.
    std::function<void(TframeReportsView& sender, TOBPersistent* object, bool& accept)> OnAcceptObject;

    TOBPersistent* GetNodeObject(QTreeWidgetItem* node) const override;
    QTreeWidgetItem* FindNode(const TOBPersistent* object) const override;

protected:
    virtual bool AcceptObject(TOBPersistent* object);

    void UpdateObject(TOBPersistent* object) override;
    void Fill() override;
    void CreateRootNodes() override;
    bool DropObject(TModelObject* object, TOBPersistent* target, bool perform) override;
    void NodeDeleted(QTreeWidgetItem* node) override;

private:
    // Add flags: shown because a child needs it; with its children.
    static constexpr int Forced = 1;
    static constexpr int Recursive = 2;

    void AddByClass(TOBPersistent* object, int flags);
    void AddReport(TReport* report, int flags);
    void AddReportGroup(TReportGroup* group, int flags);
    void AddMessage(TEventMessage* message, int flags);
    void AddMessageGroup(TEventMessageGroup* group, int flags);
    void AddQuickRequest(TQuickRequest* request, int flags);
    bool Shows(TOBPersistent* object, int flags);
    QTreeWidgetItem* ParentNode(TOBPersistent* parent);
    QTreeWidgetItem* Folder(QTreeWidgetItem*& node, uint8_t bit, const char* caption);

    uint8_t FFolders = DefaultReportsFolders;
    QTreeWidgetItem* FReportsNode = nullptr;
    QTreeWidgetItem* FMessagesNode = nullptr;
    QTreeWidgetItem* FQuickRequestsNode = nullptr;
};

} // namespace kord
