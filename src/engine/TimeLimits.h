#pragma once
// Every time limit of the program, in one place. An entry's own bound is
// `timeout`, counted from the entry's start (starting or restarting the
// browser and recovering its page included); the rest are bounds on single
// steps inside it, so that no wait outlasts the entry by more than about a
// second.
#include <chrono>
#include <cstddef>

namespace engine {

struct TimeLimits {
  using ms = std::chrono::milliseconds;

  // The host (the page text fetcher).
  ms poll{1};            // Timer1: the poll after a document completes
  ms timeout{10000};     // Timer2: an entry's whole budget
  ms repoll{75};         // the poll again while a read finds no text
  ms read{10000};        // one read of the body text
  ms finalRead{500};     // the one read after a time-out

  // The engine.
  ms command{5000};      // an ordinary protocol command's reply
  ms navigate{60000};    // a navigation's reply; the entry's time-out comes first
  ms blank{1500};        // the blank document between entries; a page holding it off is replaced
  ms close{1000};        // Browser.close at program end, before the group is killed

  // Settling a page (PAGESIFTER_WAIT=settle), all within the entry's `timeout`.
  ms settleScroll{3000};      // going through the page, one viewport at a time
  int settleViewports = 20;   // at most this many viewports
  ms settlePause{100};        // after each viewport, for what it starts loading
  ms settleQuiet{500};        // nothing in flight and nothing changed for this long
  ms settleLongRequest{2000}; // a request open longer no longer holds the page (long-polls, streams)
  ms settleProbe{100};        // how often a settling page is asked whether it changed

  // The whole page's text (PAGESIFTER_CONTENT=page), within the read's budget.
  ms frameRead{1000};          // a frame's text, its own frames included; one later is left out
  ms frameAssemble{100};       // kept back from a frame's time for its own document, around its frames
  int frames = 20;             // at most this many frames read in a page, nested ones included
  int frameDepth = 3;          // frames within frames, at most this deep
  size_t frameBytes = 32u << 20;  // the frames' texts together, in UTF-8 bytes
  int wholeElements = 200000;  // a page with more elements is read as its body alone

  // Browsers elsewhere.
  ms connect{10000};     // reaching a DevTools endpoint or a Grid: connect, TLS, handshake
  ms idle{15000};        // a connection that answers no keep-alive ping within this is dead
  ms session{60000};     // a Grid's answer to a session request, queued or not
  ms release{2000};      // ending our Grid sessions at program end, in all
  ms pendingSession{5000};  // a session request unanswered at the end: its answer is awaited this long, to delete its session
};

}  // namespace engine
