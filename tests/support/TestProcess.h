// Starts a program for an end-to-end test with its own environment, and stops
// it by process id.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zirlin::test
{
class TestProcess
{
public:
    /** Starts `argv` with the current environment plus `environment` (an empty value unsets). */
    TestProcess (const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
                 const std::string& outputFile = "/dev/null");
    ~TestProcess();

    pid_t pid() const { return processId; }
    bool isRunning();
    void signal (int sig);
    /** Exit status (0..255), 128 + signal when killed, -1 on time-out. */
    int waitForExit (double timeoutSeconds);

private:
    pid_t processId = -1;
    int exitStatus = -1;
};

/** Runs a shell command and returns what it printed on stdout. */
std::string commandOutput (const std::string& command);

/** Polls `condition` every 100 ms until it holds or the time runs out. */
template <typename Condition>
bool waitUntil (Condition condition, double timeoutSeconds);

/** A fresh, empty directory under the system's temp folder. */
std::string makeTempDirectory (const std::string& prefix);
} // namespace zirlin::test

#include "support/TestProcess.inl"
