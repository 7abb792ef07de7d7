#pragma once
// Hands calls from other threads to the thread the mailbox was made on (the Qt main thread). The calls
// wait in a queue of our own under a std::mutex and only a bare event wakes the receiving thread, so the
// hand-over is one that the thread sanitizer sees (Qt's own event queue it cannot). Other threads keep a
// TSender, which outlives the mailbox: once the mailbox is gone, what is queued and what is posted later
// is dropped, never run.
#include <functional>
#include <memory>

namespace kord {

class TMainThreadMailbox {
public:
    using TCall = std::function<void()>;

    // What another thread keeps to post through; copies share the mailbox.
    class TSender {
    public:
        // The shared queue; opaque outside the mailbox.
        struct TTarget;

        TSender() = default;
        // Any thread; the call runs later on the mailbox's thread, in the order posted.
        void Post(TCall call) const;

    private:
        friend class TMainThreadMailbox;
        explicit TSender(std::shared_ptr<TTarget> target) : FTarget(std::move(target)) {}
        std::shared_ptr<TTarget> FTarget;
    };

    // Made on the thread that is to run the calls.
    TMainThreadMailbox();
    ~TMainThreadMailbox();
    TMainThreadMailbox(const TMainThreadMailbox&) = delete;
    TMainThreadMailbox& operator=(const TMainThreadMailbox&) = delete;

    TSender Sender() const { return TSender(FTarget); }
    void Post(TCall call) const { Sender().Post(std::move(call)); }

private:
    struct TReceiver;
    std::shared_ptr<TSender::TTarget> FTarget;
    std::unique_ptr<TReceiver> FReceiver;
};

} // namespace kord
