#pragma once
// Times several runs that take turns (`batch` runs of one, then of the next), `turns` times after one
// turn of warming up, so that a machine's drift weighs on each alike: each run's median milliseconds.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace kord::bench {

inline std::vector<double> MillisecondsPerRun(const std::vector<std::function<void()>>& runs, int turns,
                                              int batch) {
    std::vector<std::vector<double>> times(runs.size());
    for (int turn = -1; turn < turns; ++turn)
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            for (int run = 0; run < batch; ++run)
                runs[i]();
            if (turn >= 0)
                times[i].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count() /
                    batch);
        }
    std::vector<double> medians;
    for (std::vector<double>& each : times) {
        std::nth_element(each.begin(), each.begin() + turns / 2, each.end());
        medians.push_back(each[static_cast<size_t>(turns / 2)]);
    }
    return medians;
}

} // namespace kord::bench
