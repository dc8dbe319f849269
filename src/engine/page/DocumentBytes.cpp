#include "page/DocumentBytes.h"

#include <utility>

#include "AsciiCase.h"
#include "Base64.h"
#include "page/PageTarget.h"

namespace engine::page {
namespace {

constexpr size_t kChunk = 64 * 1024;  // bytes asked of one IO.read

bool IsRedirect(const cdp::Json& params) {
  const int status = params.value("responseStatusCode", 0);
  if (status < 300 || status > 399) return false;
  for (const cdp::Json& header : params.value("responseHeaders", cdp::Json::array()))
    if (header.is_object() && vcl::FoldCase(header.value("name", "")) == "location") return true;
  return false;
}

}  // namespace

DocumentBytes::DocumentBytes(PageTarget& page, const TimeLimits& limits) : page_(page), limits_(limits) {}

// The page may be gone first: nothing of it is touched here.
DocumentBytes::~DocumentBytes() { liveness_.Revoke(); }

void DocumentBytes::Start(const std::string& url, size_t maxBytes, Done done) {
  url_ = url;
  maxBytes_ = maxBytes;
  done_ = std::move(done);
  page_.OnResponsePaused = liveness_.Guard([this](const cdp::Json& params) { Paused(params); });
  page_.PauseResponses(true, liveness_.Guard([this](Result<void> paused) {
    if (!paused.Ok()) {
      ResourceFetch failed;
      failed.failure = NavigationFailure{NavigationFailure::Kind::NotLoaded, paused.error->message};
      return Finish(std::move(failed));
    }
    page_.session()->Call("Page.navigate", {{"url", url_}}, limits_.navigate,
                          liveness_.Guard([this](cdp::CallResult reply) { Navigated(reply); }));
  }));
}

// The reply comes after the response was taken (the navigation then ends
// as aborted), unless the request never went out or failed before a
// response could be paused.
void DocumentBytes::Navigated(const cdp::CallResult& reply) {
  if (!done_ || !requestId_.empty()) return;
  if (!reply.Ok()) {
    // A time-out is the caller's bound to meet; a closed channel, the browser's going.
    if (reply.error->kind != Error::Kind::Protocol) return;
    ResourceFetch failed;
    failed.failure = NavigationFailure{NavigationFailure::Kind::NotLoaded, reply.error->message};
    return Finish(std::move(failed));
  }
  const std::string errorText = reply.value.value("errorText", "");
  if (errorText.empty()) return;  // a response still to come
  ResourceFetch unreachable;
  unreachable.unreachable = errorText;
  Finish(std::move(unreachable));
}

void DocumentBytes::Paused(const cdp::Json& params) {
  cdp::Session* session = page_.session();
  const std::string requestId = params.value("requestId", "");
  if (!session) return;
  if (!done_ || !requestId_.empty()) {
    session->Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, limits_.command);
    return;
  }
  if (IsRedirect(params)) {  // followed by the browser, and paused again at the next answer
    session->Send("Fetch.continueRequest", {{"requestId", requestId}}, limits_.command);
    return;
  }
  requestId_ = requestId;
  if (params.contains("responseErrorReason")) {
    fetched_.unreachable = params.value("responseErrorReason", "");
    return Finish(std::move(fetched_));
  }
  fetched_.status = params.value("responseStatusCode", 0);
  for (const cdp::Json& header : params.value("responseHeaders", cdp::Json::array()))
    if (header.is_object() && vcl::FoldCase(header.value("name", "")) == "content-type")
      fetched_.contentType = header.value("value", "");
  if (maxBytes_ == 0) return Finish(std::move(fetched_));  // only the status was asked for
  session->Call("Fetch.takeResponseBodyAsStream", {{"requestId", requestId}}, limits_.command,
                liveness_.Guard([this](cdp::CallResult r) {
                  // A response without a body (204, 304) has no stream to give.
                  if (!r.Ok()) return Finish(std::move(fetched_));
                  ReadFrom(r.value.value("stream", ""));
                }));
}

void DocumentBytes::ReadFrom(const std::string& stream) {
  cdp::Session* session = page_.session();
  if (!session) return;
  session->Call("IO.read", {{"handle", stream}, {"size", kChunk}}, limits_.command,
                liveness_.Guard([this, stream](cdp::CallResult r) {
                  const bool eof = !r.Ok() || r.value.value("eof", true);
                  if (r.Ok()) {
                    const std::string data = r.value.value("data", "");
                    if (!r.value.value("base64Encoded", false))
                      fetched_.body += data;
                    else if (std::optional<std::string> bytes = DecodeBase64(data))
                      fetched_.body += *bytes;
                  }
                  if (!eof && fetched_.body.size() < maxBytes_) return ReadFrom(stream);
                  if (fetched_.body.size() > maxBytes_) fetched_.body.resize(maxBytes_);
                  if (cdp::Session* s = page_.session()) s->Send("IO.close", {{"handle", stream}}, limits_.command);
                  Finish(std::move(fetched_));
                }));
}

// The response goes no further, and documents' responses are let through again.
void DocumentBytes::Finish(ResourceFetch fetched) {
  if (!done_) return;
  if (cdp::Session* session = page_.session(); session && !requestId_.empty() && fetched.failure == std::nullopt)
    session->Send("Fetch.failRequest", {{"requestId", requestId_}, {"errorReason", "Aborted"}}, limits_.command);
  page_.OnResponsePaused = nullptr;
  page_.PauseResponses(false, [](Result<void>) {});
  Done done = std::exchange(done_, nullptr);
  done(std::move(fetched));
}

}  // namespace engine::page
