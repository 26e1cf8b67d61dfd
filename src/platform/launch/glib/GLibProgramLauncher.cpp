/*
 * Resolves program names and starts programs through GLib: both isInstalled and launch look a bare
 * name up on PATH, and launch hands over the argument vector without waiting for the program to
 * end. Neither keeps a result between calls, so launch does not depend on isInstalled having been
 * asked first.
 */
#include "platform/launch/ProgramLauncher.hpp"

#include "platform/Log.hpp"

#include <glib.h>

namespace slatewick::platform {

namespace {

class GLibProgramLauncher final : public ProgramLauncher {
public:
    bool isInstalled(const std::string& program) const override {
        // GLib allocates the path it finds, so it is freed here; g_free accepts the null of a
        // failed search.
        gchar* found = g_find_program_in_path(program.c_str());
        const bool installed = found != nullptr;
        g_free(found);
        return installed;
    }

    bool launch(const std::vector<std::string>& argv) override {
        if (argv.empty()) {
            return false;
        }
        // These pointers borrow the strings of argv, which outlive the call. The closing null
        // marks the end, so two arguments give three entries.
        std::vector<gchar*> arguments;
        for (const auto& argument : argv) {
            arguments.push_back(const_cast<gchar*>(argument.c_str()));
        }
        arguments.push_back(nullptr);
        GError* error = nullptr;
        // Without DO_NOT_REAP_CHILD the child is reaped for us: nothing is left behind.
        const gboolean started = g_spawn_async(nullptr, arguments.data(), nullptr,
                                               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                                        G_SPAWN_STDOUT_TO_DEV_NULL |
                                                                        G_SPAWN_STDERR_TO_DEV_NULL),
                                               nullptr, nullptr, nullptr, &error);
        if (!started) {
            log_.error("Cannot start {}: {}", argv.front(),
                       error ? error->message : "unknown error");
            g_clear_error(&error);
        }
        return started;
    }

private:
    Log log_{"com.tallowfen.slatewicknova.mac", "Launcher"};
};

} // namespace

std::unique_ptr<ProgramLauncher> makeProgramLauncher() {
    return std::make_unique<GLibProgramLauncher>();
}

} // namespace slatewick::platform
