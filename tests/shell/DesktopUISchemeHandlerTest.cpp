/*
 * Checks which files the page scheme serves from a web root and which requests it refuses. The
 * fixture lays out a real folder tree with links, a neighbouring folder and a file outside the
 * root, since the rules depend on what the file system resolves. Handlers are built over that
 * tree, and serve() gives either a full response or nothing, with no reason for the refusal.
 */
#include "shell/window/DesktopUISchemeHandler.hpp"
#include "support/FifoWithoutWriter.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace slatewick::shell {
namespace {

namespace fs = std::filesystem;

// A web root with a few files, a folder, a secret beside the root and links in and out of it.
class DesktopUISchemeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a literal, because mkdtemp writes the generated name into it. Each test
        // gets a fresh folder of its own.
        char pattern[] = "/tmp/swui-XXXXXX";
        base = ::mkdtemp(pattern);
        root = base / "DesktopUI";
        fs::create_directories(root / "js");
        // Its name begins with the root's name, so comparing paths as plain text would take it for
        // a part of the root.
        fs::create_directories(base / "DesktopUI-other");
        write(root / "index.html", "<!doctype html>");
        write(root / "js" / "app.JS", "export {};");
        write(root / "icon.png", std::string("\x89PNG\r\n\x1a\n", 8));
        write(root / "font.woff2", "wOF2");
        write(root / "page.htm", "<p>");
        write(root / "a b.json", "{}");
        write(base / "secret.txt", "secret");
        write(base / "DesktopUI-other" / "index.html", "other");
        // The link lies inside the root and its target outside; the one below stays inside.
        // Together they show that the target decides, not the place of the link.
        fs::create_symlink(base / "secret.txt", root / "escape.txt");
        fs::create_symlink(root / "index.html", root / "alias.html");
    }
    // Removes links as links, so their targets are not followed.
    void TearDown() override { fs::remove_all(base); }

    static void write(const fs::path& file, const std::string& contents) {
        std::ofstream(file, std::ios::binary) << contents;
    }
    // Compares names exactly, with case. The "(none)" for a missing header lets a test check
    // absence with the same EXPECT_EQ.
    std::string header(const DesktopUISchemeHandler::Response& response, const std::string& name) {
        for (const auto& [key, value] : response.headers) {
            if (key == name) {
                return value;
            }
        }
        return "(none)";
    }

    fs::path base;
    fs::path root;
};

TEST_F(DesktopUISchemeHandlerTest, ServesRealFilesWithTheirTypes) {
    const DesktopUISchemeHandler handler(root);
    struct Case {
        const char* uri;
        const char* body;
        const char* contentType;
    };
    // A missing path means index.html, and query and fragment are cut off before the lookup. The
    // extension is matched without regard to case, as "app.JS" shows. Types the handler does not
    // list, "woff2" and "htm" here, go out as plain bytes.
    const Case cases[] = {
        {"slatewick://ui", "<!doctype html>", "text/html; charset=utf-8"},
        {"slatewick://ui/", "<!doctype html>", "text/html; charset=utf-8"},
        {"slatewick://ui/index.html?x=1#top", "<!doctype html>", "text/html; charset=utf-8"},
        // The host plays no part.
        {"slatewick://other/index.html", "<!doctype html>", "text/html; charset=utf-8"},
        {"slatewick://ui/js/app.JS", "export {};", "application/javascript; charset=utf-8"},
        {"slatewick://ui/icon.png", "\x89PNG\r\n\x1a\n", "image/png"},
        {"slatewick://ui/font.woff2", "wOF2", "application/octet-stream"},
        {"slatewick://ui/page.htm", "<p>", "application/octet-stream"},
        {"slatewick://ui/a%20b.json", "{}", "application/json; charset=utf-8"},
        // A link that stays inside the root is followed.
        {"slatewick://ui/alias.html", "<!doctype html>", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto response = handler.serve(c.uri);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(header(*response, "Content-Type"), c.contentType);
        EXPECT_EQ(header(*response, "Content-Length"), std::to_string(response->body.size()));
        EXPECT_EQ(header(*response, "Cache-Control"), "no-store");
        // The header has to be absent, not merely empty.
        EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), "(none)");
    }
}

TEST_F(DesktopUISchemeHandlerTest, RefusesEverythingOutsideTheRootOrMalformed) {
    const DesktopUISchemeHandler handler(root);
    // At 300 characters each part exceeds the 255 that Linux file systems usually allow, so the
    // lookup itself fails. That has to end as a refusal and not as an exception.
    const std::string longName(300, 'a');
    // Escapes are decoded before the check: "%2e%2e" becomes ".." and "%2F" a slash, so they are
    // refused like the plain spelling. Empty and "." segments are refused even where the path
    // would stay inside the root, as with "js//app.JS". The others are a NUL, backslashes, a
    // folder, a missing file, broken escapes and an address without "//".
    const std::string hostile[] = {
        "slatewick://ui/../secret.txt",
        "slatewick://ui/js/../../secret.txt",
        "slatewick://ui/%2e%2e/secret.txt",
        "slatewick://ui/%2E%2E%2Fsecret.txt",
        "slatewick://ui/./index.html",
        "slatewick://ui/js//app.JS",
        "slatewick://ui/index.html%00.png",
        "slatewick://ui/..%5csecret.txt",
        "slatewick://ui/js\\..\\..\\secret.txt",
        "slatewick://ui/escape.txt",
        "slatewick://ui/../DesktopUI-other/index.html",
        "slatewick://ui/js",
        "slatewick://ui/missing.html",
        "slatewick://ui/%zz",
        "slatewick://ui/%4",
        "slatewick://ui/" + longName + "/" + longName + "/" + longName + "/" + longName,
        "slatewick:ui/index.html",
    };
    for (const auto& uri : hostile) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(handler.serve(uri));
    }
}

// Only regular files are pages; a FIFO nobody writes to is answered at once, like a folder.
TEST_F(DesktopUISchemeHandlerTest, AFifoInTheFolderFailsAtOnce) {
    ASSERT_EQ(::mkfifo((root / "pipe.js").c_str(), 0600), 0);
    const DesktopUISchemeHandler handler(root);
    std::optional<DesktopUISchemeHandler::Response> response;
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, so the
    // request runs inside a helper that notices when it does not return.
    ASSERT_TRUE(testsupport::finishesWithoutAWriter(root / "pipe.js", [&] {
        response = handler.serve("slatewick://ui/pipe.js");
    })) << "serving waited for a writer";
    EXPECT_FALSE(response);
}

TEST_F(DesktopUISchemeHandlerTest, WithoutItsFolderEveryRequestFails) {
    // No folder at all and a folder that does not exist end alike: a refusal for each request,
    // with no failure at construction.
    EXPECT_FALSE(DesktopUISchemeHandler(std::nullopt).serve("slatewick://ui/"));
    EXPECT_FALSE(DesktopUISchemeHandler(base / "nowhere").serve("slatewick://ui/index.html"));
}

} // namespace
} // namespace slatewick::shell
