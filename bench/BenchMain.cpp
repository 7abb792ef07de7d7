// The benchmarks' program: Google Benchmark's own main, except that it fails when a benchmark could not
// do its work (SkipWithError): a check that a benchmark makes of its own results must fail the run that
// proves every benchmark runs, as a failed test would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Counts the runs that ended in an error and prints each as the reporter it stands for does.
template <class Reporter>
class ErrorCounting : public Reporter {
public:
    using Reporter::Reporter;

    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
        for (const auto& run : runs)
            if (run.error_occurred) {
                ++errors;
                std::fprintf(stderr, "benchmark failed: %s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
            }
        Reporter::ReportRuns(runs);
    }

    int errors = 0;
};

template <class Reporter, class... Arguments>
int Run(Arguments... arguments) {
    ErrorCounting<Reporter> reporter(arguments...);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The console or JSON form (the deprecated CSV one is not offered).
    std::string_view format = "console";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) format = argv[i] + 19;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (format == "json") return Run<benchmark::JSONReporter>();
    return Run<benchmark::ConsoleReporter>(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                                 : benchmark::ConsoleReporter::OO_Tabular);
}
