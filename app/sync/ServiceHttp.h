#pragma once
// The one HTTP client of the service: its time-outs and its default headers (identity and the
// accepted media type), shared by the sign-in and the API client. Requests run on workers.
#include <mutex>
#include <stop_token>

#include "core/HttpClient.h"
#include "sync/ClientIdentity.h"

namespace halvora::app::sync {

struct ServiceHttp {
    engine::core::HttpRequestOptions Options{10, 1, 30, 30000};
    HeaderList DefaultHeaders;

    ServiceHttp() {
        ClientIdentity::Apply(DefaultHeaders);
        DefaultHeaders.emplace_back("Accept", "application/json");
    }

    engine::core::HttpResponse Send(engine::core::HttpRequest request, const std::stop_token& stop) const {
        HeaderList all = DefaultHeaders;
        all.insert(all.end(), request.Headers.begin(), request.Headers.end());
        request.Headers = std::move(all);
        return engine::core::HttpSend(Options, request, stop);
    }
};

}  // namespace halvora::app::sync
