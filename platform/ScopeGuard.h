// Runs an action when the scope ends, however it ends: a step that must follow whatever came
// before it (a flag put back, a handle freed, an end reported). Descriptors go in UniqueFd.
#pragma once

#include <utility>

template <typename F> class TScopeGuard {
public:
    explicit TScopeGuard(F action) : action_(std::move(action)) {}
    // The action runs during unwinding too, so it must not throw.
    ~TScopeGuard() { action_(); }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

private:
    F action_;
};
