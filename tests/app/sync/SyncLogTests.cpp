/*
 * Checks how log text is masked and how the log file is written. The masking tests run tables of
 * input and expected text through Redact, each row once and then twice. The file tests go through
 * Write, which masks the message, puts the time before it and appends it to signin.log in the
 * local data folder. They also cover the size at which the log starts over and a folder that
 * cannot be written.
 */
#include <gtest/gtest.h>

#include <regex>

#include "SyncHome.h"
#include "sync/SyncLog.h"
#include "support/WithoutRootPowers.h"

using namespace halvora::app;
using namespace halvora::app::sync;
using namespace halvora::app::testing;
namespace fs = std::filesystem;

TEST(SyncLogRedact, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The mask gives the length of the value as written: ab\"cd counts 6 with its backslash.
    // Characters are UTF-16 units, so the two-byte letter, the t and the four-byte emoji make 1 +
    // 1 + 2 = 4. An empty query value stays bare, while an empty JSON value becomes <0 chars>. An
    // unterminated JSON value is masked to the end and gets a closing quote.
    const Case cases[] = {
        // Query strings and form bodies.
        {"?state=abc&token=abcde", "?state=<3 chars>&token=<5 chars>"},
        {"TOKEN=ab State=x", "TOKEN=<2 chars> State=<1 chars>"},
        {"token=", "token="},
        {"token=&a=1", "token=&a=1"},
        {"mytoken=abc xstate=1", "mytoken=<3 chars> xstate=1"},
        {"-state=abc", "-state=<3 chars>"},
        {"a=1&refresh_token=xyz&api_token=12", "a=1&refresh_token=<3 chars>&api_token=<2 chars>"},
        {"code=q1w2&code_verifier=vvvv&codeVerifier=ww", "code=<4 chars>&code_verifier=<4 chars>&codeVerifier=<2 chars>"},
        {"zipcode=1234", "zipcode=1234"},
        {"access_token=\xC3\xA9t\xF0\x9F\x98\x80", "access_token=<4 chars>"},
        // JSON members.
        {"{\"apiToken\" : \"abcd\"}", "{\"apiToken\":\"<4 chars>\"}"},
        {"{\"refreshToken\":\"\"}", "{\"refreshToken\":\"<0 chars>\"}"},
        {"{\"token\":\"ab\\\"cd\",\"user\":\"ada\"}", "{\"token\":\"<6 chars>\",\"user\":\"ada\"}"},
        {"{\"codeVerifier\":\"v1\",\"state\":\"s\",\"code\":\"c\"}",
         "{\"codeVerifier\":\"<2 chars>\",\"state\":\"<1 chars>\",\"code\":\"<1 chars>\"}"},
        {"{\"apiToken\":\"unterminated", "{\"apiToken\":\"<12 chars>\""},
        {"{\"user\":\"token\"}", "{\"user\":\"token\"}"},
        // Bearer credentials.
        {"Authorization: Bearer abc.def-123", "Authorization: Bearer <11 chars>"},
        {"bearer  zz, next", "bearer  <2 chars>, next"},
        {"nothing secret here", "nothing secret here"},
        // Masked already: unchanged.
        {"token=<4 chars>&{\"apiToken\":\"<12 chars>\"} Bearer <3 chars>",
         "token=<4 chars>&{\"apiToken\":\"<12 chars>\"} Bearer <3 chars>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncLog::Redact(c.in), c.out) << c.in;
        // Masking twice must change nothing. Otherwise the "<5" of an earlier mask, which ends at
        // a space, would itself be taken for a value of 2 characters.
        EXPECT_EQ(SyncLog::Redact(SyncLog::Redact(c.in)), c.out) << c.in;
    }
}

// Every spelling the loopback listener or a JSON reader takes for a secret name is masked.
TEST(SyncLogRedact, SpellingsTheReadersDecode) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // Percent escapes in query names: the listener decodes them before comparing.
        {"/cb?tok%65n=s3cret&state=abc", "/cb?tok%65n=<6 chars>&state=<3 chars>"},
        {"/cb?%74oken=s3cret", "/cb?%74oken=<6 chars>"},
        {"/cb?%74%6F%6B%65%6E=s3cret", "/cb?%74%6F%6B%65%6E=<6 chars>"},
        {"/cb?TOK%45N=s3cret", "/cb?TOK%45N=<6 chars>"},
        {"/cb?st%61te=abc", "/cb?st%61te=<3 chars>"},
        {"/cb?access%5Ftoken=s3cret", "/cb?access%5Ftoken=<6 chars>"},
        {"code_verifi%65r=vv", "code_verifi%65r=<2 chars>"},
        // Names that do not decode to a secret stay as they are.
        {"/cb?tok%2565n=kept", "/cb?tok%2565n=kept"},
        {"/cb?tok%6=kept", "/cb?tok%6=kept"},
        {"/cb?tokens=kept", "/cb?tokens=kept"},
        // JSON names with other characters than letters, and escaped ones.
        {"{\"api-token\":\"abcd\"}", "{\"api-token\":\"<4 chars>\"}"},
        {"{\"Api-Token\": \"abcd\"}", "{\"Api-Token\":\"<4 chars>\"}"},
        {"{\"x.auth.token\":\"abcd\"}", "{\"x.auth.token\":\"<4 chars>\"}"},
        {"{\"refresh token\":\"abcd\"}", "{\"refresh token\":\"<4 chars>\"}"},
        {"{\"\\u0074oken\":\"abcd\"}", "{\"\\u0074oken\":\"<4 chars>\"}"},
        {"{\"to\\u006Ben\":\"abcd\"}", "{\"to\\u006Ben\":\"<4 chars>\"}"},
        {"{\"a\":\"x\",\"access-token\":\"abcd\",\"b\":\"y\"}",
         "{\"a\":\"x\",\"access-token\":\"<4 chars>\",\"b\":\"y\"}"},
        {"{\"note\":\"my token\"}", "{\"note\":\"my token\"}"},
        {"{\"tokenish\":\"kept\"}", "{\"tokenish\":\"kept\"}"},
    };
    // The second pass matters here too, because the escaped names are still in the output and
    // match again.
    for (const Case& c : cases) {
        EXPECT_EQ(SyncLog::Redact(c.in), c.out) << c.in;
        EXPECT_EQ(SyncLog::Redact(SyncLog::Redact(c.in)), c.out) << c.in;
    }
}

TEST(SyncLog, WriteAppendsTimedEntriesAndMasksSecrets) {
    SyncHome home;
    SyncLog::Write("Callback tavirel://auth?token=s3cret&state=abc");
    // A line break inside a message is kept, so an entry can span several lines and only its first
    // carries a time.
    SyncLog::Write("two\nlines");
    const std::string text = ReadFile(home.Local() / "signin.log");
    // regex_match must cover the whole file, so there are exactly two entries, in order, each with
    // two spaces after the time.
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  Callback "
                                                  "tavirel://auth\\?token=<6 chars>&state=<3 chars>\n"
                                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  two\nlines\n")))
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(ModeOf(home.Local() / "signin.log"), 0600u);
}

TEST(SyncLog, ResetPastTheLimitOnly) {
    SyncHome home;
    fs::create_directories(home.Local());
    const fs::path log = home.Local() / "signin.log";
    // 262145 is one byte past 256 * 1024. No new entry contains an x here, so finding one would
    // mean old text had survived.
    WriteFile(log, std::string(262145, 'x'));
    SyncLog::Write("fresh");
    EXPECT_EQ(ReadFile(log).find('x'), std::string::npos);
    EXPECT_NE(ReadFile(log).find("  fresh\n"), std::string::npos);
    // Exactly 262144 bytes is still within the limit, so the entry is appended although the file
    // then grows past it.
    WriteFile(log, std::string(262144, 'x'));
    SyncLog::Write("more");
    const std::string text = ReadFile(log);
    EXPECT_EQ(text.substr(0, 262144), std::string(262144, 'x'));
    // Two spaces, four letters and the newline make the 7 characters.
    EXPECT_EQ(text.substr(text.size() - 7), "  more\n");
}

TEST(SyncLog, UnwritableFolderIsSilent) {
    // Permission bits do not bind root, so the test must run without those powers to mean
    // anything.
    if (orvella::testsupport::RerunWithoutRootPowers()) return;
    SyncHome home;
    fs::create_directories(home.Local());
    fs::permissions(home.Local(), fs::perms(0500));
    ASSERT_FALSE(std::ofstream(home.Local() / "probe").is_open()) << "the folder must be unwritable";
    // The entry is dropped without an exception, so a log that cannot be written does not stop the
    // code that calls it.
    SyncLog::Write("lost");
    EXPECT_FALSE(fs::exists(home.Local() / "signin.log"));
    // Gives the owner write access back so the folder's contents can be removed.
    fs::permissions(home.Local(), fs::perms(0700));
}
