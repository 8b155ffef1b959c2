/*
 * Checks the settings file and the stored credential through their public load and save calls, and
 * looks at the bytes, modes and links left on disk. Tests that need files in a certain state plant
 * them in the folder of a SyncHome first, then call the code and read the result back. The default
 * address and the preview flag are process-wide, so small guards set them for one test and put
 * them back. The last test sends values that are hard to store through both files.
 */
#include <gtest/gtest.h>

#include <regex>

#include "SyncHome.h"
#include "core/Error.h"
#include "sync/CredentialStore.h"
#include "sync/SyncSettingsFile.h"
#include "support/WithoutRootPowers.h"

using namespace halvora::app;
using namespace halvora::app::sync;
using namespace halvora::app::testing;
namespace fs = std::filesystem;

namespace {

// The member initializer reads the old address before the body sets the new one, so the destructor
// can restore it.
struct DefaultUrl {
    explicit DefaultUrl(std::string url) : old(SyncSettings::DefaultBaseUrl()) { SyncSettings::SetDefaultBaseUrl(url); }
    ~DefaultUrl() { SyncSettings::SetDefaultBaseUrl(old); }
    std::string old;
};

// Ends by switching the flag off, not by restoring an earlier value, so an inner guard would also
// end an outer one.
struct Preview {
    explicit Preview(bool on) { SetPreviewServerBuild(on); }
    ~Preview() { SetPreviewServerBuild(false); }
};

}  // namespace

// The first Load has to create the file, because an install id that was not stored would differ at
// the next start.
TEST(SyncSettingsFile, FirstStartWritesDefaultsAndAnInstallIdOnce) {
    SyncHome home;
    DefaultUrl url("https://service.example");
    const SyncSettings first = SyncSettingsFile::Load();
    EXPECT_EQ(first.BaseUrl, "https://service.example");
    EXPECT_EQ(first.ServerSource, "default");
    ASSERT_TRUE(first.InstallId);
    EXPECT_TRUE(std::regex_match(*first.InstallId, std::regex("[0-9a-f]{32}")));
    const std::string text = ReadFile(home.Roaming() / "sync.json");
    // The whole text is compared, so member order, two-space indent, null for unset ids and the
    // missing final newline are all fixed. ServerSource does not appear in it.
    const std::string expected = "{\n  \"BaseUrl\": \"" + *SyncSettings().BaseUrl +
                                 "\",\n  \"LocationId\": null,\n  \"EquipmentId\": null,\n  \"Labels\": \"\",\n"
                                 "  \"Folder\": \"\",\n  \"InstallId\": \"" + *first.InstallId + "\"\n}";
    EXPECT_EQ(text, expected);
    // Read back, not made again.
    EXPECT_EQ(SyncSettingsFile::Load().InstallId, first.InstallId);
    EXPECT_EQ(ReadFile(home.Roaming() / "sync.json"), expected);
    // No temporary file carrying this process id may remain beside the finished one.
    EXPECT_FALSE(fs::exists(home.Roaming() / ("sync.json." + std::to_string(::getpid()) + ".tmp")));
}

// An id of any form is kept: "abc" is not the 32 hex digits a new one has, yet it is neither
// replaced nor rewritten.
TEST(SyncSettingsFile, StoredInstallIdIsUsedAndNothingWritten) {
    SyncHome home;
    fs::create_directories(home.Roaming());
    WriteFile(home.Roaming() / "sync.json", "{\"InstallId\":\"abc\"}");
    EXPECT_EQ(SyncSettingsFile::Load().InstallId, "abc");
    EXPECT_EQ(ReadFile(home.Roaming() / "sync.json"), "{\"InstallId\":\"abc\"}");
}

TEST(SyncSettingsFile, MalformedFileGivesDefaultsAndIsReplacedByTheInstallIdWrite) {
    SyncHome home;
    fs::create_directories(home.Roaming());
    // Labels holds a number where the settings keep text, and a comment follows a trailing comma.
    // ReadFile answers with defaults instead of throwing.
    WriteFile(home.Roaming() / "sync.json", "{\"Labels\": 5, // no\n}");
    EXPECT_EQ(SyncSettingsFile::ReadFile().Labels, "");
    const SyncSettings s = SyncSettingsFile::Load();
    // The ids can agree only if Load wrote its new id over the broken text, since that text had
    // none.
    EXPECT_EQ(SyncSettingsFile::ReadFile().InstallId, s.InstallId);
}

TEST(SyncSettingsFile, StoredAddressOnlyInPreviewBuilds) {
    SyncHome home;
    DefaultUrl url("https://service.example");
    fs::create_directories(home.Roaming());
    // The stored id spares Load a write, so the same file serves both halves of the test.
    WriteFile(home.Roaming() / "sync.json", "{\"BaseUrl\":\"https://other.example\",\"InstallId\":\"x\"}");
    EXPECT_EQ(SyncSettingsFile::Load().BaseUrl, "https://service.example");
    // From here on the same stored address counts; the Load above had to ignore it.
    Preview preview(true);
    const SyncSettings s = SyncSettingsFile::Load();
    EXPECT_EQ(s.BaseUrl, "https://other.example");
    EXPECT_EQ(s.ServerSource, "settings");
}

TEST(SyncSettingsFile, EnvironmentAddressTrimmedAndHttpOnlyForLoopback) {
    struct Case {
        const char* value;
        const char* url;
        const char* source;
    };
    // The rows ending in evil.example begin like loopback addresses but name another host: in one
    // the address is only the start of a longer name, in the other it is user info before the @.
    // Comparing prefixes would accept both. A blank value counts as unset, and trimming removes
    // outer spaces but keeps the final slash.
    const Case cases[] = {
        {"  https://env.example/  ", "https://env.example/", "TAVIREL_BASE_URL"},
        {"   ", "https://service.example", "default"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "TAVIREL_BASE_URL"},
        {"http://localhost:1/", "http://localhost:1/", "TAVIREL_BASE_URL"},
        {"http://[::1]:9/", "http://[::1]:9/", "TAVIREL_BASE_URL"},
        {"http://evil.example", "https://service.example", "default"},
        {"http://127.0.0.1.evil.example/", "https://service.example", "default"},
        {"http://127.0.0.1@evil.example/", "https://service.example", "default"},
        {"file:///etc/passwd", "https://service.example", "default"},
    };
    SyncHome home;
    DefaultUrl url("https://service.example");
    for (const Case& c : cases) {
        EnvGuard env("TAVIREL_BASE_URL", std::string(c.value));
        const SyncSettings s = SyncSettingsFile::Load();
        // A refused address falls back to the default without an error, so the source is checked
        // as well to tell which one was chosen.
        EXPECT_EQ(s.BaseUrl, c.url) << c.value;
        EXPECT_EQ(s.ServerSource, c.source) << c.value;
    }
}

// The second Update must start from what the first one stored; starting from defaults would lose
// the 42.
TEST(SyncSettingsFile, UpdateKeepsOtherMembers) {
    SyncHome home;
    SyncSettingsFile::Update([](SyncSettings& s) { s.LocationId = 42; });
    SyncSettingsFile::Update([](SyncSettings& s) { s.Labels = "m31"; });
    const SyncSettings s = SyncSettingsFile::ReadFile();
    EXPECT_EQ(s.LocationId, 42);
    EXPECT_EQ(s.Labels, "m31");
}

TEST(CredentialStore, SaveLoadDelete) {
    SyncHome home;
    // With no file there is simply no credential, not an error.
    EXPECT_FALSE(CredentialStore::Load());
    CredentialStore::Save("tok-1", "ada", "https://service.example");
    const auto c = CredentialStore::Load();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ApiToken, "tok-1");
    EXPECT_EQ(c->Username, "ada");
    EXPECT_EQ(c->BaseUrl, "https://service.example");
    // The file holds a token, so only its owner may read or write it, and only the owner may enter
    // the folder.
    EXPECT_EQ(ModeOf(home.Roaming() / "sync-token.json"), 0600u);
    EXPECT_EQ(ModeOf(home.Roaming()), 0700u);
    const std::string text = ReadFile(home.Roaming() / "sync-token.json");
    // The time of saving differs on each run, so the text up to it is compared exactly and the
    // rest by the pattern below.
    EXPECT_EQ(text.rfind("{\n  \"apiToken\": \"tok-1\",\n  \"username\": \"ada\",\n  \"baseUrl\": "
                         "\"https://service.example\",\n  \"savedUtc\": \"", 0),
              0u)
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\"savedUtc\": \"\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z\"\n\\}$")));
    CredentialStore::Delete();
    EXPECT_FALSE(fs::exists(home.Roaming() / "sync-token.json"));
    EXPECT_FALSE(CredentialStore::Load());
    CredentialStore::Delete();  // nothing there: silent
}

TEST(CredentialStore, OldWideFileBecomesOwnerOnly) {
    SyncHome home;
    fs::create_directories(home.Roaming());
    WriteFile(home.Roaming() / "sync-token.json", "{\"apiToken\":\"old\"}");
    // Writing into an existing file keeps its mode, so 0644 would survive a plain overwrite.
    fs::permissions(home.Roaming() / "sync-token.json", fs::perms(0644));
    CredentialStore::Save("new", "ada", "https://service.example");
    EXPECT_EQ(ModeOf(home.Roaming() / "sync-token.json"), 0600u);
    EXPECT_EQ(CredentialStore::Load()->ApiToken, "new");
}

TEST(CredentialStore, PlantedSymlinksAreNotFollowed) {
    SyncHome home;
    fs::create_directories(home.Roaming());
    const fs::path target = home.home.Path() / "elsewhere.txt";
    WriteFile(target, "keep me");
    // One link sits at the final name and one at the temporary name with this process id. Writing
    // through either would change the target's text.
    fs::create_symlink(target, home.Roaming() / "sync-token.json");
    fs::create_symlink(target, home.Roaming() / ("sync-token.json." + std::to_string(::getpid()) + ".tmp"));
    EXPECT_FALSE(CredentialStore::Load());  // a symlink is not a stored sign-in
    CredentialStore::Save("secret", "ada", "https://service.example");
    EXPECT_EQ(ReadFile(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(home.Roaming() / "sync-token.json"));
    // ModeOf uses lstat, so this is the mode of the entry itself and not of something it points
    // to.
    EXPECT_EQ(ModeOf(home.Roaming() / "sync-token.json"), 0600u);
    EXPECT_EQ(CredentialStore::Load()->ApiToken, "secret");
}

TEST(CredentialStore, CaseOfMembersAndNullDocument) {
    SyncHome home;
    fs::create_directories(home.Roaming());
    // The file starts with a UTF-8 byte order mark, which the reader skips. Member names are
    // matched by exact case: "ApiToken" is not "apiToken", so the token stays empty while the user
    // name is read.
    WriteFile(home.Roaming() / "sync-token.json", "\xEF\xBB\xBF{\"ApiToken\":\"x\",\"username\":\"ada\"}");
    const auto c = CredentialStore::Load();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ApiToken, "");
    EXPECT_EQ(c->Username, "ada");
    // A null document and a token of the wrong type both count as no stored sign-in.
    WriteFile(home.Roaming() / "sync-token.json", "null");
    EXPECT_FALSE(CredentialStore::Load());
    WriteFile(home.Roaming() / "sync-token.json", "{\"apiToken\": 5}");
    EXPECT_FALSE(CredentialStore::Load());
}

TEST(CredentialStore, UnwritableFolderReachesTheCaller) {
    // Root ignores permission bits, so the unwritable folder would not stop it. The helper reports
    // whether the test was run again elsewhere, and then nothing is left to do here.
    if (orvella::testsupport::RerunWithoutRootPowers()) return;
    SyncHome home;
    fs::create_directories(home.Roaming());
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    fs::permissions(home.Roaming(), fs::perms(0500));
    ASSERT_FALSE(std::ofstream(home.Roaming() / "probe").is_open()) << "the folder must be unwritable";
    EXPECT_THROW(CredentialStore::Save("t", "u", "b"), halvora::engine::IoError);
    // The folder is made writable again so that its contents can be removed. EXPECT_THROW does not
    // end the test on failure, so this line is still reached.
    fs::permissions(home.Roaming(), fs::perms(0700));
}

// Every member of both files, written through their own writers and read back by their readers
// with nothing kept from the write; where it came from (ServerSource) is never stored.
TEST(SyncFilesRoundTrip, EveryStoredMemberOfBothFilesComesBack) {
    SyncHome home;
    SyncSettingsFile::Update([](SyncSettings& s) {
        s.BaseUrl = std::string("https://preview.tavirel.example/api/v2");
        // Set to something other than the default, so that reading "default" below shows it was
        // not stored.
        s.ServerSource = std::string("settings");
        s.LocationId = 9007199254740993;  // beyond a double's exact integers
        s.EquipmentId = -42;
        s.Labels = std::string("m31, \"narrowband\" & more \xC3\xA9");
        s.Folder = std::string("Nights/2024 \xE2\x80\x93 autumn");
        s.InstallId = std::string("0123456789abcdef0123456789abcdef");
    });
    const SyncSettings read = SyncSettingsFile::ReadFile();
    // ReadFile returns the stored address even with the preview flag off; the choice between
    // addresses belongs to Load.
    EXPECT_EQ(read.BaseUrl, std::string("https://preview.tavirel.example/api/v2"));
    EXPECT_EQ(read.ServerSource, std::string("default"));
    // Passed through a double, this would come back as 9007199254740992.
    EXPECT_EQ(read.LocationId, 9007199254740993);
    EXPECT_EQ(read.EquipmentId, -42);
    EXPECT_EQ(read.Labels, std::string("m31, \"narrowband\" & more \xC3\xA9"));
    EXPECT_EQ(read.Folder, std::string("Nights/2024 \xE2\x80\x93 autumn"));
    EXPECT_EQ(read.InstallId, std::string("0123456789abcdef0123456789abcdef"));
    // The run's settings keep the stored install id and write nothing new.
    EXPECT_EQ(SyncSettingsFile::Load().InstallId, std::string("0123456789abcdef0123456789abcdef"));

    // The two readings enclose the save. A stored time cut to whole seconds could fall below the
    // first one, so this also checks its precision.
    const DateTime before = DateTime::UtcNow();
    CredentialStore::Save("tvr_\xC3\xA9\"token\"", "ada lovelace", "https://tavirel.example");
    const DateTime after = DateTime::UtcNow();
    const auto credential = CredentialStore::Load();
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->ApiToken, std::string("tvr_\xC3\xA9\"token\""));
    EXPECT_EQ(credential->Username, std::string("ada lovelace"));
    EXPECT_EQ(credential->BaseUrl, std::string("https://tavirel.example"));
    EXPECT_EQ(credential->SavedUtc.TimeKind, DateTime::Kind::Utc);
    EXPECT_GE(credential->SavedUtc.Ticks, before.Ticks);
    EXPECT_LE(credential->SavedUtc.Ticks, after.Ticks);
}
