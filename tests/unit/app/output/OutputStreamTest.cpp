/*
 * Checks how output reaches a descriptor: in blocks for a pipe, at once for a terminal, and
 * complete even where the descriptor does not block. The tests read back from the other end of a
 * real pipe or pseudo-terminal, so they see just what has left the stream's buffer. Failed writes
 * must come out as exceptions with a numeric code and a message.
 */
#include <fcntl.h>
#include <limits.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Application.h"
#include "Exception.h"
#include "OutputStream.h"
#include "app/Pipe.h"
#include "VirtualTime.h"

namespace {

using testing_support::Pipe;

TEST(OutputStream, PipeGoesThroughA128ByteBuffer) {
  Pipe pipe;
  app::output::OutputStream out(pipe.write);
  out.Write(std::string(100, 'a'));
  EXPECT_EQ(pipe.Drain(), "");
  out.Write(std::string(30, 'b'));
  // Of the 130 bytes written so far, 128 leave as one block and two b stay in the buffer.
  EXPECT_EQ(pipe.Drain(), std::string(100, 'a') + std::string(28, 'b'));
  out.Write(std::string(1000, 'c'));  // 2 b + 1000 c: 7 full blocks out, 106 held
  EXPECT_EQ(pipe.Drain().size(), 896u);
  out.FlushQuietly();
  EXPECT_EQ(pipe.Drain().size(), 106u);
}

TEST(OutputStream, TerminalGetsEveryStatementAtOnce) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  // Without raw mode the terminal would by default put a CR before the LF on output, and six bytes
  // would arrive instead of five.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  app::output::OutputStream out(slave);
  out.Write("abc\r\n");
  char buf[16] = {};
  // No flush comes before this read, so a stream that held the text back would leave the test
  // waiting here.
  ASSERT_EQ(read(master, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "abc\r\n");
  close(master);
  close(slave);
}

// Some supervisors hand out a non-blocking standard output; one read late
// must still get every byte, and its flags are the reader's as much as ours.
TEST(OutputStream, ANonBlockingPipeReadLateGetsEveryByte) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Only the write end is made non-blocking; the reader's own reads still wait for data or for the
  // end.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::string page;
  // A mebibyte is far more than a Linux pipe holds by default, 64 KiB, so the writer is sure to
  // meet a full pipe.
  for (int i = 0; page.size() < (1 << 20); ++i) page += "line " + std::to_string(i) + "\r\n";
  std::atomic<bool> writerDone = false;
  std::string received;
  std::thread reader([&] {
    // The reader waits until less than PIPE_BUF bytes are free, the state in which a non-blocking
    // write can be refused. The writer's flag is the second way out, so that the thread does not
    // wait for ever if the writer stops early.
    const size_t capacity = static_cast<size_t>(fcntl(fds[0], F_GETPIPE_SZ));
    auto full = [&] {
      int held = 0;
      ioctl(fds[0], FIONREAD, &held);
      return static_cast<size_t>(held) + PIPE_BUF > capacity;
    };
    while (!full() && !writerDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, n);
  });
  app::output::OutputStream out(fds[1]);
  try {
    out.Write(page);
    out.Write("end", "\r\n");
    out.FlushQuietly();
  } catch (const vcl::EInOutError& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_NE(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
  // The order matters: the flag frees a reader still waiting for a full pipe, and closing the
  // write end lets its last read return 0. A join before either could hang.
  writerDone = true;
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), page.size() + 5);
  EXPECT_TRUE(received == page + "end\r\n");
}

TEST(OutputStream, FailedWritesRaiseInOutErrors) {
  // By default SIGPIPE would kill the test program; ignored, the write to a pipe with no reader
  // fails with an error code instead.
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    int fd;
    int code;
    const char* message;
  };
  Pipe broken;
  close(broken.read);
  // The opens below may be given the same number again, so the pipe must no longer hold it.
  broken.read = -1;
  int full = open("/dev/full", O_WRONLY);
  int readOnly = open("/dev/null", O_RDONLY);
  int directory = open("/", O_RDONLY | O_DIRECTORY);
  // The codes 28 and 32 are the system's own, ENOSPC and EPIPE. A descriptor that is closed or not
  // open for writing gives 105 instead, and the directory belongs there because it was opened for
  // reading.
  const Case cases[] = {
      {"closed descriptor", 977, 105, "I/O error 105"},
      {"directory", directory, 105, "I/O error 105"},
      {"device full", full, 28, "I/O error 28"},
      {"reader gone", broken.write, 32, "I/O error 32"},
      {"opened for reading", readOnly, 105, "I/O error 105"},
  };
  for (const Case& c : cases) {
    app::output::OutputStream out(c.fd);
    try {
      // 200 bytes are more than the 128 of the buffer, so the error comes out of this write and
      // not of a later flush.
      out.Write(std::string(200, 'x'));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const vcl::EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.name;
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  close(full);
  close(readOnly);
  close(directory);
}

TEST(OutputStream, MessagesForCodes) {
  // A code with no wording of its own, such as 6 or 105, falls back to its number.
  const std::map<int, std::string> expected = {{2, "File not found"},      {3, "Invalid filename"},
                                               {4, "Too many open files"}, {5, "File access denied"},
                                               {6, "I/O error 6"},         {105, "I/O error 105"}};
  for (const auto& [code, message] : expected) EXPECT_EQ(app::output::InOutErrorMessage(code), message);
}

}  // namespace
