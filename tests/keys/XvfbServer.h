#pragma once
// A private Xvfb for one test process: started on a display number the
// server picks itself among the free ones, and stopped with the object.
#include <sys/types.h>

#include <string>

class XvfbServer {
 public:
  // Throws std::runtime_error when the server cannot be started.
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display name, e.g. ":3".
  const std::string& Name() const { return name_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  std::string name_;
};
