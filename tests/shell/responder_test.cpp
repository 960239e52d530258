// One answer per command call, whichever thread gives it, and a dropped call is rejected.
#include "shell/responder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwhistle::shell {
namespace {

// The mutex is needed because the racing test delivers from several threads. The sink captures
// this, so Delivered must outlive every responder copy that might still deliver.
struct Delivered {
  std::mutex mutex;
  std::vector<InvokeAnswer> answers;
  auto sink() {
    return [this](InvokeAnswer answer) {
      const std::lock_guard lock(mutex);
      answers.push_back(std::move(answer));
    };
  }
};

// Copies share one answer state. The copy's resolve is delivered, and the later reject through the
// original and second resolve are dropped. Destroying both copies at the brace adds nothing, since
// an answer was already given.
TEST(InvokeResponder, TheFirstAnswerWinsAndLaterOnesAreIgnored) {
  Delivered delivered;
  {
    const InvokeResponder responder("get_news_snapshot", delivered.sink());
    const InvokeResponder copy = responder;
    copy.resolve(R"({"a":1})");
    responder.reject("late");
    copy.resolve("2");
  }
  ASSERT_EQ(delivered.answers.size(), 1u);
  EXPECT_TRUE(delivered.answers[0].ok);
  EXPECT_EQ(delivered.answers[0].payload, R"({"a":1})");
}

// Destroying the original while a copy lives delivers nothing. Only resetting the last copy sends
// the rejection, with a text naming the command.
TEST(InvokeResponder, DroppedUnansweredRejectsOnceWhenTheLastCopyGoes) {
  Delivered delivered;
  std::optional<InvokeResponder> kept;
  {
    const InvokeResponder responder("refresh_news", delivered.sink());
    kept = responder;
  }
  EXPECT_TRUE(delivered.answers.empty());
  kept.reset();
  ASSERT_EQ(delivered.answers.size(), 1u);
  EXPECT_FALSE(delivered.answers[0].ok);
  EXPECT_EQ(delivered.answers[0].payload, "Command refresh_news ended without an answer");
}

TEST(InvokeResponder, RacingThreadsDeliverExactlyOneAnswer) {
  Delivered delivered;
  {
    const InvokeResponder responder("start_game_operation", delivered.sink());
    // The threads vector is declared after the responder, so the jthreads join before the
    // responder is destroyed, and every call has finished before the count is read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      // Each thread captures its own copy by value. Even indices resolve and odd ones reject, so
      // whichever thread runs first decides the single answer.
      threads.emplace_back([responder, i] {
        if (i % 2 == 0) {
          responder.resolve(std::to_string(i));
        } else {
          responder.reject("refused " + std::to_string(i));
        }
      });
    }
  }
  EXPECT_EQ(delivered.answers.size(), 1u);
}

// The page's deliverer holds the WebKit reply, which only the main thread may release: once the
// answer is given, the responder keeps nothing of it, however long a worker keeps its copy.
TEST(InvokeResponder, WhatTheDelivererHoldsGoesWithTheAnswer) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "dropped unanswered");
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    std::vector<std::shared_ptr<int>> posted;
    // The deliverer lambda holds a copy of held. After held.reset() that copy and the one pushed
    // into posted are the only owners, so watch shows when the responder lets go of its deliverer.
    auto responder = std::make_unique<InvokeResponder>(
        "refresh_news", [held, &posted](InvokeAnswer) { posted.push_back(held); });
    held.reset();
    auto worker_copy = std::make_unique<InvokeResponder>(*responder);
    responder.reset();
    if (answered) {
      worker_copy->resolve("null");
    } else {
      worker_copy.reset();
    }
    ASSERT_EQ(posted.size(), 1u);
    posted.clear();  // the main loop has run and released the task
    // In the answered case, worker_copy is still alive here. Expiry therefore shows the responder
    // dropped the deliverer once it answered, not when its last copy went.
    EXPECT_TRUE(watch.expired());
  }
}

TEST(BridgeReply, WrapsValuesAndEscapesErrorTexts) {
  struct Case {
    InvokeAnswer answer;
    std::string_view text;
  };
  const Case cases[] = {
      {{true, R"({"accepted":true})"}, R"({"ok":true,"value":{"accepted":true}})"},
      {{true, "null"}, R"({"ok":true,"value":null})"},
      {{false, "Une opération est déjà en cours."},
       R"({"ok":false,"error":"Une opération est déjà en cours."})"},
      {{false, "a\"b\\c\nd\te\x01"}, R"({"ok":false,"error":"a\"b\\c\nd\te\u0001"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge_reply(c.answer), c.text);
  }
}

}  // namespace
}  // namespace tarnwhistle::shell
