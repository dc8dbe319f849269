/*
 * Makes an isolated world in a frame and runs functions in one, both as protocol calls answered
 * through callbacks. The context id that the first hands over is what the second takes.
 */
#include "page/OurWorld.h"

namespace engine::page {

void MakeWorld(cdp::Session& session, const std::string& frame, std::chrono::milliseconds budget,
               std::function<void(Result<int> context)> done) {
  session.Call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", kWorldName}}, budget,
               [done = std::move(done)](cdp::CallResult r) {
                 if (!r.Ok()) return done(Result<int>::Failure(*r.error));
                 // A missing id reads as 0 and is turned into a failure, so a caller can use 0 to
                 // mean that it has no world.
                 const int context = r.value.value("executionContextId", 0);
                 if (context == 0) return done(Result<int>::Failure(Failure("the page gave no world of ours")));
                 done(Result<int>::Of(context));
               });
}

void CallInContext(cdp::Session& session, int context, const char* function, cdp::Json arguments, bool awaitPromise,
                   std::chrono::milliseconds budget, std::function<void(Result<cdp::Json> value)> done) {
  session.Call("Runtime.callFunctionOn",
               {{"functionDeclaration", function},
                {"executionContextId", context},
                {"arguments", std::move(arguments)},
                {"returnByValue", true},
                {"awaitPromise", awaitPromise}},
               budget, [done = std::move(done)](cdp::CallResult reply) {
                 if (!reply.Ok()) return done(Result<cdp::Json>::Failure(*reply.error));
                 // A script that throws still gets a successful reply with the exception inside,
                 // so this is tested apart from the call's own error.
                 if (reply.value.contains("exceptionDetails"))
                   return done(Result<cdp::Json>::Failure(Failure("our script failed in the page")));
                 done(Result<cdp::Json>::Of(std::move(reply.value["result"]["value"])));
               });
}

}  // namespace engine::page
