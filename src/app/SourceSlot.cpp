#include "SourceSlot.h"

#include "Exception.h"
#include "FetchedResult.h"

namespace app {

SourceSlot::SourceSlot(const cli::Settings& settings, engine::EngineFactory& engines)
    : engines_(engines), refusedFailsAlone_(RefusedFailsAlone(settings)) {
  source_.KeepUtf8Text = settings.format == cli::OutputFormat::JsonLines;
}

void SourceSlot::Prepare(size_t, std::function<void(engine::Result<void> ready)> done) {
  source_.PrepareEngine();
  done({});
}

// GetPageText raises a run-ending failure itself; what it hands back is the
// entry's own.
void SourceSlot::Begin(size_t, const std::string& url, std::function<void(run::SlotResult)> done) {
  std::string text;
  try {
    text = source_.GetPageText(url, "");
  } catch (const vcl::ENavigateError&) {
    if (!refusedFailsAlone_) throw;
  }
  run::SlotResult result = ToSlotResult(source_.TakeLastResult(), refusedFailsAlone_);
  result.text = std::move(text);
  done(std::move(result));
}

// Answered within the call, as Begin is: the loop is waited in here, never
// inside a handler of the loop's own.
void SourceSlot::FetchResource(size_t, const std::string& url, size_t maxBytes,
                               std::function<void(engine::ResourceFetch)> done, std::chrono::milliseconds budget) {
  done(source_.GetResource(url, maxBytes, budget));
}

}  // namespace app
