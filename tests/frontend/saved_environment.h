// An environment variable given back, at the end of a scope, as it was at its start.
#pragma once

#include <cstdlib>
#include <string>

class saved_environment {
public:
    explicit saved_environment(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            had_ = true;
            value_ = value;
        }
    }
    // Also sets it for the scope; null unsets it.
    saved_environment(const char* name, const char* value) : saved_environment(name) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~saved_environment() {
        if (had_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    saved_environment(const saved_environment&) = delete;
    saved_environment& operator=(const saved_environment&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};
