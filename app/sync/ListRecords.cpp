/*
 * Ties the JSON names used by the service to the members of the request and response records. Each
 * JsonDescription builds its table once, on the first call, and returns a reference to that same
 * table from then on. Add registers a member under a name, AddWith also picks a codec for it, and
 * AddComputed registers a derived value. A new member has to be added to its record's table here,
 * since the tables name members one by one.
 */
#include "sync/ListRecords.h"

namespace halvora::app::sync {

const RecordDescription<TokenExchangeRequest>& TokenExchangeRequest::JsonDescription() {
    // The lambda runs once even if several threads call first together, because the language
    // guards static initialisation. The result is const and lives until the program ends, so
    // callers may keep the reference. The other descriptions follow the same pattern.
    static const auto d = [] {
        using R = TokenExchangeRequest;
        RecordDescription<R> d;
        d.Add("token", &R::Token).Add("deviceName", &R::DeviceName).Add("installId", &R::InstallId);
        d.Add("codeVerifier", &R::CodeVerifier);
        return d;
    }();
    return d;
}

const RecordDescription<TokenExchangeResponse>& TokenExchangeResponse::JsonDescription() {
    static const auto d = [] {
        using R = TokenExchangeResponse;
        RecordDescription<R> d;
        d.Add("apiToken", &R::ApiToken).Add("userId", &R::UserId).Add("username", &R::Username);
        d.Add("email", &R::Email).Add("expiresAt", &R::ExpiresAt);
        return d;
    }();
    return d;
}

const RecordDescription<Location>& Location::JsonDescription() {
    static const auto d = [] {
        using R = Location;
        RecordDescription<R> d;
        d.Add("id", &R::Id).Add("name", &R::Name).Add("description", &R::Description);
        // The three coordinates name their codec explicitly, while the text members above rely on
        // the default for their type.
        d.AddWith<ServiceDoubleCodec>("latitude", &R::Latitude)
            .AddWith<ServiceDoubleCodec>("longitude", &R::Longitude)
            .AddWith<ServiceDoubleCodec>("altitude", &R::Altitude);
        return d;
    }();
    return d;
}

namespace {
bool Blank(const NullableString& text) {
    // Null, empty and all-whitespace text count as blank; for empty text the search finds nothing
    // and returns npos as well.
    return !text || text->find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}
}  // namespace

// A usable Name wins and is returned unchanged, with any outer spaces. Otherwise the telescope and
// camera are joined: "A" and "B" give "A · B", and a camera alone gives "B". With all three blank
// the result is an empty string, not null.
NullableString Equipment::DisplayName() const {
    if (!Blank(Name)) return Name;
    std::string text;
    if (!Blank(Telescope)) text = *Telescope;
    // The separator is added only when a telescope came first, so a lone camera has no leading
    // dot.
    if (!Blank(Camera)) text += (text.empty() ? "" : " \u00B7 ") + *Camera;
    return text;
}

const ServiceRecordDescription<Equipment>& Equipment::JsonDescription() {
    static const auto d = [] {
        using R = Equipment;
        ServiceRecordDescription<R> d;
        d.Add("id", &R::Id).Add("name", &R::Name).Add("telescope", &R::Telescope).Add("camera", &R::Camera);
        d.Add("focuser", &R::Focuser).Add("filterWheel", &R::FilterWheel).Add("mount", &R::Mount);
        // The four measurements go through a converter of their own, unlike the numbers in
        // Location.
        d.AddWith<NullAsZeroConverter>("focalLength", &R::FocalLength)
            .AddWith<NullAsZeroConverter>("pixelSize", &R::PixelSize)
            .AddWith<NullAsZeroConverter>("sensorWidth", &R::SensorWidth)
            .AddWith<NullAsZeroConverter>("sensorHeight", &R::SensorHeight);
        // Registered from a method instead of a stored member; the name starts with a capital,
        // unlike the other names in this table.
        d.AddComputed("DisplayName", &R::DisplayName);
        return d;
    }();
    return d;
}

const ServiceRecordDescription<Project>& Project::JsonDescription() {
    static const auto d = [] {
        using R = Project;
        ServiceRecordDescription<R> d;
        d.Add("id", &R::Id).Add("name", &R::Name).Add("targetName", &R::TargetName);
        // Ra, dec and the total exposure time use the optional codec, where Location uses the
        // plain one for its coordinates.
        d.AddWith<OptionalServiceDoubleCodec>("ra", &R::Ra).AddWith<OptionalServiceDoubleCodec>("dec", &R::Dec);
        d.Add("locationId", &R::LocationId).Add("equipmentId", &R::EquipmentId).Add("status", &R::Status);
        d.Add("collaboration", &R::Collaboration).Add("owned", &R::Owned);
        d.AddWith<OptionalServiceDoubleCodec>("totalExposureTime", &R::TotalExposureTime);
        d.Add("mosaicIds", &R::MosaicIds).Add("panelIds", &R::PanelIds).Add("frameCount", &R::FrameCount);
        d.AddComputed("IsMosaic", &R::IsMosaic).AddComputed("IsNew", &R::IsNew);
        return d;
    }();
    return d;
}

const RecordDescription<LocationListResponse>& LocationListResponse::JsonDescription() {
    static const auto d = [] {
        RecordDescription<LocationListResponse> d;
        // The three list responses share one shape, a success flag beside the list, and differ in
        // the name the list goes by.
        d.Add("success", &LocationListResponse::Success).Add("locations", &LocationListResponse::Locations);
        return d;
    }();
    return d;
}

const RecordDescription<EquipmentListResponse>& EquipmentListResponse::JsonDescription() {
    static const auto d = [] {
        RecordDescription<EquipmentListResponse> d;
        // The name is the plural "equipments"; it must match the service's spelling, not the usual
        // English form.
        d.Add("success", &EquipmentListResponse::Success).Add("equipments", &EquipmentListResponse::Equipments);
        return d;
    }();
    return d;
}

const RecordDescription<ProjectListResponse>& ProjectListResponse::JsonDescription() {
    static const auto d = [] {
        RecordDescription<ProjectListResponse> d;
        d.Add("success", &ProjectListResponse::Success).Add("projects", &ProjectListResponse::Projects);
        return d;
    }();
    return d;
}

const RecordDescription<QuotaCount>& QuotaCount::JsonDescription() {
    static const auto d = [] {
        RecordDescription<QuotaCount> d;
        d.Add("used", &QuotaCount::Used).Add("limit", &QuotaCount::Limit);
        return d;
    }();
    return d;
}

const RecordDescription<QuotaResponse>& QuotaResponse::JsonDescription() {
    static const auto d = [] {
        using R = QuotaResponse;
        RecordDescription<R> d;
        d.Add("success", &R::Success).Add("tier", &R::Tier).Add("tierDisplayName", &R::TierDisplayName);
        d.Add("projects", &R::Projects).Add("frames", &R::Frames).Add("framesPerProject", &R::FramesPerProject);
        return d;
    }();
    return d;
}

}  // namespace halvora::app::sync
