#pragma once

#include "platform/desktop/ApplicationPicker.hpp"
#include "platform/desktop/Clipboard.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/desktop/RunningApplicationList.hpp"

#include <atomic>
#include <utility>
#include <vector>

namespace slatewick::platform::fake {

class FakeClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class FakeRunningApplicationList final : public RunningApplicationList {
public:
    std::vector<Application> runningApplications() override { return applications; }
    std::vector<Application> applications;
};

class FakeApplicationPicker final : public ApplicationPicker {
public:
    bool present(Completion completion) override {
        if (!canPresent)
            return false;
        pending = std::move(completion);
        ++presentCount;
        return true;
    }
    // Finishes the dialog shown last as the user would.
    void finish(std::optional<Choice> choice) {
        auto completion = std::exchange(pending, nullptr);
        if (completion)
            completion(std::move(choice));
    }
    bool canPresent = true;
    int presentCount = 0;
    Completion pending;
};

class FakeLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return enabled.load(); }
    std::optional<std::string> setEnabled(bool on) override {
        ++changeCount;
        if (failure)
            return failure;
        enabled = on;
        return std::nullopt;
    }
    std::atomic<bool> enabled{false};
    std::optional<std::string> failure;
    int changeCount = 0;
};

} // namespace slatewick::platform::fake
