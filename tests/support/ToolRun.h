#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::test {

// A command-line program of the build, run to its end as a user runs it.
struct ToolRun {
    int exitCode = -1; // -1: did not start, or ended by a signal
    std::string out;
    std::string err;
};

// Runs orvctl from ORV_BIN_DIR (else the build's bin folder) with the
// arguments and our environment, where extra "NAME=value" entries replace
// ours of the same name. Gives up waiting for output after 30 s of silence.
ToolRun runOrvctl(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// The texts appear in this order in a tool's output (others may come
// between).
::testing::AssertionResult inOrder(const std::string& output, const std::vector<std::string>& texts);

// Our environment with "NAME=value" entries replaced or added.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra);

} // namespace orv::test
