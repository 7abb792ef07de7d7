#pragma once
// The motions of a few cardholders over an interval, in time order, read straight from the rows of
// the event log: one statement per read over every enabled part, of the same text from read to read
// (so the connection's prepared statement serves them all), and no event object made. A row's
// sender and message are the model's objects, each resolved once per reader. With the complex-event
// lookup switched on, a passage depends on the door's other events: the reader then turns the
// events themselves into motions (THardwareEvent::GetMotion).
#include "core/events/HardwareEvent.h"
#include "core/model/Interval.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kord {

class TCardHolder;
class TModelObject;
class TRoom;

class TMotionReader {
public:
    // The cardholders of one read at most.
    static constexpr size_t MaxCardHolders = 10;

    // Each motion of the cardholders' events in the interval (both ends included), oldest first (a
    // reversed interval: newest first), with the code of the event's message (-1 without).
    // EAssertionFailed for more than MaxCardHolders.
    void Read(const std::vector<TCardHolder*>& holders, const TInterval& interval,
              const std::function<void(const TMotion&, int32_t code)>& onMotion);

private:
    // What the events of one sender move a cardholder between.
    struct TSenderMotion {
        bool IsRoom = false;                  // a room: into it
        bool IsDoorPoint = false;             // an access point of a door: from Left into Entered
        const TModelObject* Sender = nullptr; // the access point
        TRoom* Left = nullptr;
        TRoom* Entered = nullptr;
    };

    // What an event of a sender and message does, worked out once per pair: a read's rows repeat a
    // few doors and messages.
    struct TEventMotion {
        bool Moves = false; // gives a motion
        int32_t Code = -1;
        TRoom* Left = nullptr;
        TRoom* Entered = nullptr;
    };
    struct TEventKey {
        int64_t Sender = 0;
        int64_t Message = 0;
        bool operator==(const TEventKey&) const = default;
    };
    struct TEventKeyHash {
        size_t operator()(const TEventKey& key) const noexcept {
            return std::hash<uint64_t>()(static_cast<uint64_t>(key.Sender) * 1000003u ^
                                         static_cast<uint64_t>(key.Message));
        }
    };

    const TEventMotion& EventMotion(int64_t senderId, int64_t messageId);
    const TSenderMotion& SenderMotion(int64_t senderId);
    int32_t MessageCode(int64_t messageId);
    void ReadEventObjects(const std::vector<TCardHolder*>& holders, const TInterval& interval,
                          const std::function<void(const TMotion&, int32_t code)>& onMotion);

    std::unordered_map<int64_t, TSenderMotion> FSenders;
    std::unordered_map<int64_t, int32_t> FCodes;
    std::unordered_map<TEventKey, TEventMotion, TEventKeyHash> FEvents;
};

} // namespace kord
