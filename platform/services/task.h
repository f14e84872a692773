// Outcome of one asynchronous service call: every call of the tree database
// and the authentication service answers exactly once with one of these.
#pragma once

#include <string>

namespace platform {

enum class TaskStatus { Succeeded = 0, Canceled = 1, Faulted = 2 };

struct TaskResult {
    TaskStatus status = TaskStatus::Succeeded;
    std::string error;  // empty unless Faulted; says what failed and why

    bool Succeeded() const { return status == TaskStatus::Succeeded; }
    bool Canceled() const { return status == TaskStatus::Canceled; }
    bool Faulted() const { return status == TaskStatus::Faulted; }

    static TaskResult Ok() { return {}; }
    static TaskResult Cancel() { return {TaskStatus::Canceled, {}}; }
    static TaskResult Fault(std::string text) { return {TaskStatus::Faulted, std::move(text)}; }
};

}  // namespace platform
