#pragma once
// The controller service's parts, started in the order they were added and stopped in reverse: a part
// may rely on every part added before it while it runs. A part that fails to start stops the ones
// already started, and its error reaches the caller.
#include <functional>
#include <string>
#include <vector>

namespace kord {

class TServiceHost {
public:
    TServiceHost() = default;
    ~TServiceHost(); // stops
    TServiceHost(const TServiceHost&) = delete;
    TServiceHost& operator=(const TServiceHost&) = delete;

    // stop may be empty. Parts are added before Start.
    void Add(std::string name, std::function<void()> start, std::function<void()> stop);

    // Starts every part in order. When one raises, the started ones are stopped in reverse and the
    // exception is raised again as it was.
    void Start();
    // Stops the started parts in reverse order. A part that raises while stopping is traced; the
    // others still stop.
    void Stop() noexcept;

    bool GetStarted() const { return FStarted > 0; }

private:
    struct TPart {
        std::string Name;
        std::function<void()> Start;
        std::function<void()> Stop;
    };
    std::vector<TPart> FParts;
    std::size_t FStarted = 0; // parts [0, FStarted) are running
};

} // namespace kord
