// A private folder under /tmp for one test, removed with everything in it afterwards; and a class
// registry kept in one, which JBX_CLASS_REGISTRY names meanwhile.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "scoped_env.h"

namespace jbxtest {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "jbx-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder from " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class TempRegistry {
public:
    TempRegistry() : dir_("jbx-registry"), path_(dir_.file("classes.reg")), setting_("JBX_CLASS_REGISTRY", path_.c_str()) {}
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string path_;
    ScopedEnv setting_;
};

}  // namespace jbxtest
