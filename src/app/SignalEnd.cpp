/*
 * Turns a caught signal into an exception out of the event loop, by a single wait on the signal
 * watch's descriptor, and afterwards into the exit code of FinishRun.
 */
#include "SignalEnd.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "Exception.h"

namespace app {

struct EndLoopOnSignal::Watch {
  boost::asio::posix::stream_descriptor wake;
};

EndLoopOnSignal::EndLoopOnSignal(boost::asio::io_context& io, const platform::SignalWatch& signals)
    : watch_(new Watch{boost::asio::posix::stream_descriptor(io, signals.WakeFd())}) {
  watch_->wake.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                   [&signals](const boost::system::error_code& ec) {
                     if (!ec) throw vcl::EInterrupted(signals.Caught());
                   });
}

// The descriptor belongs to the watch: let it go without closing it.
EndLoopOnSignal::~EndLoopOnSignal() { watch_->wake.release(); }

// Caught() is asked again after shutDown, so a signal that arrives during the shutdown still
// counts: SIGINT, number 2, gives 130 even when `code` is 0.
int FinishRun(int code, const platform::SignalWatch& signals, const std::function<void(bool graceful)>& shutDown) {
  shutDown(code < 128 && signals.Caught() == 0);
  if (int signal = signals.Caught()) return 128 + signal;
  return code;
}

}  // namespace app
