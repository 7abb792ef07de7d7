#pragma once
// Every recorder password a test program uses, looked for in its trace files at the end of the program:
// traces run at their most detailed level throughout, and no password may reach them, in the clear or
// percent-encoded.
#include "core/video/DvrControlClient.h"
#include "rtl/HexText.h"
#include "rtl/Trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kord::test {

class TPasswordTraceCheck : public ::testing::Environment {
public:
    explicit TPasswordTraceCheck(std::vector<std::string> passwords) : FPasswords(std::move(passwords)) {}

    void SetUp() override {
        TTracer::GetInstance().SetMinimalLevel(0);
        TTracer::GetInstance().SetDebugLevel("Dvr", 9);
    }
    void TearDown() override {
        TTracer::GetInstance().Flush();
        const auto folder = TTracer::GetInstance().GetFolder();
        std::error_code error;
        std::size_t bytes = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            bytes += text.size();
            for (const std::string& password : FPasswords) {
                EXPECT_EQ(text.find(password), std::string::npos) << entry.path();
                EXPECT_EQ(text.find(PercentEncode(password)), std::string::npos) << entry.path();
            }
        }
        // The requests were traced: the check looked at something.
        EXPECT_GT(bytes, 0u) << folder;
    }

private:
    std::vector<std::string> FPasswords;
};

} // namespace kord::test
