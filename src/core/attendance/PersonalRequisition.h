#pragma once
// A personal requisition: an employee's request to be absent for a period, with a reason and a
// supporting document, that a supervisor accepts or rejects. The time-sheet builder takes every
// requisition that is not rejected as a reason for absence. Read from the database when asked for.
#include "core/database/objects/OBPersistent.h"
#include "core/model/Interval.h"
#include "core/model/ObjectEnumerator.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kord {

class TCardHolder;

// Spelled as stored data and callers know them.
enum TPersonalRequsitionState : uint32_t {
    prsWaiting,
    prsRejected,
    prsAccepted
};
enum TPeronalRequisitionNotification : uint8_t {
    prnNone,
    prnComing,
    prnTimeout
};
// A set of notifications: bit (1 << value), stored in one byte.
using TPeronalRequisitionNotifications = uint8_t;

extern int32_t _PersonalRequisition;
extern int32_t _PersonalRequisition_Employee;
extern int32_t _PersonalRequisition_Document;
extern int32_t _PersonalRequisition_Reason;
extern int32_t _PersonalRequisition_Comment;
extern int32_t _PersonalRequisition_Interval_Start;
extern int32_t _PersonalRequisition_Interval_Finish;
extern int32_t _PersonalRequisition_Notifications;
extern int32_t _PersonalRequisition_State;

class TPersonalRequisitionEnumerator;

class TPersonalRequisition : public TOBPersistent {
public:
    static void InitMetadata();
    // A waiting requisition of the employee in the employee's storage.
    static TPersonalRequisition* Create(TCardHolder* employee, const TInterval& interval);

    // The stored requisitions of the employee (everybody's without one). Without `bounds` those that
    // overlap the interval; with it those that start or finish inside it. A reversed interval gives
    // them latest start first. Rejected requisitions are returned too: their users skip them.
    static std::unique_ptr<TPersonalRequisitionEnumerator> Select(TOBStorage& storage, TCardHolder* employee,
                                                                  const TInterval& interval, bool bounds);

    TCardHolder* GetEmployee() const { return FEmployee; }
    const std::string& GetDocument() const { return FDocument; }
    const std::string& GetReason() const { return FReason; }
    const std::string& GetComment() const { return FComment; }
    const TInterval& GetInterval() const { return FInterval; }
    TPeronalRequisitionNotifications GetNotifications() const { return FNotifications; }
    TPersonalRequsitionState GetState() const { return FState; }

    // Recorded when the value differs; no window notification.
    void SetEmployee(TCardHolder* value);
    void SetDocument(const std::string& value);
    void SetReason(const std::string& value);
    void SetComment(const std::string& value);
    void SetInterval(const TInterval& value);
    void SetNotifications(TPeronalRequisitionNotifications value);
    void SetState(TPersonalRequsitionState value);

private:
    TCardHolder* FEmployee = nullptr;
    std::string FDocument;
    std::string FReason;
    std::string FComment;
    TInterval FInterval;
    TPeronalRequisitionNotifications FNotifications = 0;
    TPersonalRequsitionState FState = prsWaiting;
};

class TPersonalRequisitionEnumerator : public TObjectEnumerator {
public:
    TPersonalRequisitionEnumerator(TOBStorage& storage, TCardHolder* employee, const TInterval& interval,
                                   bool bounds);
    TPersonalRequisition* GetCurrentRequisition() const { return GetCurrentAs<TPersonalRequisition>(); }
    void Reset() override;

private:
    TObjectId FEmployeeId;
    TInterval FRequested;
    bool FBounds;
};

} // namespace kord
