/*
 * Plain data holders for the JSON traffic with the service, with small helpers that turn a record
 * into display text. Each record hands out its member table through JsonDescription, which the
 * serializer and the codecs at the end use to write and read it. Optional members tell an absent
 * value from an empty or zero one, so callers must handle both.
 */
#pragma once
// The records of the sign-in exchange, the user's lists and the plan's limits.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/SyncJson.h"

namespace halvora::app::sync {

// Token starts as empty text, while InstallId and CodeVerifier start as null until the caller
// fills them.
struct TokenExchangeRequest {
    NullableString Token = std::string();
    NullableString DeviceName = std::string("Tavirel app");
    NullableString InstallId;
    NullableString CodeVerifier;  // the proof of the browser sign-in that asked for the token
    static const RecordDescription<TokenExchangeRequest>& JsonDescription();
};

// A member missing from the reply stays null, so test each one before using it.
struct TokenExchangeResponse {
    NullableString ApiToken;
    std::optional<int64_t> UserId;
    NullableString Username;
    NullableString Email;
    NullableString ExpiresAt;  // read and used by nothing
    static const RecordDescription<TokenExchangeResponse>& JsonDescription();
};

struct Location {
    int64_t Id = 0;
    NullableString Name = std::string();
    NullableString Description;
    double Latitude = 0;
    double Longitude = 0;
    double Altitude = 0;
    NullableString ToString() const { return Name; }
    static const RecordDescription<Location>& JsonDescription();
};

struct Equipment {
    int64_t Id = 0;
    // These start as null, unlike Location's empty Name; DisplayName covers a missing Name.
    NullableString Name, Telescope, Camera, Focuser, FilterWheel, Mount;
    double FocalLength = 0, PixelSize = 0, SensorWidth = 0, SensorHeight = 0;
    // The name, or else telescope and camera joined by " · "; blank texts take no part.
    NullableString DisplayName() const;
    NullableString ToString() const { return DisplayName(); }
    static const ServiceRecordDescription<Equipment>& JsonDescription();
};

struct Project {
    int64_t Id = 0;
    NullableString Name = std::string();
    NullableString TargetName;
    std::optional<double> Ra, Dec;
    std::optional<int64_t> LocationId, EquipmentId;
    NullableString Status;
    bool Collaboration = false;
    bool Owned = false;
    std::optional<double> TotalExposureTime;
    std::vector<int64_t> MosaicIds, PanelIds;
    std::optional<int64_t> FrameCount;
    // Decided by PanelIds; a project that has MosaicIds but no panels is not a mosaic here.
    bool IsMosaic() const { return !PanelIds.empty(); }
    // 0 is the default, so a project read without an id also counts as new.
    bool IsNew() const { return Id == 0; }
    NullableString ToString() const {
        // A shared "M31" shows as "M31 (shared)"; a null name gives " (shared)" here, but stays
        // null for an unshared project.
        if (Collaboration) return Name.value_or("") + " (shared)";
        return Name;
    }
    static const ServiceRecordDescription<Project>& JsonDescription();
};

struct LocationListResponse {
    bool Success = false;
    std::vector<Location> Locations;
    static const RecordDescription<LocationListResponse>& JsonDescription();
};
struct EquipmentListResponse {
    bool Success = false;
    std::vector<Equipment> Equipments;
    static const RecordDescription<EquipmentListResponse>& JsonDescription();
};
struct ProjectListResponse {
    bool Success = false;
    std::vector<Project> Projects;
    static const RecordDescription<ProjectListResponse>& JsonDescription();
};

struct QuotaCount {
    int64_t Used = 0;
    int64_t Limit = 0;
    static const RecordDescription<QuotaCount>& JsonDescription();
};

struct QuotaResponse {
    bool Success = false;
    NullableString Tier, TierDisplayName;
    // Null when the reply lacks the section, so check before following the pointer.
    std::shared_ptr<QuotaCount> Projects, Frames, FramesPerProject;
    static const RecordDescription<QuotaResponse>& JsonDescription();
};

}  // namespace halvora::app::sync

namespace halvora::app {
// These let the records be list items. RecordCodec resets the target first, so members missing
// from an item take the defaults declared above.
template <>
struct Codec<sync::Location> : sync::RecordCodec<sync::Location> {};
template <>
struct Codec<sync::Equipment> : sync::RecordCodec<sync::Equipment> {};
template <>
struct Codec<sync::Project> : sync::RecordCodec<sync::Project> {};
}  // namespace halvora::app
