#pragma once
// The editor of a notification recipient's filter: the event filter's pages, and on the General page
// whether the events it chooses go out by SMS and by e-mail.
#include "desk/editors/frmEditEventFilter.h"

class QCheckBox;

namespace kord {

class TfrmEditNotificationFilter : public TfrmEditEventFilter {
public:
    explicit TfrmEditNotificationFilter(QWidget* parent = nullptr);

    QCheckBox* cbEmailEnabled = nullptr;
    QCheckBox* cbSmsEnabled = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
};

} // namespace kord
