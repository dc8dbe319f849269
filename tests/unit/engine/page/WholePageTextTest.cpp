// The whole page's text on a scripted engine: which documents are read, in
// which order, how their texts reach the document around them, and what is
// left out when a frame does not answer or the bounds are reached.
#include <gtest/gtest.h>

#include "engine/page/AdapterFixture.h"
#include "page/PageScripts.h"

namespace {

using namespace std::chrono_literals;
using fake::Json;

Json Element(const std::string& name, int id, Json more = Json::object()) {
  Json node = {{"nodeType", 1}, {"nodeName", name}, {"backendNodeId", id}};
  node.update(more);
  return node;
}
// A document whose element (which carries its frame's id) holds `children`.
Json Document(const std::string& frame, Json children) {
  return {{"nodeType", 9},
          {"backendNodeId", 0},
          {"children", Json::array({Element("HTML", 0, {{"frameId", frame}, {"children", std::move(children)}})})}};
}
Json Root(const std::string& type, int id, Json children = Json::array()) {
  return {{"nodeType", 11}, {"shadowRootType", type}, {"backendNodeId", id}, {"children", std::move(children)}};
}
Json Frame(int id, const std::string& frame, Json document = nullptr) {
  Json more = {{"frameId", frame}};
  if (!document.is_null()) more["contentDocument"] = std::move(document);
  return Element("IFRAME", id, std::move(more));
}

// The engine shows `trees` (by frame: "top" for the page's own; a page's
// target is named T…, a frame's anything else) and answers
// the script that puts a document together with what it was given:
// "{" then each node, a frame's as node=text, then "}".
struct WholePage : testing_support::Adapter {
  std::map<std::string, Json> trees;
  std::set<std::string> silent;  // frames whose document never comes
  std::vector<std::string> composed;  // the documents put together, in order

  WholePage() {
    browser->content = engine::EngineSettings::Content::Page;
    engine.onCommand = [this](fake::Engine& e, const Json& call) {
      const std::string method = call.value("method", "");
      const std::string session = call.value("sessionId", "");
      const std::string frame = session.rfind("S-frame-", 0) == 0 ? session.substr(8) : "top";
      if (method == "DOM.getDocument") {
        if (silent.count(frame)) return true;
        e.Answer(call, {{"root", trees.count(frame) ? trees[frame] : Document("F", Json::array())}});
        return true;
      }
      if (method == "Target.attachToTarget" && call["params"].value("targetId", "").rfind("T", 0) != 0) {
        e.Answer(call, {{"sessionId", "S-frame-" + call["params"].value("targetId", "")}});
        return true;
      }
      if (method == "DOM.resolveNode") {
        e.Answer(call, {{"object", {{"objectId", "n" + std::to_string(call["params"].value("backendNodeId", 0))}}}});
        return true;
      }
      if (method == "Runtime.callFunctionOn" && call["params"].value("functionDeclaration", "") == engine::page::scripts::kWhole) {
        // The frames' texts, whether to write Markdown, then the nodes.
        const Json& args = call["params"]["arguments"];
        std::string text = "{";
        for (size_t i = 2; i < args.size(); ++i) {
          if (i > 2) text += ",";
          text += args[i].value("objectId", "?");
          const Json& frameText = args[0]["value"][i - 2];
          if (frameText.is_string()) text += "=" + frameText.get<std::string>();
        }
        composed.push_back(text + "}");
        e.Answer(call, {{"result", {{"type", "string"}, {"value", text + "}"}}}});
        return true;
      }
      return false;
    };
  }
  std::vector<std::string> WorldsMadeFor() const {
    std::vector<std::string> frames;
    for (const Json& call : engine.Sent("Page.createIsolatedWorld")) frames.push_back(call["params"].value("frameId", ""));
    return frames;
  }
};

TEST_F(WholePage, APageWithNeitherRootsNorFramesIsItsBodysText) {
  // The browser's own controls (a user-agent root) and templates add nothing.
  trees["top"] = Document("F", Json::array({Element("INPUT", 4, {{"shadowRoots", Json::array({Root("user-agent", 5)})}}),
                                            Element("TEMPLATE", 8, {{"templateContent", Document("F", Json::array({Frame(9, "T")}))}})}));
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  EXPECT_TRUE(composed.empty());
  EXPECT_FALSE(browser->LastRead().leftOut);
}

// A closed root and a frame in the page's renderer whose own frame lives in
// another process, itself with an open root: innermost first, each text
// handed to the document around it at its owner, each document in its own
// world, and the other process's session left once the read is over.
TEST_F(WholePage, DocumentsArePutTogetherInnermostFirst) {
  trees["top"] = Document("F", Json::array({Element("DIV", 2, {{"shadowRoots", Json::array({Root("closed", 3)})}}),
                                            Frame(6, "IN", Document("IN", Json::array({Frame(7, "OOP")})))}));
  trees["OOP"] = Document("OOP", Json::array({Element("P", 20, {{"shadowRoots", Json::array({Root("open", 21)})}})}));
  EXPECT_EQ(Fetch("http://a/"), "{n3,n6={n7={n21}}}");
  EXPECT_EQ(composed, (std::vector<std::string>{"{n21}", "{n7={n21}}", "{n3,n6={n7={n21}}}"}));
  ASSERT_EQ(engine.Sent("Target.attachToTarget").size(), 2u);  // the page, then the frame
  EXPECT_EQ(engine.Sent("Target.attachToTarget")[1]["params"]["targetId"], "OOP");
  const std::vector<std::string> worlds = WorldsMadeFor();
  EXPECT_EQ(std::count(worlds.begin(), worlds.end(), "IN"), 1);
  EXPECT_EQ(std::count(worlds.begin(), worlds.end(), "OOP"), 1);
  vcl::Application().ProcessMessages();
  ASSERT_EQ(engine.Sent("Target.detachFromTarget").size(), 1u);
  EXPECT_EQ(engine.Sent("Target.detachFromTarget")[0]["params"]["sessionId"], "S-frame-OOP");
  EXPECT_FALSE(browser->LastRead().leftOut);
}

// The silent frame sits in another: the outer frame's second ends with a
// tenth kept back for putting its own document together around it.
TEST_F(WholePage, AFrameThatDoesNotAnswerIsLeftOutWithinASecond) {
  trees["top"] = Document("F", Json::array({Frame(6, "IN", Document("IN", Json::array({Frame(7, "OOP")}))),
                                            Element("DIV", 2, {{"shadowRoots", Json::array({Root("open", 3)})}})}));
  silent.insert("OOP");
  EXPECT_EQ(Fetch("http://a/"), "{n3,n6={n7=}}");
  EXPECT_TRUE(browser->LastRead().leftOut);
  EXPECT_EQ(took, 900ms);
}

// Frames past the bounds are not read at all: nesting deeper than three,
// or more than twenty in a page.
TEST_F(WholePage, FramesPastTheBoundsAreLeftOutUnread) {
  struct Case {
    const char* name;
    Json tree;
    size_t read;
  };
  Json deep = Document("D5", Json::array());
  for (int level = 4; level >= 1; --level)
    deep = Document("D" + std::to_string(level), Json::array({Frame(level + 1, "D" + std::to_string(level + 1), deep)}));
  Json many = Json::array();
  for (int i = 0; i < 25; ++i) many.push_back(Frame(100 + i, "M" + std::to_string(i), Document("M", Json::array())));
  for (const Case& c : {Case{"five deep", Document("F", Json::array({Frame(1, "D1", deep)})), 3},
                  Case{"twenty-five side by side", Document("F", many), 20}}) {
    trees["top"] = c.tree;
    engine.sent.clear();
    Fetch("http://a/");
    // Our world in each frame read, beside the page's own.
    size_t frames = 0;
    for (const std::string& frame : WorldsMadeFor()) frames += frame.rfind("F-", 0) != 0;
    EXPECT_EQ(frames, c.read) << c.name;
    EXPECT_TRUE(browser->LastRead().leftOut) << c.name;
  }
}

}  // namespace
