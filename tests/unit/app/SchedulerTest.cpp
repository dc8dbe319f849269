#include <gtest/gtest.h>

#include <map>

#include "Application.h"
#include "Exception.h"
#include "Scheduler.h"
#include "VirtualTime.h"

namespace {

using namespace std::chrono_literals;

// Slots whose pages answer after a scripted delay, in virtual time.
class FakeSlots : public app::PageSlots {
 public:
  struct Page {
    std::chrono::milliseconds delay{10};
    std::string text;
    std::optional<std::string> failure;
    bool runEnding = false;
  };
  std::map<std::string, Page> pages;
  std::vector<std::optional<std::string>> prepareErrors;  // per slot; missing: ready
  std::vector<std::pair<size_t, std::string>> begun;      // (slot, url) in order
  int inFlight = 0, mostInFlight = 0, cancels = 0;

  explicit FakeSlots(size_t count) : count_(count) {}
  size_t Count() const override { return count_; }
  void Prepare(size_t slot, std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> error = slot < prepareErrors.size() ? prepareErrors[slot] : std::nullopt;
    Later(1ms, [done, error] { done(error); });
  }
  void Begin(size_t slot, const std::string& url, std::function<void(app::SlotResult)> done) override {
    begun.emplace_back(slot, url);
    mostInFlight = std::max(mostInFlight, ++inFlight);
    Page page = pages[url];
    Later(page.delay, [this, done, page] {
      --inFlight;
      app::SlotResult result;
      result.text = page.text;
      result.failure = page.failure;
      if (page.runEnding) {
        try {
          vcl::Raise(vcl::ENavigateError("refused"));
        } catch (...) {
          result.error = std::current_exception();
        }
      }
      done(result);
    });
  }
  void Cancel() override {
    ++cancels;
    alarms_.clear();
  }

 private:
  void Later(std::chrono::milliseconds delay, std::function<void()> action) {
    alarms_.push_back(vcl::Application().Time().After(delay, std::move(action)));
  }
  size_t count_;
  std::vector<std::unique_ptr<vcl::Alarm>> alarms_;
};

// Writes what the driver's writer would, as one string.
class RecordingSink : public app::ResultSink {
 public:
  std::string written;
  void Header(const std::string& url) override { written += "[" + url + "]"; }
  void Result(const std::string&, const app::SlotResult& result) override {
    written += result.text + (result.failure ? "!" + *result.failure : "") + ";";
  }
};

TEST(Scheduler, PagesAnsweringOutOfOrderAreWrittenInOrderWithAtMostOneHeldPerSlot) {
  vcl::VirtualTime time;
  FakeSlots slots(3);
  slots.pages = {{"a", {300ms, "A", {}, false}}, {"b", {10ms, "B", {}, false}}, {"c", {20ms, "C", "gone", false}},
                 {"d", {10ms, "D", {}, false}},  {"e", {50ms, "E", {}, false}}};
  RecordingSink sink;
  app::RunEntries({"a", "b", "c", "d", "e"}, slots, sink);
  EXPECT_EQ(sink.written, "[a]A;[b]B;[c]C!gone;[d]D;[e]E;");
  EXPECT_EQ(slots.mostInFlight, 3);
  // b and c finished early but held their slots until a was written, so d
  // and e had to wait for a: no more than three texts were ever held.
  ASSERT_EQ(slots.begun.size(), 5u);
  EXPECT_EQ(slots.begun[3].second, "d");
  EXPECT_LT(time.Elapsed(), 400ms);
}

TEST(Scheduler, ARunEndingErrorComesInItsTurnAfterTheEntriesBeforeIt) {
  vcl::VirtualTime time;
  FakeSlots slots(2);
  slots.pages = {{"a", {100ms, "A", {}, false}}, {"bad", {5ms, "", {}, true}}, {"c", {5ms, "C", {}, false}}};
  RecordingSink sink;
  EXPECT_THROW(app::RunEntries({"a", "bad", "c"}, slots, sink), vcl::ENavigateError);
  EXPECT_EQ(sink.written, "[a]A;[bad]");
  EXPECT_EQ(slots.cancels, 1);
  vcl::Application().RunUntil([] { return false; }, time.Now() + 1s);  // nothing of the run answers any more
}

TEST(Scheduler, EntriesGoToTheSlotsThatCouldBePrepared) {
  vcl::VirtualTime time;
  FakeSlots slots(3);
  slots.prepareErrors = {std::string("queue full"), std::nullopt, std::string("queue full")};
  slots.pages = {{"a", {10ms, "A", {}, false}}, {"b", {10ms, "B", {}, false}}, {"c", {10ms, "C", {}, false}}};
  RecordingSink sink;
  app::RunEntries({"a", "b", "c"}, slots, sink);
  EXPECT_EQ(sink.written, "[a]A;[b]B;[c]C;");
  for (const auto& [slot, url] : slots.begun) EXPECT_EQ(slot, 1u) << url;

  FakeSlots none(2);
  none.prepareErrors = {std::string("no session: the Grid is full"), std::string("later")};
  RecordingSink nothing;
  try {
    app::RunEntries({"a"}, none, nothing);
    ADD_FAILURE() << "the run goes on";
  } catch (const vcl::EBrowserError& e) {
    EXPECT_STREQ(e.what(), "no session: the Grid is full");
  }
  EXPECT_EQ(nothing.written, "");
}

}  // namespace
