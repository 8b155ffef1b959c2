/*
 * Builds, for each record, the table that ties JSON key names to struct fields and to the codecs
 * that convert them. Each JsonDescription() keeps its table in a function-local static: the first
 * call runs a lambda that fills it, and later calls return the same object. The nested image,
 * acquisition and weather records go through the Member helpers, which choose the codec from the
 * field's type, while the other records register their fields on the description directly.
 * NinaUploadRequest joins the three nested records under its own keys, and BulkUploadResponse
 * carries a list of BulkUploadFailure.
 */
#include "sync/UploadRecords.h"

namespace halvora::app::sync {

namespace {

// The nested upload records hold only absent-able texts, doubles and 32-bit numbers.
template <class R>
void Member(ServiceRecordDescription<R>& d, const char* name, NullableString R::*m) {
    d.Add(name, m);
}
// The overloads differ only in the member pointer's type, so changing a field from an optional
// double to an optional int32_t switches its codec without an edit to the tables. A field of a
// type with no overload, such as a plain double, does not compile.
template <class R>
void Member(ServiceRecordDescription<R>& d, const char* name, std::optional<double> R::*m) {
    // The `template` keyword is required because d's type depends on R; without it the "<" would
    // be parsed as less-than. The lambdas below name a concrete R and can leave it out.
    d.template AddWith<OptionalServiceDoubleCodec>(name, m);
}
template <class R>
void Member(ServiceRecordDescription<R>& d, const char* name, std::optional<int32_t> R::*m) {
    d.template AddWith<NullableCodec<int32_t>>(name, m);
}

}  // namespace

const ServiceRecordDescription<ImageMetaDataRecord>& ImageMetaDataRecord::JsonDescription() {
    // C++ initialises a local static once, even when several threads make the first call together,
    // so no lock is needed. The reference handed out stays valid until the statics are destroyed
    // at program exit.
    static const auto d = [] {
        using R = ImageMetaDataRecord;
        ServiceRecordDescription<R> d;
        // Key and pointer are paired by hand. All these entries share just three field types, so a
        // key set beside the wrong field of the same type still compiles; check both halves of a
        // line when adding one.
        Member(d, "FilePath", &R::FilePath);
        Member(d, "FilterName", &R::FilterName);
        Member(d, "ExposureStart", &R::ExposureStart);
        Member(d, "ExposureStartUTC", &R::ExposureStartUTC);
        Member(d, "Duration", &R::Duration);
        Member(d, "Binning", &R::Binning);
        Member(d, "CameraTemp", &R::CameraTemp);
        Member(d, "CameraTargetTemp", &R::CameraTargetTemp);
        Member(d, "Gain", &R::Gain);
        Member(d, "Offset", &R::Offset);
        Member(d, "ADUStDev", &R::ADUStDev);
        Member(d, "ADUMean", &R::ADUMean);
        Member(d, "ADUMedian", &R::ADUMedian);
        Member(d, "ADUMin", &R::ADUMin);
        Member(d, "ADUMax", &R::ADUMax);
        Member(d, "GuidingRMS", &R::GuidingRMS);
        Member(d, "GuidingRMSArcSec", &R::GuidingRMSArcSec);
        Member(d, "GuidingRMSRA", &R::GuidingRMSRA);
        Member(d, "GuidingRMSRAArcSec", &R::GuidingRMSRAArcSec);
        Member(d, "GuidingRMSDEC", &R::GuidingRMSDEC);
        Member(d, "GuidingRMSDECArcSec", &R::GuidingRMSDECArcSec);
        Member(d, "RotatorPosition", &R::RotatorPosition);
        Member(d, "PierSide", &R::PierSide);
        Member(d, "DetectedStars", &R::DetectedStars);
        Member(d, "HFR", &R::HFR);
        Member(d, "HFRStDev", &R::HFRStDev);
        Member(d, "FWHM", &R::FWHM);
        Member(d, "Eccentricity", &R::Eccentricity);
        Member(d, "Airmass", &R::Airmass);
        Member(d, "FocuserPosition", &R::FocuserPosition);
        Member(d, "FocuserTemp", &R::FocuserTemp);
        Member(d, "Rotation", &R::Rotation);
        Member(d, "MountRA", &R::MountRA);
        Member(d, "MountDec", &R::MountDec);
        Member(d, "NAXIS1", &R::NAXIS1);
        Member(d, "NAXIS2", &R::NAXIS2);
        Member(d, "XPIXSZ", &R::XPIXSZ);
        Member(d, "YPIXSZ", &R::YPIXSZ);
        // This is the lambda's own d, which hides the static of the same name; the return after
        // the lambda hands out the finished static.
        return d;
    }();
    return d;
}

const ServiceRecordDescription<AcquisitionMetaDataRecord>& AcquisitionMetaDataRecord::JsonDescription() {
    static const auto d = [] {
        using R = AcquisitionMetaDataRecord;
        ServiceRecordDescription<R> d;
        // The string is the JSON name and the pointer only says where the value lives. Renaming a
        // field in the struct therefore means changing the pointer and leaving the string alone.
        Member(d, "TargetName", &R::TargetName);
        Member(d, "RACoordinates", &R::RACoordinates);
        Member(d, "DECCoordinates", &R::DECCoordinates);
        Member(d, "TelescopeName", &R::TelescopeName);
        Member(d, "FocalLength", &R::FocalLength);
        Member(d, "FocalRatio", &R::FocalRatio);
        Member(d, "CameraName", &R::CameraName);
        Member(d, "PixelSize", &R::PixelSize);
        Member(d, "BitDepth", &R::BitDepth);
        Member(d, "ObserverLatitude", &R::ObserverLatitude);
        Member(d, "ObserverLongitude", &R::ObserverLongitude);
        Member(d, "ObserverElevation", &R::ObserverElevation);
        Member(d, "ImageWidth", &R::ImageWidth);
        Member(d, "ImageHeight", &R::ImageHeight);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<WeatherRecord>& WeatherRecord::JsonDescription() {
    static const auto d = [] {
        using R = WeatherRecord;
        ServiceRecordDescription<R> d;
        // No entry here or in the two tables above is marked OmittedWhenNull, unlike the optional
        // fields of CreateEquipmentRequest, so these tables set no per-field rule that drops an
        // absent reading.
        Member(d, "CloudCover", &R::CloudCover);
        Member(d, "DewPoint", &R::DewPoint);
        Member(d, "Humidity", &R::Humidity);
        Member(d, "Pressure", &R::Pressure);
        Member(d, "SkyBrightness", &R::SkyBrightness);
        Member(d, "SkyQuality", &R::SkyQuality);
        Member(d, "SkyTemperature", &R::SkyTemperature);
        Member(d, "StarFWHM", &R::StarFWHM);
        Member(d, "Temperature", &R::Temperature);
        Member(d, "WindDirection", &R::WindDirection);
        Member(d, "WindGust", &R::WindGust);
        Member(d, "WindSpeed", &R::WindSpeed);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<NinaUploadRequest>& NinaUploadRequest::JsonDescription() {
    static const auto d = [] {
        using R = NinaUploadRequest;
        ServiceRecordDescription<R> d;
        // &R::ImageMetaDataRecord is the field, which bears the same name as its record type. The
        // key spelling is mixed: "Checksum" has a capital while its neighbours do not, so do not
        // even it out. For "labels" the codec allows for a null list as well as null texts within
        // it.
        d.Add("imageMetaDataRecord", &R::ImageMetaDataRecord)
            .Add("acquisitionMetaDataRecord", &R::AcquisitionMetaDataRecord)
            .Add("weatherRecord", &R::WeatherRecord)
            .Add("Checksum", &R::Checksum)
            .AddWith<NullableCodec<std::vector<NullableString>>>("labels", &R::Labels);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<BulkUploadFailure>& BulkUploadFailure::JsonDescription() {
    static const auto d = [] {
        using R = BulkUploadFailure;
        ServiceRecordDescription<R> d;
        // These entries describe one element of the "failures" list in BulkUploadResponse.
        d.Add("index", &R::Index).Add("error", &R::Error).Add("message", &R::Message);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<BulkUploadResponse>& BulkUploadResponse::JsonDescription() {
    static const auto d = [] {
        using R = BulkUploadResponse;
        ServiceRecordDescription<R> d;
        d.Add("success", &R::Success).Add("batchId", &R::BatchId);
        d.Add("received", &R::Received).Add("staged", &R::Staged).Add("failed", &R::Failed);
        // The list as a whole may be null, which is distinct from an empty one; its elements are
        // plain records, not nullable ones as in "labels".
        d.AddWith<NullableCodec<std::vector<BulkUploadFailure>>>("failures", &R::Failures);
        d.Add("error", &R::Error).Add("message", &R::Message);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<StagingProgressResponse>& StagingProgressResponse::JsonDescription() {
    static const auto d = [] {
        using R = StagingProgressResponse;
        ServiceRecordDescription<R> d;
        d.Add("success", &R::Success).Add("batchId", &R::BatchId).Add("total", &R::Total);
        // The nullable wrapper covers the whole map; the numbers in it are plain 64-bit values, so
        // a single count has no null state.
        d.AddWith<NullableCodec<OrderedMap<int64_t>>>("counts", &R::Counts);
        d.Add("error", &R::Error).Add("message", &R::Message);
        // These four go through AddComputed, apart from the stored fields, and have capitalised
        // keys: "Failed" here is not the "failed" that BulkUploadResponse registers with Add.
        d.AddComputed("Pending", &R::Pending).AddComputed("Processing", &R::Processing);
        d.AddComputed("Completed", &R::Completed).AddComputed("Failed", &R::Failed);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<CreateEquipmentRequest>& CreateEquipmentRequest::JsonDescription() {
    static const auto d = [] {
        using R = CreateEquipmentRequest;
        ServiceRecordDescription<R> d;
        // A null name leaves the key out instead of writing a null. With neither name nor
        // sensorWidth set, the request carries four keys: telescope, camera, telescopeFocalLength
        // and pixelSize.
        d.Add("name", &R::Name).OmittedWhenNull(&R::Name);
        d.Add("telescope", &R::Telescope).Add("camera", &R::Camera);
        // These two are required numbers, so they take the plain double codec and have no omission
        // rule; sensorWidth may be absent and needs both the optional codec and the rule.
        d.AddWith<ServiceDoubleCodec>("telescopeFocalLength", &R::TelescopeFocalLength);
        d.AddWith<ServiceDoubleCodec>("pixelSize", &R::PixelSize);
        d.AddWith<OptionalServiceDoubleCodec>("sensorWidth", &R::SensorWidth).OmittedWhenNull(&R::SensorWidth);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<CreateEquipmentResponse>& CreateEquipmentResponse::JsonDescription() {
    static const auto d = [] {
        using R = CreateEquipmentResponse;
        ServiceRecordDescription<R> d;
        // "equipment" is a single entry, not a list, and names no codec, so its conversion follows
        // from the field's own type.
        d.Add("success", &R::Success).Add("equipment", &R::Equipment).Add("message", &R::Message);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<CreateLocationRequest>& CreateLocationRequest::JsonDescription() {
    static const auto d = [] {
        using R = CreateLocationRequest;
        ServiceRecordDescription<R> d;
        d.Add("name", &R::Name).Add("description", &R::Description);
        // The coordinates have no absent state: a latitude of 0 is a value like any other, and no
        // rule here leaves it out.
        d.AddWith<ServiceDoubleCodec>("latitude", &R::Latitude)
            .AddWith<ServiceDoubleCodec>("longitude", &R::Longitude)
            .AddWith<ServiceDoubleCodec>("altitude", &R::Altitude);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<CreateLocationResponse>& CreateLocationResponse::JsonDescription() {
    static const auto d = [] {
        using R = CreateLocationResponse;
        ServiceRecordDescription<R> d;
        // Same shape as CreateEquipmentResponse, with the created entry under "location".
        d.Add("success", &R::Success).Add("location", &R::Location).Add("message", &R::Message);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<NominatimPlace>& NominatimPlace::JsonDescription() {
    static const auto d = [] {
        using R = NominatimPlace;
        ServiceRecordDescription<R> d;
        // Nominatim's JSON gives lat and lon as quoted text, and these entries name no double
        // codec, unlike the coordinates in CreateLocationRequest. The keys follow that service's
        // spelling, hence the underscore in "display_name".
        d.Add("lat", &R::Lat).Add("lon", &R::Lon).Add("display_name", &R::DisplayName);
        return d;
    }();
    return d;
}

}  // namespace halvora::app::sync
