#pragma once
// What every logged event has: when it happened and an operator's comment. The name of an event is
// the text it was made with (normally empty).
#include "core/model/ModelObject.h"

#include <string>

namespace kord {

extern int32_t _CommonEvent;
extern int32_t _CommonEvent_DateTime;
extern int32_t _CommonEvent_Comment;

class TCommonEvent : public TModelObject {
public:
    static void InitMetadata();

    double GetDateTime() const { return FDateTime; }
    const std::string& GetComment() const { return FComment; }
    // With a change record and an announcement when it differs.
    void SetComment(const std::string& value);

protected:
    // The common part of a new event: the name and the time.
    void ConstructEvent(const std::string& name, double dateTime);

private:
    double FDateTime = 0;
    std::string FComment;
};

} // namespace kord
