#pragma once

#include "support/DisplayServerProcess.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct TemporaryFolder {
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "slatewick-update-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    fs::path path;
};

inline void writeFile(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const fs::path& file, const std::string& text) {
    writeFile(file, Bytes(text.begin(), text.end()));
}

inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string base64(const Bytes& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

// A throwaway Ed25519 key pair made for one test.
struct SigningKey {
    SigningKey() {
        if (sodium_init() < 0) {
            std::abort();
        }
        crypto_sign_keypair(publicKey.data(), secretKey.data());
    }
    std::string sign(const Bytes& message) const {
        Bytes signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                             secretKey.data());
        return base64(signature);
    }
    std::string publicKeyBase64() const {
        return base64(Bytes(publicKey.begin(), publicKey.end()));
    }

    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
};

// One entry of an archive a test builds: a file (with content), a folder or a link.
struct TarEntry {
    enum class Kind { file, directory, symbolicLink } kind = Kind::file;
    std::string path;
    std::string content;
    int mode = 0644;
};

inline TarEntry tarFile(std::string path, std::string content, int mode = 0644) {
    return {TarEntry::Kind::file, std::move(path), std::move(content), mode};
}
inline TarEntry tarFolder(std::string path) {
    return {TarEntry::Kind::directory, std::move(path), {}, 0755};
}
inline TarEntry tarLink(std::string path, std::string target) {
    return {TarEntry::Kind::symbolicLink, std::move(path), std::move(target), 0777};
}

// A gzip- or zstd-compressed tar archive of the entries, names written exactly as given.
inline Bytes makeTar(const std::vector<TarEntry>& entries, bool zstd = false) {
    Bytes buffer(4 * 1024 * 1024);
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (zstd) {
        archive_write_add_filter_zstd(writer);
    } else {
        archive_write_add_filter_gzip(writer);
    }
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        switch (item.kind) {
        case TarEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case TarEntry::Kind::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Kind::symbolicLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        }
        archive_write_header(writer, entry);
        if (item.kind == TarEntry::Kind::file) {
            archive_write_data(writer, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

// Runs a program to its end; its exit status, or -1 when it could not start.
inline int runProgram(std::vector<std::string> args, bool quiet = true) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test server (https_test_server.py beside this file) with a certificate for 127.0.0.1
// made for this run; stopped by its pid. It reports its port the way an X server reports its
// display, so the X servers' start helper serves here too.
class HttpsTestServer {
public:
    explicit HttpsTestServer(const fs::path& folder) : folder_(folder / "www") {
        fs::create_directories(folder_);
        certificate = folder / "certificate.pem";
        const auto key = folder / "key.pem";
        if (runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                        key.string(), "-out", certificate.string()}) != 0) {
            return;
        }
        process_ = testsupport::DisplayServerProcess::start(
            {"/usr/bin/python3", SLATEWICK_SOURCE_DIR "/tests/shell/update/https_test_server.py",
             folder_.string(), certificate.string(), key.string()},
            20000);
        if (!process_.display.empty()) {
            port = std::stoi(process_.display.substr(1));
        }
    }
    ~HttpsTestServer() { process_.stop(); }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    void serve(const std::string& path, const Bytes& bytes) const {
        writeFile(folder_ / path.substr(1), bytes);
    }
    void remove(const std::string& path) const { fs::remove(folder_ / path.substr(1)); }
    void setRoutes(const std::string& json) const { writeFile(folder_ / "routes.json", json); }

    int port = 0;
    fs::path certificate;

private:
    fs::path folder_;
    testsupport::DisplayServerProcess process_;
};

} // namespace slatewick::testing
