/*
 * Pins the JSON text of the sync settings and the stored credential, then reads it back. Both go
 * through SettingsJsonContext, yet each record has its own member naming. Expected texts are
 * compared whole, so member order, indentation and escapes are all part of the file format.
 */
#include <gtest/gtest.h>

#include "base/ServiceRecords.h"
#include "core/Error.h"

using namespace halvora::app;

TEST(ServiceRecordsJson, SyncSettingsNeverCarriesServerSource) {
    // The default address is process-wide and is picked up when a SyncSettings is constructed, so
    // it must be set before s exists.
    SyncSettings::SetDefaultBaseUrl("https://tavirel.example");
    SyncSettings s;
    EXPECT_EQ(s.BaseUrl, std::string("https://tavirel.example"));
    s.ServerSource = std::string("settings");
    s.LocationId = 42;
    s.Labels = std::string("a+b");
    EXPECT_EQ(SettingsJsonContext::Serialize(s),
              "{\n"
              "  \"BaseUrl\": \"https://tavirel.example\",\n"
              "  \"LocationId\": 42,\n"
              "  \"EquipmentId\": null,\n"
              "  \"Labels\": \"a\\u002Bb\",\n"
              "  \"Folder\": \"\",\n"
              "  \"InstallId\": \"\"\n"
              "}");
    // ServerSource is ignored on reading as well, so the input's "settings" leaves the default in
    // place. The EquipmentId value exceeds what a double holds exactly, so it must be parsed as an
    // integer.
    const auto back = SettingsJsonContext::Deserialize<SyncSettings>(
        "{\"ServerSource\": \"settings\", \"EquipmentId\": 9223372036854775807, \"LocationId\": null}");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ServerSource, std::string("default"));
    EXPECT_EQ(back->EquipmentId, INT64_MAX);
    EXPECT_FALSE(back->LocationId);
    EXPECT_THROW(SettingsJsonContext::Deserialize<SyncSettings>("{\"LocationId\": \"1\"}"),
                 halvora::engine::InvalidDataError);
    // Clears the shared default so later tests do not inherit this address.
    SyncSettings::SetDefaultBaseUrl("");
}

TEST(ServiceRecordsJson, CredentialUsesCamelCaseAndUtcTimes) {
    StoredCredential c;
    EXPECT_EQ(c.SavedUtc.TimeKind, DateTime::Kind::Utc);
    c.ApiToken = std::string("tok");
    c.Username = std::string("ann");
    c.BaseUrl = std::string("https://x");
    // The fraction counts 100 ns units: 5'000'000 of them are half a second, written as ".5"
    // without trailing zeros.
    c.SavedUtc = *DateTime::FromParts(2025, 1, 31, 20, 15, 42, 5'000'000, DateTime::Kind::Utc);
    const std::string text = SettingsJsonContext::Serialize(c);
    EXPECT_EQ(text,
              "{\n"
              "  \"apiToken\": \"tok\",\n"
              "  \"username\": \"ann\",\n"
              "  \"baseUrl\": \"https://x\",\n"
              "  \"savedUtc\": \"2025-01-31T20:15:42.5Z\"\n"
              "}");
    const auto back = SettingsJsonContext::Deserialize<StoredCredential>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->SavedUtc, c.SavedUtc);
    // PascalCase names are not this file's: the record keeps its defaults.
    const auto pascal = SettingsJsonContext::Deserialize<StoredCredential>("{\"ApiToken\": \"tok\"}");
    ASSERT_TRUE(pascal);
    EXPECT_EQ(pascal->ApiToken, std::string());
    // A bare null yields no record at all, unlike an object with unknown members, which yields
    // defaults.
    EXPECT_FALSE(SettingsJsonContext::Deserialize<StoredCredential>("null"));
    // SavedUtc is not optional, so null is an error here and does not fall back to the default.
    EXPECT_THROW(SettingsJsonContext::Deserialize<StoredCredential>("{\"savedUtc\": null}"),
                 halvora::engine::InvalidDataError);
    EXPECT_THROW(SettingsJsonContext::Deserialize<StoredCredential>("{\"savedUtc\": \"31/01/2025\"}"),
                 halvora::engine::InvalidDataError);
}
