#pragma once
// The editor of an event filter: which cardholders (employees and visitors), event messages, hardware and
// doors an event must belong to, each chosen on a page of its own. The choices reach the filter's sets
// only when the editor applies. Event windows, the alert manager and the event deletion dialog open it
// directly, the windows without the General page so that the filter keeps its name.
#include "desk/editors/frmEditModelObject.h"

class QWidget;

namespace kord {

class THardwareEventFilter;
class TframeDoorsSelect;
class TframeHardwareSelect;
class TframeMessagesSelect;
class TframePersonnelSelect;
class TframeSelect;

extern const char* const SEditEventFilter; // "Edit event filter"

class TfrmEditEventFilter : public TfrmEditModelObject {
public:
    explicit TfrmEditEventFilter(QWidget* parent = nullptr);
    ~TfrmEditEventFilter() override;

    // Runs the editor on the filter as an existing object, its General page shown only when asked;
    // answers whether any apply succeeded.
    static bool EditFilter(THardwareEventFilter* filter, bool showGeneral);

    // Binds the pages to the filter's sets; anything else leaves them unbound.
    void SetObject(TOBPersistent* object) override;

    QWidget* tsPersonnel = nullptr;
    QWidget* tsEvents = nullptr;
    QWidget* tsHardware = nullptr;
    QWidget* tsDoors = nullptr;
    TframePersonnelSelect* framePersonnelSelect1 = nullptr;
    TframeMessagesSelect* frameMessagesSelect1 = nullptr;
    TframeHardwareSelect* frameHardwareSelect1 = nullptr;
    TframeDoorsSelect* frameDoorsSelect1 = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    void BindFrames(THardwareEventFilter* filter);
};

} // namespace kord
