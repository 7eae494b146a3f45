// Runs a built program for a test: stdin from /dev/null, stdout and stderr captured, exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tv::test {

struct ProgramResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test's own environment, with what it set by setenv.
inline std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

// Runs argv[0] with exactly `env`; the output goes through the files "out" and "err" in `dir`.
inline ProgramResult RunProgram(std::vector<std::string> argv, std::vector<std::string> env, const std::string& dir) {
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = dir + "/out", errPath = dir + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    ProgramResult r;
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = ReadWholeFile(outPath);
    r.err = ReadWholeFile(errPath);
    return r;
}

// `tolvane-cli ARGS` through the shell (ARGS split as the shell splits them), with the test's
// environment and the assignments in `assignments` ("TOLVANE_TIME_SCALE=4") put before it.
inline ProgramResult RunCliInShell(const std::string& cli, const std::string& args, const std::string& assignments,
                                   const std::string& dir) {
    return RunProgram({"/bin/sh", "-c", assignments + " exec " + cli + " " + args}, CurrentEnvironment(), dir);
}

}  // namespace tv::test
