// The wire form of the upload, staging, creation and geocoder records, and the members that the
// list records compute.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Error.h"
#include "sync/UploadRecords.h"

using namespace halvora::app;
using namespace halvora::app::sync;
using halvora::engine::InvalidDataError;

namespace {
// Counts matches that do not overlap, since the search resumes behind each match: "aa" occurs
// twice in "aaaa". The part must not be empty, or the position would never advance.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}
}  // namespace

// Unset members are written as null, not left out. The comparison also fixes their order and the
// mixed letter case of the names, such as Checksum beside labels.
TEST(UploadRecords, NewRequestHasFiveNullMembers) {
    EXPECT_EQ(SyncJsonContext::Serialize(NinaUploadRequest{}),
              "{\"imageMetaDataRecord\":null,\"acquisitionMetaDataRecord\":null,\"weatherRecord\":null,"
              "\"Checksum\":null,\"labels\":null}");
}

// Cuts the text into its nested records and counts the nulls in each, so a member that is dropped
// or added changes a count even when its name is not checked here.
TEST(UploadRecords, EmptyNestedRecordsWriteEveryMember) {
    NinaUploadRequest request;
    request.ImageMetaDataRecord = std::make_shared<ImageMetaDataRecord>();
    request.AcquisitionMetaDataRecord = std::make_shared<AcquisitionMetaDataRecord>();
    // Makes the list present but empty, which is written as [] where an absent list is written as
    // null.
    request.Labels.emplace();
    const std::string text = SyncJsonContext::Serialize(request);
    // The first closing brace ends the image record, because its members are all null and hold no
    // braces of their own.
    const size_t imageEnd = text.find('}');
    const std::string image = text.substr(0, imageEnd + 1);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // text begins with this part.
    EXPECT_EQ(image.rfind("{\"imageMetaDataRecord\":{\"FilePath\":null,", 0), 0u) << image;
    EXPECT_NE(image.find(",\"YPIXSZ\":null}"), std::string::npos) << image;
    EXPECT_EQ(CountOf(image, ":null"), 38u);
    // Runs from just behind the first brace up to and including the second. With braces at 10 and
    // 30 it starts at 11 and takes 20 characters, so it begins with the comma between the records.
    const std::string acquisition = text.substr(imageEnd + 1, text.find('}', imageEnd + 1) - imageEnd);
    EXPECT_EQ(acquisition.rfind(",\"acquisitionMetaDataRecord\":{\"TargetName\":null,", 0), 0u) << acquisition;
    EXPECT_EQ(CountOf(acquisition, ":null"), 14u);
    EXPECT_NE(acquisition.find("\"DECCoordinates\":null"), std::string::npos);
    EXPECT_NE(acquisition.find("\"ImageHeight\":null}"), std::string::npos);
    EXPECT_NE(text.find("\"weatherRecord\":null,\"Checksum\":null,\"labels\":[]}"), std::string::npos) << text;
    for (const char* name : {"\"ExposureStartUTC\"", "\"GuidingRMSDECArcSec\"", "\"MountDec\"", "\"NAXIS1\"",
                             "\"XPIXSZ\"", "\"ADUStDev\""})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// A single set value appears in its usual place, and the eleven others stay null around it.
TEST(UploadRecords, WeatherWithOnlyTheTemperature) {
    WeatherRecord weather;
    weather.Temperature = -3.5;
    EXPECT_EQ(SyncJsonContext::Serialize(weather),
              "{\"CloudCover\":null,\"DewPoint\":null,\"Humidity\":null,\"Pressure\":null,\"SkyBrightness\":null,"
              "\"SkyQuality\":null,\"SkyTemperature\":null,\"StarFWHM\":null,\"Temperature\":-3.5,"
              "\"WindDirection\":null,\"WindGust\":null,\"WindSpeed\":null}");
}

// Members that look alike can differ in kind: FWHM and Eccentricity are text and keep their
// quotes, while HFR and StarFWHM are numbers. The written text is then read back to show that
// nothing is lost on the way.
TEST(UploadRecords, TextAndNumberMembersKeepTheirKinds) {
    NinaUploadRequest request;
    request.ImageMetaDataRecord = std::make_shared<ImageMetaDataRecord>();
    request.ImageMetaDataRecord->FWHM = "2.1";
    request.ImageMetaDataRecord->Eccentricity = "0.4";
    request.ImageMetaDataRecord->HFR = 1.75;
    request.ImageMetaDataRecord->Gain = 120;
    request.ImageMetaDataRecord->Duration = std::numeric_limits<double>::quiet_NaN();
    request.WeatherRecord = std::make_shared<WeatherRecord>();
    request.WeatherRecord->StarFWHM = 3.0;
    request.Checksum = "ab<c";
    request.Labels = std::vector<NullableString>{"M31", std::nullopt};
    const std::string text = SyncJsonContext::Serialize(request);
    EXPECT_NE(text.find("\"FWHM\":\"2.1\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Eccentricity\":\"0.4\""), std::string::npos);
    EXPECT_NE(text.find("\"HFR\":1.75"), std::string::npos);
    EXPECT_NE(text.find("\"Gain\":120"), std::string::npos);
    // JSON has no number for NaN, so it travels as a quoted word.
    EXPECT_NE(text.find("\"Duration\":\"NaN\""), std::string::npos);
    // A whole double is written without a fraction: 3.0 becomes 3.
    EXPECT_NE(text.find("\"StarFWHM\":3"), std::string::npos);
    // The less-than sign is written as an escape with upper-case hex digits; reading turns it back
    // into the plain character.
    EXPECT_NE(text.find("\"Checksum\":\"ab\\u003Cc\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"labels\":[\"M31\",null]}"), std::string::npos);
    // None of the values holds a space, so finding one would mean that the writer had put blanks
    // between the members.
    EXPECT_EQ(text.find(' '), std::string::npos);

    // Read back: the same values, the list with its absent entry.
    const auto back = SyncJsonContext::Deserialize<NinaUploadRequest>(text);
    // Stops the test before the pointers and optionals below are dereferenced.
    ASSERT_TRUE(back && back->ImageMetaDataRecord && back->WeatherRecord && back->Labels);
    EXPECT_EQ(back->ImageMetaDataRecord->FWHM, "2.1");
    // NaN does not compare equal even to itself, so an equality check would fail here.
    EXPECT_TRUE(std::isnan(*back->ImageMetaDataRecord->Duration));
    EXPECT_EQ(back->ImageMetaDataRecord->Gain, 120);
    // A null in the text reads back as an unset member, not as zero.
    EXPECT_FALSE(back->ImageMetaDataRecord->Offset);
    EXPECT_FALSE(back->AcquisitionMetaDataRecord);
    EXPECT_EQ(back->Checksum, "ab<c");
    EXPECT_EQ(*back->Labels, (std::vector<NullableString>{"M31", std::nullopt}));
}

TEST(UploadRecords, ReadingIsStrict) {
    // The quoted Infinity is accepted for a double, and the unknown member is skipped together
    // with its nested object.
    const auto partial = SyncJsonContext::Deserialize<ImageMetaDataRecord>(
        "{\"HFR\":\"Infinity\",\"gain\":5,\"NAXIS1\":6000,\"Unknown\":{\"x\":[1,2]}}");
    ASSERT_TRUE(partial);
    EXPECT_TRUE(std::isinf(*partial->HFR) && *partial->HFR > 0);
    EXPECT_FALSE(partial->Gain);  // names match with their letter case only
    EXPECT_EQ(partial->NAXIS1, 6000);
    EXPECT_FALSE(partial->FilePath);
    const auto request = SyncJsonContext::Deserialize<NinaUploadRequest>("{\"weatherRecord\":null,\"checksum\":\"x\"}");
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->WeatherRecord);
    // The text has checksum in lower case, which does not match Checksum, so the member stays
    // unset.
    EXPECT_FALSE(request->Checksum);
    // In turn: a quoted ordinary number, a fraction for an integer, one more than the largest
    // 32-bit integer (2147483647), a number where text belongs, a trailing comma and a comment.
    for (const char* bad : {"{\"Duration\":\"12\"}", "{\"Gain\":1.5}", "{\"Gain\":2147483648}", "{\"FWHM\":2.1}",
                            "{\"Gain\":1,}", "{\"Gain\":1 /* c */}"})
        EXPECT_THROW(SyncJsonContext::Deserialize<ImageMetaDataRecord>(bad), InvalidDataError) << bad;
}

// Unlike the upload records, this request leaves out its name and sensor width until they are set,
// while telescope, camera, focal length and pixel size are written even with their defaults.
TEST(ResultRecords, CreationRequests) {
    CreateEquipmentRequest equipment;
    EXPECT_EQ(SyncJsonContext::Serialize(equipment),
              "{\"telescope\":\"\",\"camera\":\"\",\"telescopeFocalLength\":0,\"pixelSize\":0}");
    // Zero is a set value and is therefore written; only an unset width is omitted.
    equipment.SensorWidth = 0;
    EXPECT_EQ(SyncJsonContext::Serialize(equipment),
              "{\"telescope\":\"\",\"camera\":\"\",\"telescopeFocalLength\":0,\"pixelSize\":0,\"sensorWidth\":0}");
    // An empty name is likewise present, and it comes first in the text.
    equipment.Name = "";
    EXPECT_EQ(SyncJsonContext::Serialize(equipment).rfind("{\"name\":\"\",\"telescope\":", 0), 0u);
    // An explicit null replaces the empty default of telescope, whereas the missing camera keeps
    // its own. Writing shows the difference as null against empty text.
    const auto nulled = SyncJsonContext::Deserialize<CreateEquipmentRequest>("{\"telescope\":null,\"pixelSize\":3.76}");
    ASSERT_TRUE(nulled);
    EXPECT_FALSE(nulled->Telescope);
    EXPECT_EQ(SyncJsonContext::Serialize(*nulled),
              "{\"telescope\":null,\"camera\":\"\",\"telescopeFocalLength\":0,\"pixelSize\":3.76}");
    EXPECT_EQ(SyncJsonContext::Serialize(CreateLocationRequest{}),
              "{\"name\":\"\",\"description\":\"\",\"latitude\":0,\"longitude\":0,\"altitude\":0}");
}

TEST(ResultRecords, CreationRepliesNestTheListRecords) {
    const auto reply = SyncJsonContext::Deserialize<CreateEquipmentResponse>(
        "{\"success\":true,\"equipment\":{\"id\":9,\"telescope\":\"RedCat 51\",\"camera\":\"ASI2600\","
        "\"focalLength\":null,\"DisplayName\":\"ignored\"},\"message\":\"made\"}");
    ASSERT_TRUE(reply && reply->Equipment);
    EXPECT_EQ(reply->Equipment->Id, 9);
    // A null focal length is read as 0 rather than refused.
    EXPECT_EQ(reply->Equipment->FocalLength, 0.0);
    // The DisplayName in the reply is passed over, and the text is joined from telescope and
    // camera.
    EXPECT_EQ(reply->Equipment->DisplayName(), "RedCat 51 \u00B7 ASI2600");
    const std::string written = SyncJsonContext::Serialize(*reply);
    // The computed name is written last in the nested record, with the middle dot as an escape.
    EXPECT_NE(written.find("\"sensorHeight\":0,\"DisplayName\":\"RedCat 51 \\u00B7 ASI2600\"},\"message\":\"made\"}"),
              std::string::npos)
        << written;
    const auto location =
        SyncJsonContext::Deserialize<CreateLocationResponse>("{\"location\":{\"id\":4,\"name\":\"Hill\"}}");
    ASSERT_TRUE(location && location->Location);
    EXPECT_EQ(location->Location->ToString(), "Hill");
    // The reply had no success member, so the flag keeps its default of false.
    EXPECT_FALSE(location->Success);
    EXPECT_FALSE(SyncJsonContext::Deserialize<CreateLocationResponse>("{\"location\":null}")->Location);
}

// Tells an absent failure list (null) from an empty one ([]), and checks that a partial reply
// fills only the members it carries.
TEST(ResultRecords, BulkUploadReply) {
    BulkUploadResponse reply;
    EXPECT_EQ(SyncJsonContext::Serialize(reply),
              "{\"success\":false,\"batchId\":null,\"received\":0,\"staged\":0,\"failed\":0,\"failures\":null,"
              "\"error\":null,\"message\":null}");
    reply.Failures.emplace();
    EXPECT_NE(SyncJsonContext::Serialize(reply).find("\"failures\":[],"), std::string::npos);
    const auto read = SyncJsonContext::Deserialize<BulkUploadResponse>(
        "{\"success\":true,\"received\":3,\"staged\":2,\"failed\":1,\"failures\":[{\"index\":2,\"error\":\"dup\"}]}");
    ASSERT_TRUE(read && read->Failures);
    ASSERT_EQ(read->Failures->size(), 1u);
    EXPECT_EQ((*read->Failures)[0].Index, 2);
    EXPECT_EQ((*read->Failures)[0].Error, "dup");
    // The failure entry had no message, so it stays unset here and is written as null below.
    EXPECT_FALSE((*read->Failures)[0].Message);
    EXPECT_EQ(SyncJsonContext::SerializeList(read->Failures), "[{\"index\":2,\"error\":\"dup\",\"message\":null}]");
    // 3000000000 does not fit a signed 32-bit integer, and the read throws instead of wrapping
    // round.
    EXPECT_THROW(SyncJsonContext::Deserialize<BulkUploadResponse>("{\"received\":3000000000}"), InvalidDataError);
}

// The four counts are computed from the counts map at each call. They are written out after the
// stored members, but their values in incoming text are ignored.
TEST(ResultRecords, StagingCountsFollowTheMap) {
    const auto bare = SyncJsonContext::Deserialize<StagingProgressResponse>("{\"success\":true,\"total\":5}");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->Counts);
    // Without a map the lookups give 0; the total of 5 plays no part in them.
    EXPECT_EQ(bare->Pending() + bare->Processing() + bare->Completed() + bare->Failed(), 0);
    EXPECT_EQ(SyncJsonContext::Serialize(*bare),
              "{\"success\":true,\"batchId\":null,\"total\":5,\"counts\":null,\"error\":null,\"message\":null,"
              "\"Pending\":0,\"Processing\":0,\"Completed\":0,\"Failed\":0}");
    // The map wins over the outer Pending of 7, so Pending gives 3. The lookup uses lower-case
    // keys, so the entry named Completed is not counted, though it is kept and written back
    // unchanged.
    const auto mixed = SyncJsonContext::Deserialize<StagingProgressResponse>(
        "{\"counts\":{\"pending\":3,\"Completed\":2,\"failed\":1},\"Pending\":7}");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->Pending(), 3);
    EXPECT_EQ(mixed->Completed(), 0);
    EXPECT_EQ(mixed->Failed(), 1);
    EXPECT_NE(SyncJsonContext::Serialize(*mixed).find(
                  "\"counts\":{\"pending\":3,\"Completed\":2,\"failed\":1},\"error\":null,\"message\":null,"
                  "\"Pending\":3,\"Processing\":0,\"Completed\":0,\"Failed\":1}"),
              std::string::npos);
    EXPECT_EQ(SyncJsonContext::Deserialize<StagingProgressResponse>("{\"Pending\":7}")->Pending(), 0);
    // A map that exists but has no entries is written as {}, not as null.
    StagingProgressResponse empty;
    empty.Counts.emplace();
    EXPECT_NE(SyncJsonContext::Serialize(empty).find("\"counts\":{},"), std::string::npos);
}

// Latitude and longitude are text in this reply and are kept as text. Members the record does not
// have, such as importance and the nested address, are skipped.
TEST(ResultRecords, GeocoderPlaces) {
    const auto places = SyncJsonContext::DeserializeList<NominatimPlace>(
        "[{\"lat\":\"48.1\",\"lon\":\"11.5\",\"display_name\":\"M\\u00fcnchen\",\"importance\":0.9,"
        "\"address\":{\"city\":\"x\"}},{\"lat\":\"1\",\"lon\":\"2\"}]");
    ASSERT_TRUE(places);
    ASSERT_EQ(places->size(), 2u);
    EXPECT_EQ((*places)[0].Lat, "48.1");
    EXPECT_EQ((*places)[0].DisplayName, "M\u00fcnchen");
    // The second place has no display_name and gets empty text.
    EXPECT_EQ((*places)[1].DisplayName, "");
    EXPECT_TRUE(SyncJsonContext::DeserializeList<NominatimPlace>("[]")->empty());
    // The text null gives no list at all, while [] gives a list without entries; a caller has to
    // tell the two apart before dereferencing.
    EXPECT_FALSE(SyncJsonContext::DeserializeList<NominatimPlace>("null"));
    // An unquoted latitude is refused, not converted to text.
    EXPECT_THROW(SyncJsonContext::DeserializeList<NominatimPlace>("[{\"lat\":48.1}]"), InvalidDataError);
}

// DisplayName prefers the name, but one of blanks only counts as missing. It then falls back to
// telescope and camera, with the dot only when both are there.
TEST(ListRecords, ComputedMembers) {
    Equipment e;
    EXPECT_EQ(e.DisplayName(), "");
    e.Name = "   ";
    e.Telescope = "Esprit 100";
    EXPECT_EQ(e.DisplayName(), "Esprit 100");
    e.Camera = "ASI294";
    EXPECT_EQ(e.DisplayName(), "Esprit 100 \u00B7 ASI294");
    e.Name = " Rig ";
    // A name with visible characters is used as it stands, including the blanks around it.
    EXPECT_EQ(e.ToString(), " Rig ");
    // Both flags in the text contradict the computed results, which shows that reading ignores
    // them.
    const auto p = SyncJsonContext::Deserialize<Project>("{\"IsMosaic\":true,\"IsNew\":false}");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->IsMosaic());
    EXPECT_TRUE(p->IsNew());
    const std::string written = SyncJsonContext::Serialize(*p);
    EXPECT_NE(written.find("\"frameCount\":null,\"IsMosaic\":false,\"IsNew\":true}"), std::string::npos) << written;
    // An entry in panelIds makes the project a mosaic; one in mosaicIds alone does not.
    EXPECT_TRUE(SyncJsonContext::Deserialize<Project>("{\"panelIds\":[4],\"mosaicIds\":[]}")->IsMosaic());
    EXPECT_FALSE(SyncJsonContext::Deserialize<Project>("{\"panelIds\":[],\"mosaicIds\":[4]}")->IsMosaic());
}
