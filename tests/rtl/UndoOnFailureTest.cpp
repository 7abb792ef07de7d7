#include "rtl/UndoOnFailure.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace kord;

// The undo runs when its scope is left by an exception, and only then; one that fails itself lets
// the first exception go on.
TEST(UndoOnFailureTest, RunsOnlyWhenAnExceptionLeavesTheScope) {
    enum TWayOut {
        Returns,
        CatchesInside,
        Throws,
        ThrowsAndUndoFails
    };
    const struct {
        TWayOut Way;
        int Undone;
        const char* Raised;
    } cases[] = {
        {Returns, 0, ""}, {CatchesInside, 0, ""}, {Throws, 1, "work"}, {ThrowsAndUndoFails, 1, "work"}};
    for (const auto& c : cases) {
        int undone = 0;
        std::string raised;
        try {
            TUndoOnFailure undo([&] {
                ++undone;
                if (c.Way == ThrowsAndUndoFails) throw std::runtime_error("undo");
            });
            if (c.Way == CatchesInside) try {
                    throw std::runtime_error("inner");
                } catch (const std::exception&) {}
            if (c.Way == Throws || c.Way == ThrowsAndUndoFails) throw std::runtime_error("work");
        } catch (const std::exception& e) {
            raised = e.what();
        }
        EXPECT_EQ(undone, c.Undone) << c.Way;
        EXPECT_EQ(raised, c.Raised) << c.Way;
    }
}
