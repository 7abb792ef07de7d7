#pragma once
// The polymorphic root of objects that the window notifier and the object model hand around.

namespace kord {

class TObject {
public:
    virtual ~TObject() = default;
};

} // namespace kord
