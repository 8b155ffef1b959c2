// Feeds arbitrary bytes to everything the program reads from the online services and from the
// sign-in's callers: the service's JSON replies (sign-in exchange, lists, plan limits, uploads,
// error bodies), the Gaia catalogue's tab-separated replies, the browser's request to the loopback
// listener, and the lines a second start sends through the single-instance pipe (sign-in
// callbacks and files). None of them may throw anything but the readers' own errors.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "core/Error.h"
#include "engine/edit/colour/SpccCalibration.h"
#include "shell/AuthCallbackRouter.h"
#include "shell/FileOpenRouter.h"
#include "shell/SingleInstance.h"
#include "sync/ListRecords.h"
#include "sync/SyncLog.h"
#include "sync/TavirelAuth.h"
#include "sync/TavirelClient.h"
#include "sync/UploadRecords.h"

using namespace halvora::app;
using namespace halvora::app::sync;

namespace {

TavirelAuth& Auth() {
    static TavirelAuth* auth = new TavirelAuth(std::string("https://api.tavirel.example"));
    return *auth;
}

template <class R>
void Reply(std::string_view body) {
    try {
        if (auto record = SyncJsonContext::Deserialize<R>(body)) SyncJsonContext::Serialize(*record);
    } catch (const halvora::engine::Error&) {
    }
}

template <class R>
void ListReply(std::string_view body) {
    try {
        if (auto list = SyncJsonContext::DeserializeList<R>(body)) SyncJsonContext::SerializeList(list);
    } catch (const halvora::engine::Error&) {
    }
}

void ServiceReplies(const std::string& body) {
    Reply<TokenExchangeResponse>(body);
    Reply<LocationListResponse>(body);
    Reply<EquipmentListResponse>(body);
    Reply<ProjectListResponse>(body);
    Reply<QuotaResponse>(body);
    Reply<BulkUploadResponse>(body);
    Reply<StagingProgressResponse>(body);
    Reply<CreateEquipmentResponse>(body);
    Reply<CreateLocationResponse>(body);
    ListReply<NominatimPlace>(body);
    TavirelAuth::ServerMessage(body);
    TavirelClient::FirstLine(body);
    SyncLog::Redact(body);
}

void Loopback(const std::string& bytes) {
    const TavirelAuth::LoopbackRequest request = TavirelAuth::ReadLoopbackRequest(bytes);
    SyncLog::Redact(request.Target);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvella::fuzz::PrivateHome();
    AuthCallbackRouter::Subscribe([](const std::string& callback) { Auth().CompleteLogin(callback); });
    FileOpenRouter::Subscribe([](const std::vector<std::string>&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ServiceReplies(bytes);
    halvora::engine::edit::SpccCalibration::ParseVizieRTsv(bytes);
    Loopback(bytes);
    SingleInstance::Deliver(SingleInstance::SplitLines(bytes));
    Auth().CompleteLogin(bytes);
    return 0;
}
