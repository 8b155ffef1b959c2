#pragma once
// The records of a frame upload and of the service's answers to uploads, staging and the creation
// of equipment and locations, with the geocoder's place. Nothing sends them yet: they fix the
// wire form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/ListRecords.h"

namespace halvora::app::sync {

// One frame and its measurements. Every member may be absent; a new record has none.
struct ImageMetaDataRecord {
    NullableString FilePath, FilterName, ExposureStart, ExposureStartUTC;
    std::optional<double> Duration;
    NullableString Binning;
    std::optional<double> CameraTemp, CameraTargetTemp;
    std::optional<int32_t> Gain, Offset;
    std::optional<double> ADUStDev, ADUMean, ADUMedian;
    std::optional<int32_t> ADUMin, ADUMax;
    std::optional<double> GuidingRMS, GuidingRMSArcSec, GuidingRMSRA, GuidingRMSRAArcSec, GuidingRMSDEC,
        GuidingRMSDECArcSec;
    NullableString RotatorPosition, PierSide;
    std::optional<int32_t> DetectedStars;
    std::optional<double> HFR, HFRStDev;
    NullableString FWHM, Eccentricity;  // texts, unlike the numeric HFR
    std::optional<double> Airmass;
    std::optional<int32_t> FocuserPosition;
    std::optional<double> FocuserTemp;
    NullableString Rotation, MountRA, MountDec;
    std::optional<int32_t> NAXIS1, NAXIS2;
    std::optional<double> XPIXSZ, YPIXSZ;
    static const ServiceRecordDescription<ImageMetaDataRecord>& JsonDescription();
};

// Target, optics, camera and observer.
struct AcquisitionMetaDataRecord {
    NullableString TargetName, RACoordinates, DECCoordinates, TelescopeName;
    std::optional<double> FocalLength, FocalRatio;
    NullableString CameraName;
    std::optional<double> PixelSize;
    std::optional<int32_t> BitDepth;
    std::optional<double> ObserverLatitude, ObserverLongitude, ObserverElevation;
    std::optional<int32_t> ImageWidth, ImageHeight;
    static const ServiceRecordDescription<AcquisitionMetaDataRecord>& JsonDescription();
};

// Conditions at the time of the frame.
struct WeatherRecord {
    std::optional<double> CloudCover, DewPoint, Humidity, Pressure, SkyBrightness, SkyQuality, SkyTemperature,
        StarFWHM, Temperature, WindDirection, WindGust, WindSpeed;
    static const ServiceRecordDescription<WeatherRecord>& JsonDescription();
};

struct NinaUploadRequest {
    std::shared_ptr<sync::ImageMetaDataRecord> ImageMetaDataRecord;
    std::shared_ptr<sync::AcquisitionMetaDataRecord> AcquisitionMetaDataRecord;
    std::shared_ptr<sync::WeatherRecord> WeatherRecord;
    NullableString Checksum;
    std::optional<std::vector<NullableString>> Labels;
    static const ServiceRecordDescription<NinaUploadRequest>& JsonDescription();
};

struct BulkUploadFailure {
    int32_t Index = 0;
    NullableString Error, Message;
    static const ServiceRecordDescription<BulkUploadFailure>& JsonDescription();
};

struct BulkUploadResponse {
    bool Success = false;
    NullableString BatchId;
    int32_t Received = 0, Staged = 0, Failed = 0;
    std::optional<std::vector<BulkUploadFailure>> Failures;
    NullableString Error, Message;
    static const ServiceRecordDescription<BulkUploadResponse>& JsonDescription();
};

// Progress of a staged batch; the four counts follow from "counts" and are never read.
struct StagingProgressResponse {
    bool Success = false;
    NullableString BatchId;
    int64_t Total = 0;
    std::optional<OrderedMap<int64_t>> Counts;
    NullableString Error, Message;
    int64_t Pending() const { return Count("pending"); }
    int64_t Processing() const { return Count("processing"); }
    int64_t Completed() const { return Count("completed"); }
    int64_t Failed() const { return Count("failed"); }
    static const ServiceRecordDescription<StagingProgressResponse>& JsonDescription();

private:
    int64_t Count(std::string_view key) const {
        if (!Counts) return 0;
        const int64_t* value = Counts->Find(key);
        return value ? *value : 0;
    }
};

struct CreateEquipmentRequest {
    NullableString Name;  // left out while absent
    NullableString Telescope = std::string(), Camera = std::string();
    double TelescopeFocalLength = 0, PixelSize = 0;
    std::optional<double> SensorWidth;  // left out while absent
    static const ServiceRecordDescription<CreateEquipmentRequest>& JsonDescription();
};

struct CreateEquipmentResponse {
    bool Success = false;
    std::shared_ptr<sync::Equipment> Equipment;
    NullableString Message;
    static const ServiceRecordDescription<CreateEquipmentResponse>& JsonDescription();
};

struct CreateLocationRequest {
    NullableString Name = std::string(), Description = std::string();
    double Latitude = 0, Longitude = 0, Altitude = 0;
    static const ServiceRecordDescription<CreateLocationRequest>& JsonDescription();
};

struct CreateLocationResponse {
    bool Success = false;
    std::shared_ptr<sync::Location> Location;
    NullableString Message;
    static const ServiceRecordDescription<CreateLocationResponse>& JsonDescription();
};

// One place of a geocoder reply; the coordinates stay the geocoder's text.
struct NominatimPlace {
    NullableString Lat = std::string(), Lon = std::string(), DisplayName = std::string();
    static const ServiceRecordDescription<NominatimPlace>& JsonDescription();
};

}  // namespace halvora::app::sync

namespace halvora::app {
template <>
struct Codec<sync::BulkUploadFailure> : sync::RecordCodec<sync::BulkUploadFailure> {};
template <>
struct Codec<sync::NominatimPlace> : sync::RecordCodec<sync::NominatimPlace> {};
}  // namespace halvora::app
