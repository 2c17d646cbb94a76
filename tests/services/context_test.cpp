// The running game's context: which one is current as contexts come and go, where the log
// calls write, the game's typed slots, and the game-wide reset.
#include <gtest/gtest.h>

#include <memory>

#include "data/data.h"
#include "data/game_reset.h"
#include "engine/engine.h"
#include "gameplay/picture_memory.h"
#include "monetisation/ad_manager.h"
#include "services/context.h"

namespace {

using platform::Context;

// Makes contexts with the log's echo off and checks what follows from their lifetimes. A new
// context becomes the current one at once, and the log calls, which take no context, write to
// whichever is current; destroying it hands both back to the one before. The later tests cover the
// slots, which hold one object per type in each context, and the reset that empties the game's
// state.
std::unique_ptr<Context> Quiet() {
  auto c = std::make_unique<Context>();
  c->log.SetEcho(false);
  return c;
}

TEST(ContextTest, NestedContextsAndTheLogFollowTheNewest) {
  auto outer = Quiet();
  {
    auto inner = Quiet();
    EXPECT_EQ(&Context::Current(), inner.get());
    platform::LogInfo("to the inner one");
    EXPECT_TRUE(inner->log.Contains("to the inner one"));
    EXPECT_FALSE(outer->log.Contains("to the inner one"));
  }
  EXPECT_EQ(&Context::Current(), outer.get());
  platform::LogWarning("to the outer one");
  EXPECT_TRUE(outer->log.Contains("to the outer one"));
  outer.reset();
  EXPECT_FALSE(Context::Exists());
  EXPECT_EQ(platform::CurrentLogSink(), nullptr);
}

TEST(ContextTest, TearDownInTheWrongOrderIsCaughtAndNeverLeavesADanglingCurrent) {
  auto first = Quiet();
  auto second = Quiet();
#ifndef NDEBUG
  // The death test runs its statement in a child process, so first is still alive here and both
  // can then be destroyed in the right order.
  EXPECT_DEATH(first.reset(), "destroyed before the context made after it");
  second.reset();
  first.reset();
#else
  first.reset();  // out of order: reported, and taken out of the chain
  EXPECT_EQ(&Context::Current(), second.get());
  EXPECT_EQ(platform::CurrentLogSink(), &second->log);
  second.reset();  // must not make the freed first context current again
  EXPECT_FALSE(Context::Exists());
  EXPECT_EQ(platform::CurrentLogSink(), nullptr);
#endif
}

struct Counter {
  int value = 0;
};

TEST(ContextTest, SlotsAreOnePerTypeAndPerContext) {
  auto a = Quiet();
  a->Slot<Counter>().value = 3;
  EXPECT_EQ(a->Slot<Counter>().value, 3);
  // Repeated calls give the same object, so a reference stays good until the slots are cleared.
  EXPECT_EQ(&a->Slot<Counter>(), &a->Slot<Counter>());
  {
    auto b = Quiet();
    EXPECT_EQ(b->Slot<Counter>().value, 0) << "a new context starts with fresh state";
  }
  // The next call after clearing makes a fresh Counter, so the 3 is gone.
  a->ClearSlots();
  EXPECT_EQ(a->Slot<Counter>().value, 0);
}

// Components still reach the game's state while the context removes them.
struct UsesSlotOnDestroy : engine::Component {
  // Points at a variable of the test, which must outlive the context because it is written during
  // teardown.
  int* seen = nullptr;
  void OnDestroy() override { *seen = Context::Current().Slot<Counter>().value; }
  std::string TypeName() const override { return "UsesSlotOnDestroy"; }
};

TEST(ContextTest, SlotsOutliveTheEngine) {
  // The three values tell the outcomes apart: -1 means OnDestroy never ran, 0 that the slot had
  // been cleared and made anew, 7 that the original was still there.
  int seen = -1;
  auto c = Quiet();
  // The engine takes a plain pointer to the resources, so they are made first.
  c->resources = std::make_unique<platform::Resources>(".");
  c->engine = std::make_unique<engine::Engine>(c->resources.get());
  c->engine->CreateObject("Holder")->AddComponent<UsesSlotOnDestroy>()->seen = &seen;
  c->Slot<Counter>().value = 7;
  c.reset();
  EXPECT_EQ(seen, 7);
}

TEST(ContextTest, TheGameResetClearsTheStoreAndTheGamesState) {
  auto c = Quiet();
  // Everything is set away from its default first, so that each check after the reset proves a
  // change.
  data::TestMode() = true;
  data::LevelWithoutAds() = 4;
  data::Categories().push_back(std::make_shared<classes::Category>());
  AdManager::action() = [](bool) {};
  auto level = std::make_shared<classes::Level>();
  PictureMemory::Instance().Pin(level);

  ResetGameForTests();
  EXPECT_FALSE(data::TestMode());
  EXPECT_EQ(data::LevelWithoutAds(), 0);
  EXPECT_TRUE(data::Categories().empty());
  EXPECT_FALSE(AdManager::action());
  EXPECT_FALSE(PictureMemory::Instance().Pinned(level));
}

}  // namespace
