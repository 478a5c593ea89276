/*
 * Starts a child with an edited environment and its stdout and stderr sent to one file, then
 * tracks it by pid. isRunning polls waitpid without blocking and keeps the exit status once the
 * child is reaped. signal, waitForExit and the destructor all check that kept status, so a reaped
 * pid is never signalled or waited on again. waitForExit simply polls isRunning through waitUntil.
 * The two free helpers capture a shell command's stdout and create a unique temp directory.
 */
#include "support/TestProcess.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zirlin::test
{
TestProcess::TestProcess (const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                          const std::string& outputFile)
{
    // Inherited entries whose name appears in `environment` are dropped. A non-empty value is then
    // appended, so an empty value leaves the variable unset.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        if (environment.count (name) == 0)
            env.push_back (entry);
    }
    for (const auto& [name, value] : environment)
        if (! value.empty())
            env.push_back (name + "=" + value);

    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);
    for (const auto& e : env) envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Stderr is duplicated from stdout after stdout is opened, so both streams go to the same
    // file.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    // posix_spawn does not search PATH, so args[0] must be a path to the program.
    if (posix_spawn (&processId, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        processId = -1;
    posix_spawn_file_actions_destroy (&actions);
}

TestProcess::~TestProcess()
{
    if (isRunning())
    {
        signal (SIGKILL);
        waitForExit (5.0);
    }
}

bool TestProcess::isRunning()
{
    // exitStatus >= 0 means the child has already been reaped; calling waitpid again on that pid
    // would fail.
    if (processId <= 0 || exitStatus >= 0)
        return false;
    int status = 0;
    if (waitpid (processId, &status, WNOHANG) == processId)
    {
        // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return false;
    }
    return true;
}

void TestProcess::signal (int sig)
{
    if (processId > 0 && exitStatus < 0)
        ::kill (processId, sig);
}

int TestProcess::waitForExit (double timeoutSeconds)
{
    waitUntil ([this] { return ! isRunning(); }, timeoutSeconds);
    // Still -1 if the child has not been reaped when the time runs out.
    return exitStatus;
}

std::string commandOutput (const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        std::array<char, 4096> buffer {};
        size_t n;
        while ((n = fread (buffer.data(), 1, buffer.size(), pipe)) > 0)
            out.append (buffer.data(), n);
        pclose (pipe);
    }
    return out;
}

std::string makeTempDirectory (const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back (0);
    // mkdtemp replaces the XXXXXX in the buffer with the chosen name; an empty string means it
    // failed.
    return mkdtemp (buffer.data()) != nullptr ? std::string (buffer.data()) : std::string();
}
} // namespace zirlin::test
