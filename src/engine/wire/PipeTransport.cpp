/*
 * Carries NUL-terminated messages over a pair of pipe descriptors. Incoming bytes are read
 * straight into the splitter's buffer, and each completed message goes to OnMessage; outgoing ones
 * wait in a queue and are written one at a time. A read or write error closes both ends and is
 * reported through OnClose, while a plain Close reports nothing.
 */
#include "wire/PipeTransport.h"

#include <boost/asio/write.hpp>

namespace engine::wire {

PipeTransport::PipeTransport(boost::asio::io_context& io, int readFd, int writeFd)
    : in_(io, readFd), out_(io, writeFd) {}

PipeTransport::~PipeTransport() { Close(); }

void PipeTransport::Start() { ReadSome(); }

void PipeTransport::ReadSome() {
  size_t available = 0;
  char* area = splitter_.WriteArea(64 * 1024, &available);
  in_.async_read_some(boost::asio::buffer(area, available),
                      [this, alive = liveness_.token()](const boost::system::error_code& ec, size_t n) {
                        // The token is asked first: the transport may be gone, and then closed_
                        // must not be read.
                        if (!alive.Alive() || closed_) return;
                        if (ec) return Fail(ec == boost::asio::error::eof ? "the engine closed its pipe"
                                                                          : "reading the pipe: " + ec.message());
                        bool fits = splitter_.Commit(
                            n,
                            [this, &alive](std::string_view message) {
                              // One read can complete several messages, and the callback for one
                              // may close the transport before the next.
                              if (alive.Alive() && !closed_ && OnMessage) OnMessage(message);
                            },
                            WantMessage);
                        if (!alive.Alive() || closed_) return;
                        if (!fits) return Fail("a message from the engine is larger than 256 MB");
                        // Must come before the next ReadSome, whose read points into the buffer
                        // that this may replace.
                        splitter_.Shrink();
                        ReadSome();
                      });
}

void PipeTransport::Send(std::string message) {
  if (closed_) return;
  // The NUL ends the message for the reader, so the text must not contain one itself.
  message.push_back('\0');
  queue_.push_back(std::move(message));
  if (!writing_) WriteNext();
}

void PipeTransport::WriteNext() {
  if (queue_.empty() || closed_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The write reads the front element in place, so it stays queued until the write ends; push_back
  // on a deque does not move it.
  boost::asio::async_write(out_, boost::asio::buffer(queue_.front()),
                           liveness_.Guard([this](const boost::system::error_code& ec, size_t) {
                             // Close has emptied the queue by then, so there is nothing to pop.
                             if (closed_) return;
                             queue_.pop_front();
                             if (ec) return Fail("writing the pipe: " + ec.message());
                             WriteNext();
                           }));
}

void PipeTransport::Fail(const std::string& why) {
  if (closed_) return;
  // Closing first means that OnClose finds the transport shut and a second failure goes
  // unreported.
  Close();
  if (OnClose) OnClose(why);
}

void PipeTransport::Close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  in_.close(ignored);
  out_.close(ignored);
  queue_.clear();
}

}  // namespace engine::wire
