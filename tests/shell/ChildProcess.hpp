/*
 * Starts a real program for a test and lets the test talk to it, signal it and wait for its output
 * or exit. The constructor merges the environment, connects two pipes and spawns the program. A
 * reader thread then splits the output into lines under a mutex and wakes waiters through a
 * condition variable. The exit status is collected separately, by polling on the test's side. End
 * of output and end of the process are therefore two different events, each with its own wait.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace slatewick::shell::testing {

// A program the test starts, its standard output and error read line by line into a log the
// test waits on, its standard input a pipe. Stopped by its pid (SIGKILL) when still running
// at destruction.
class ChildProcess {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;

    // `environment` adds or (with nullopt) removes variables of the test's own environment.
    ChildProcess(std::vector<std::string> args, const Environment& environment) {
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) {
                // Split at the first '=', so a value may contain further ones: "A=b=c" gives key
                // "A" and value "b=c".
                merged[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
        }
        for (const auto& [key, value] : environment) {
            if (value) {
                merged[key] = *value;
            } else {
                merged.erase(key);
            }
        }
        // Filled completely before any pointer is taken, because a growing vector moves its
        // strings and would leave earlier pointers dangling. It also has to live until the spawn
        // call returns.
        std::vector<std::string> envStrings;
        for (const auto& [key, value] : merged) {
            envStrings.push_back(key + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& s : envStrings) {
            envp.push_back(s.data());
        }
        // Both arrays must end with a null pointer, which is how the spawn call finds their
        // length.
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        int out[2];
        int in[2];
        // Close-on-exec keeps the original pipe ends out of the started program. The dup2 actions
        // below make copies at 0, 1 and 2 without that flag, so only those survive.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Standard error shares the pipe with standard output, so both end up in one log in the
        // order they were written.
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        // The ends the program uses are closed on this side afterwards. If the output's write end
        // stayed open here, the reader would never see the end of the output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        stdin_ = in[1];
        // Started last, once the other members it uses exist. The thread takes over the descriptor
        // and closes it itself.
        reader_ = std::thread([this, fd = out[0]] { read(fd); });
    }

    ~ChildProcess() {
        // A status already collected means the process was reaped and its pid may belong to
        // another one, so it is not killed again.
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeInput();
        if (reader_.joinable()) {
            // The reader ends when every holder of the pipe's write end has closed it, and it must
            // be done before the lines and the mutex are destroyed.
            reader_.join();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Adds the newline itself. After closeInput() the call does nothing.
    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (stdin_ >= 0) {
            [[maybe_unused]] const auto written = ::write(stdin_, text.data(), text.size());
        }
    }
    void closeInput() {
        if (stdin_ >= 0) {
            ::close(stdin_);
            // Marks the input as closed, so a second call, such as the one in the destructor, does
            // not close a descriptor number that was reused meanwhile.
            stdin_ = -1;
        }
    }

    void signal(int number) const {
        if (pid_ > 0) {
            ::kill(pid_, number);
        }
    }

    // The exit code (128 + signal when killed), or nothing when it still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!exitStatus_ && pid_ > 0) {
            int status = 0;
            // WNOHANG returns at once when the program still runs, which makes this a poll every
            // 10ms. The deadline is checked after it, so even a limit of zero looks once.
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // SIGTERM, number 15, gives 143, as a shell would report it. The result is kept,
                // so later calls return it without waiting again.
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > until) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exitStatus_;
    }

    // Waits until a line containing `text` was written (counting earlier lines too) `times`
    // times in all.
    bool waitForLine(const std::string& text, std::chrono::milliseconds limit,
                     std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        // End of output also ends the wait, since no more lines can come. The count is therefore
        // checked again to tell success from a program that finished early.
        return changed_.wait_for(lock, limit, [&] { return countLocked(text) >= times || eof_; }) &&
               countLocked(text) >= times;
    }
    // Waits until everything the program (and what it started) wrote was read.
    bool waitForEndOfOutput(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return eof_; });
    }
    std::size_t count(const std::string& text) const {
        const std::lock_guard lock(mutex_);
        return countLocked(text);
    }
    std::string output() const {
        const std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_) {
            all += line + "\n";
        }
        return all;
    }
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::size_t countLocked(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : lines_) {
            // Counts lines, not occurrences: a line containing the text twice adds one.
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    void read(int fd) {
        std::string partial;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal interrupted the read; no data was lost and the output has not ended.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            // A read may end in the middle of a line. After "ab\ncd" the line "ab" is logged and
            // "cd" waits for the rest.
            partial.append(buffer, static_cast<std::size_t>(got));
            std::size_t newline = 0;
            while ((newline = partial.find('\n')) != std::string::npos) {
                {
                    const std::lock_guard lock(mutex_);
                    lines_.push_back(partial.substr(0, newline));
                }
                changed_.notify_all();
                partial.erase(0, newline + 1);
            }
        }
        ::close(fd);
        {
            const std::lock_guard lock(mutex_);
            // A last line without a newline still counts, and it is added under the same lock as
            // `eof_`, so whoever sees the end also sees that line.
            if (!partial.empty()) {
                lines_.push_back(partial);
            }
            eof_ = true;
        }
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    // Used only on the calling side, never by the reader thread, and so not guarded by the mutex.
    std::optional<int> exitStatus_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool eof_ = false;
    std::thread reader_;
};

} // namespace slatewick::shell::testing
