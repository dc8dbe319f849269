#pragma once
// The engine's debugging pipe: we write commands to one fd and read replies
// and events from the other, each message ended by a NUL byte.
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <deque>
#include <string>

#include "wire/FrameSplitter.h"
#include "Liveness.h"
#include "wire/Transport.h"

namespace engine::wire {

class PipeTransport : public Transport {
 public:
  // The engine caps its own messages at 100 MB; allow some more.
  static constexpr size_t kMaxMessage = 256u << 20;

  // Takes ownership of both descriptors.
  PipeTransport(boost::asio::io_context& io, int readFd, int writeFd);
  ~PipeTransport() override;

  void Start();
  void Send(std::string message) override;
  void Close() override;

 private:
  void ReadSome();
  void WriteNext();
  void Fail(const std::string& why);

  boost::asio::posix::stream_descriptor in_;
  boost::asio::posix::stream_descriptor out_;
  FrameSplitter splitter_{kMaxMessage};
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closed_ = false;
  vcl::Liveness liveness_;
};

}  // namespace engine::wire
