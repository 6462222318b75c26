// Shared pieces of the automation tests: a private class registry and a child-process runner.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

#include "../support/temp_dir.h"

namespace autotest {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A temporary folder holding this test's class registry; JBX_CLASS_REGISTRY points at it meanwhile.
using jbxtest::TempRegistry;

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to its end with this process's environment (JBX_CLASS_REGISTRY included); its output
// goes to files in `scratch`, so neither stream can block the other. Its standard input is `input` when
// given (a terminal, say), else /dev/null, so that nothing waits for the person running the tests.
inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& scratch, int input = -1) {
    ProcessResult r;
    const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

}  // namespace autotest

#include "automation/dispatch.h"

namespace autotest {

// An object that only counts its references, to see who adds and releases them.
class CountingObject : public automation::IDispatch {
public:
    uint32_t refs = 1;
    automation::HRESULT QueryInterface(const automation::Guid&, void** object) override {
        *object = nullptr;
        return automation::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }  // lives on the test's stack
    automation::HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return automation::S_OK;
    }
    automation::HRESULT GetTypeInfo(uint32_t, automation::LCID, automation::TypeInfo*) override {
        return automation::E_NOTIMPL;
    }
    automation::HRESULT GetIDsOfNames(const std::string*, uint32_t, automation::LCID, automation::DISPID*) override {
        return automation::DISP_E_UNKNOWNNAME;
    }
    automation::HRESULT Invoke(automation::DISPID, automation::InvokeKind, std::span<automation::Variant>,
                               automation::Variant*, automation::ExcepInfo*, uint32_t*) override {
        return automation::DISP_E_MEMBERNOTFOUND;
    }
};

}  // namespace autotest
