/*
 * Closes descriptors and writes in pieces, with the rule's wait or signal check run before each
 * piece.
 */
#include "FileDescriptor.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "SignalWatch.h"

namespace platform {

void FileDescriptor::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Written WriteAll(int fd, std::string_view bytes, const WriteRule& rule) {
  Written written;
  while (written.count < bytes.size()) {
    if (rule.waiting == Waiting::NotAtAll) {
      if (!ReadyNow(fd, POLLOUT)) break;
    } else if (rule.waiting == Waiting::InPoll ? !WaitUntilReady(fd, POLLOUT, rule.signals)
                                               : rule.signals && rule.signals->Caught()) {
      written.interrupted = true;
      break;
    }
    const std::string_view rest = bytes.substr(written.count);
    // With 10 bytes and mostAtOnce 4, the pieces are 4, 4 and 2 if each is taken whole.
    const ssize_t n = write(fd, rest.data(), std::min(rest.size(), rule.mostAtOnce));
    if (n < 0) {
      // A retry passes the check above again; under NotAtAll a full descriptor ends the loop with
      // error still 0.
      if (errno == EINTR || (errno == EAGAIN && rule.waiting != Waiting::NotAtAll)) continue;
      if (errno != EAGAIN) written.error = errno;
      break;
    }
    if (n == 0) break;
    written.count += static_cast<size_t>(n);
  }
  return written;
}

}  // namespace platform
