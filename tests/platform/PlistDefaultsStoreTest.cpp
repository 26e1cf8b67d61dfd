#include "platform/PlistDefaultsStore.hpp"
#include "platform/fake/LogCapture.hpp"
#include "support/FifoWithoutWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using slatewick::platform::DefaultsError;
using slatewick::platform::DefaultsValue;
using slatewick::platform::LogCapture;
using slatewick::platform::PlistDefaultsStore;

class PlistDefaultsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/slatewick-defaults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ / "config" / PlistDefaultsStore::fileName;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_ / "config", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    void writeFile(std::string_view contents) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << contents;
    }
    std::string readFile(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<fs::path> filesInFolder() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    fs::path file_;
};

const DefaultsValue::Dictionary everyType{
    {"host.autoStartSession", true},
    {"host.hideCursorWhileDrawing", false},
    {"host.linePreviewFadeMs", 90},
    {"negative", std::int64_t{-9'000'000'000}},
    {"host.strokeSmoothing", 0.1},
    {"nan", std::nan("")},
    {"host.selectedDisplayUUID", "37D8832A-2D66-02CA-B9F7-8F30A301B230 <&>\"é"},
    {"empty", ""},
    {"host.workspaceConfig", DefaultsValue::Data{'{', '}', 0, 0xff}},
    {"com.tallowfen.slatewicknova.ipadModelCache.recent", DefaultsValue::Array{"S1", "S2"}},
    {"com.tallowfen.slatewicknova.ipadModelCache",
     DefaultsValue::Dictionary{{"S1", "iPad14,5"}, {"S2", "iPad16,3"}}},
    {"nested", DefaultsValue::Array{DefaultsValue::Dictionary{{"x", DefaultsValue::Array{}}}}},
};

TEST_F(PlistDefaultsStoreTest, RoundTripsEveryTypeThroughARealFile) {
    {
        PlistDefaultsStore store(file_);
        for (const auto& [key, value] : everyType) {
            store.set(key, value);
        }
        store.save();
    }
    EXPECT_NE(readFile(file_).find("<key>host.linePreviewFadeMs</key>"), std::string::npos);

    PlistDefaultsStore reloaded(file_);
    for (const auto& [key, value] : everyType) {
        SCOPED_TRACE(key);
        const auto back = reloaded.object(key);
        ASSERT_TRUE(back.has_value());
        if (key == "nan") {
            EXPECT_TRUE(std::isnan(back->asDouble()));
        } else {
            EXPECT_EQ(*back, value);
        }
    }
    EXPECT_EQ(reloaded.data("host.workspaceConfig"), (DefaultsValue::Data{'{', '}', 0, 0xff}));
    EXPECT_EQ(reloaded.string("host.workspaceConfig"), std::nullopt);
    EXPECT_FALSE(reloaded.keptDamagedFile());
    // Only the file itself: no temporary left behind.
    EXPECT_EQ(filesInFolder(), std::vector<fs::path>{PlistDefaultsStore::fileName});
}

TEST_F(PlistDefaultsStoreTest, ChangesStayInMemoryUntilSaved) {
    PlistDefaultsStore store(file_);
    store.set("a", 1);
    EXPECT_EQ(store.integer("a"), 1);
    EXPECT_FALSE(fs::exists(file_));
    store.save();
    ASSERT_TRUE(fs::exists(file_));
    fs::remove(file_);
    store.save(); // nothing changed: nothing written
    EXPECT_FALSE(fs::exists(file_));
    store.remove("a");
    store.save();
    EXPECT_FALSE(PlistDefaultsStore(file_).contains("a"));
}

// Writing back what is stored must not rewrite the file; anything that reads back differently
// must.
TEST_F(PlistDefaultsStoreTest, SettingTheStoredValueAgainIsNoChange) {
    struct Case {
        const char* key;
        DefaultsValue value;
        bool changes;
    };
    const Case cases[] = {
        {"nan", std::nan(""), false},
        {"host.strokeSmoothing", 0.1, false},
        {"host.workspaceConfig", DefaultsValue::Data{'{', '}', 0, 0xff}, false},
        {"nested", DefaultsValue::Array{DefaultsValue::Dictionary{{"x", DefaultsValue::Array{}}}},
         false},
        {"host.strokeSmoothing", 0.2, true},
        {"zero", -0.0, true},
        {"host.linePreviewFadeMs", 90.0, true},
        {"host.autoStartSession", 1, true},
        {"empty", DefaultsValue::Data{}, true},
        {"host.workspaceConfig", DefaultsValue::Data{'{', '}', 0}, true},
        {"nested", DefaultsValue::Array{DefaultsValue::Dictionary{{"y", DefaultsValue::Array{}}}},
         true},
        {"new key", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        PlistDefaultsStore store(file_);
        for (const auto& [key, value] : everyType) {
            store.set(key, value);
        }
        store.set("zero", 0.0);
        store.save();
        ASSERT_TRUE(fs::remove(file_));
        for (const auto& [key, value] : everyType) {
            store.set(key, value);
        }
        store.set(c.key, c.value);
        store.save();
        EXPECT_EQ(fs::exists(file_), c.changes);
        fs::remove(file_);
    }
}

TEST_F(PlistDefaultsStoreTest, DamagedFilesAreKeptAsideAndReadingStartsEmpty) {
    const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer>"
                              "<key>b</key><string>two</string></dict></plist>\n";
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"not a plist", "host.displayMode = 1\n"},
        {"binary garbage", std::string("bplist00\xff\x00\x13", 10)},
        {"array at the top", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                             "<integer>1</integer></array></plist>"},
        {"string at the top", "<?xml version=\"1.0\"?><plist version=\"1.0\">"
                              "<string>x</string></plist>"},
        // libplist would abort on either NUL when handing the text out.
        {"NUL inside a key", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                         "<key>a\0b</key><string>v</string></dict></plist>",
                                         95)},
        {"NUL inside a string", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                            "<key>a</key><string>v\0w</string></dict></plist>",
                                            95)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file_.parent_path());
        writeFile(c.contents);
        LogCapture capture;
        PlistDefaultsStore store(file_);
        EXPECT_FALSE(store.contains("a"));
        ASSERT_TRUE(store.keptDamagedFile());
        EXPECT_EQ(readFile(*store.keptDamagedFile()), c.contents) << "kept byte for byte";
        EXPECT_FALSE(fs::exists(file_));
        EXPECT_EQ(capture.count("moved it to"), 1u);

        store.set("fresh", true);
        EXPECT_NO_THROW(store.save());
        EXPECT_EQ(PlistDefaultsStore(file_).boolean("fresh"), true);
    }
}

// A FIFO with no writer (or any other file that is not a regular one) at the path, reached
// directly or through a link, is damaged: it is moved aside at once and reading starts empty.
TEST_F(PlistDefaultsStoreTest, AFileThatIsNotRegularIsKeptAsideWithoutWaiting) {
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        bool link;
    } cases[] = {{"a FIFO", false}, {"a link to a FIFO", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        if (c.link) {
            fs::create_symlink(fifo, file_);
        } else {
            ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
        }
        LogCapture capture;
        std::optional<fs::path> aside;
        ASSERT_TRUE(slatewick::testsupport::finishesWithoutAWriter(c.link ? fifo : file_, [&] {
            aside = PlistDefaultsStore(file_).keptDamagedFile();
        })) << "reading the defaults waited for a writer";
        ASSERT_TRUE(aside);
        EXPECT_EQ(fs::symlink_status(*aside).type(),
                  c.link ? fs::file_type::symlink : fs::file_type::fifo);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file_)));
        EXPECT_EQ(capture.count("is not a regular file"), 1u);
    }
}

TEST_F(PlistDefaultsStoreTest, ALinkToARegularFileIsFollowed) {
    {
        PlistDefaultsStore store(dir_ / "dotfiles.plist");
        store.set("host.displayMode", 1);
        store.save();
    }
    fs::create_directories(file_.parent_path());
    fs::create_symlink(dir_ / "dotfiles.plist", file_);
    PlistDefaultsStore store(file_);
    EXPECT_FALSE(store.keptDamagedFile());
    EXPECT_EQ(store.integer("host.displayMode"), 1);
}

TEST_F(PlistDefaultsStoreTest, ASecondDamagedFileDoesNotReplaceTheFirstKeptOne) {
    LogCapture quiet;
    writeFile("first damage");
    PlistDefaultsStore first(file_);
    writeFile("second damage");
    PlistDefaultsStore second(file_);
    ASSERT_TRUE(first.keptDamagedFile() && second.keptDamagedFile());
    EXPECT_NE(*first.keptDamagedFile(), *second.keptDamagedFile());
    EXPECT_EQ(readFile(*first.keptDamagedFile()), "first damage");
    EXPECT_EQ(readFile(*second.keptDamagedFile()), "second damage");
}

// With every aside name taken, the damaged file cannot be kept, so it must not be replaced.
TEST_F(PlistDefaultsStoreTest, ADamagedFileThatCannotBeKeptAsideIsNeverOverwritten) {
    writeFile("damaged");
    for (int i = 1; i <= 100; ++i) {
        const std::string suffix = i == 1 ? ".damaged" : ".damaged-" + std::to_string(i);
        std::ofstream(file_.string() + suffix) << "older";
    }
    LogCapture capture;
    PlistDefaultsStore store(file_);
    EXPECT_FALSE(store.keptDamagedFile());
    EXPECT_EQ(capture.count("could not be moved aside"), 1u);
    store.set("a", 1);
    EXPECT_EQ(store.integer("a"), 1);
    EXPECT_THROW(store.save(), DefaultsError);
    EXPECT_EQ(readFile(file_), "damaged");
}

TEST_F(PlistDefaultsStoreTest, EntriesWithoutAFormAreSkippedAndTheOriginalIsCopied) {
    const std::string withDate = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                 "<key>when</key><date>2024-01-01T00:00:00Z</date>"
                                 "<key>kept</key><integer>7</integer></dict></plist>";
    writeFile(withDate);
    LogCapture capture;
    PlistDefaultsStore store(file_);
    EXPECT_EQ(capture.count("kept a copy"), 1u);
    EXPECT_EQ(store.integer("kept"), 7);
    EXPECT_FALSE(store.contains("when"));
    ASSERT_TRUE(store.keptDamagedFile());
    EXPECT_EQ(readFile(*store.keptDamagedFile()), withDate);
    EXPECT_EQ(readFile(file_), withDate) << "the original stays until the next save";
}

TEST_F(PlistDefaultsStoreTest, InterruptedWriteLeavesTheOldContents) {
    {
        PlistDefaultsStore store(file_);
        store.set("host.displayMode", 1);
        store.save();
    }
    const std::string before = readFile(file_);
    PlistDefaultsStore::Hooks hooks;
    fs::path seenTemporary;
    hooks.beforeReplace = [&](const fs::path& temporary) {
        seenTemporary = temporary;
        EXPECT_EQ(temporary.parent_path(), file_.parent_path())
            << "same folder, so rename is atomic";
        EXPECT_NE(readFile(temporary).find("<integer>0</integer>"), std::string::npos);
        throw std::runtime_error("power lost");
    };
    PlistDefaultsStore store(file_, hooks);
    store.set("host.displayMode", 0);
    EXPECT_THROW(store.save(), DefaultsError);
    EXPECT_EQ(readFile(file_), before);
    EXPECT_FALSE(fs::exists(seenTemporary));
    EXPECT_EQ(store.integer("host.displayMode"), 0) << "memory keeps the change";
    EXPECT_EQ(PlistDefaultsStore(file_).integer("host.displayMode"), 1);
}

// A file size limit makes write() fail part-way, as a full disk does.
TEST_F(PlistDefaultsStoreTest, FullDiskKeepsTheOldFileAndReportsTheError) {
    {
        PlistDefaultsStore store(file_);
        store.set("small", 1);
        store.save();
    }
    const std::string before = readFile(file_);
    PlistDefaultsStore store(file_);
    store.set("big", DefaultsValue::Data(200'000, 0x5a));

    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string message;
    try {
        store.save();
    } catch (const DefaultsError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(message.find("writing failed"), std::string::npos) << message;
    EXPECT_EQ(readFile(file_), before);
    EXPECT_EQ(filesInFolder(), std::vector<fs::path>{PlistDefaultsStore::fileName});
    // Once space is back, the pending change is saved.
    EXPECT_NO_THROW(store.save());
    EXPECT_EQ(PlistDefaultsStore(file_).data("big")->size(), 200'000u);
}

TEST_F(PlistDefaultsStoreTest, ReadOnlyFolderKeepsTheOldFileAndReportsTheError) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root: folder permissions do not stop root from writing";
    }
    {
        PlistDefaultsStore store(file_);
        store.set("a", 1);
        store.save();
    }
    fs::permissions(file_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    PlistDefaultsStore store(file_);
    store.set("a", 2);
    EXPECT_THROW(store.save(), DefaultsError);
    EXPECT_EQ(PlistDefaultsStore(file_).integer("a"), 1);
}

TEST_F(PlistDefaultsStoreTest, StandardPathFollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(PlistDefaultsStore::standardPath(),
              fs::path("/xdg/config/com.tallowfen.slatewicknova.mac.plist"));
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(PlistDefaultsStore::standardPath(),
              fs::path("/home/someone/.config/com.tallowfen.slatewicknova.mac.plist"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PlistDefaultsStore::standardPath(),
              fs::path("/home/someone/.config/com.tallowfen.slatewicknova.mac.plist"));

    oldXdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

TEST_F(PlistDefaultsStoreTest, IsSafeToUseFromSeveralThreads) {
    PlistDefaultsStore store(file_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                store.set("key" + std::to_string(t), i);
                (void)store.integer("key" + std::to_string((t + 1) % 4));
                if (i % 50 == 0) {
                    store.save();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    store.save();
    PlistDefaultsStore reloaded(file_);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(reloaded.integer("key" + std::to_string(t)), 199);
    }
}

} // namespace
