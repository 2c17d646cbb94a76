// A service's presence in the engine: the clock root ticks once a frame, comes back after
// someone removed it and goes with its owner; a screen opens from its template on its draw
// layer, over lower layers, and is taken off by Close or by its owner going.
#include <gtest/gtest.h>

#include "engine/all.h"
#include "services/local/service_overlay.h"
#include "support/service_context.h"
#include "support/temp_dir.h"

namespace {

struct Overlay : ::testing::Test {
  ServiceContext services;
  platform::Resources assets{RepoAssets()};
  engine::Engine engine{&assets};
  int ticks = 0;
  Overlay() { engine.SetFixedStep(1.0 / 60); }
};

}  // namespace

TEST_F(Overlay, TheClockTicksEveryFrameAndComesBackWhenRemoved) {
  {
    platform::ServiceClock clock(engine, "SomeService", [this] { ++ticks; });
    engine::GameObject* root = engine.FindRoot("SomeService");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->persistent());
    for (int i = 0; i < 3; ++i) engine.RunFrame();
    EXPECT_EQ(ticks, 3);

    engine.DestroyImmediate(root);
    engine.RunFrame();
    EXPECT_EQ(ticks, 3);
    clock.Ensure();
    clock.Ensure();  // once only
    engine.RunFrame();
    EXPECT_EQ(ticks, 4);
  }
  EXPECT_FALSE(engine.FindRoot("SomeService"));
  engine.RunFrame();
  EXPECT_EQ(ticks, 4);
}

TEST_F(Overlay, AScreenOpensOnItsLayerAndIsTakenOff) {
  {
    platform::OverlayScreen low("InAppMessage", engine::layer::kInAppMessage);
    platform::OverlayScreen high("PushPermission", engine::layer::kPermission);
    EXPECT_FALSE(low);
    engine::GameObject* message = low.Open(engine);
    ASSERT_TRUE(message && low.get() == message);
    EXPECT_EQ(engine.FindRoot("InAppMessage"), message);
    EXPECT_EQ(message->sortOrder, engine::layer::kInAppMessage.order);
    ASSERT_TRUE(high.Open(engine));
    EXPECT_GT(high.get()->sortOrder, message->sortOrder);

    low.Close();  // at the end of the frame
    EXPECT_FALSE(low);
    engine.RunFrame();
    EXPECT_FALSE(engine.FindRoot("InAppMessage"));

    platform::OverlayScreen missing("NoSuchLayout", engine::layer::kAdvert);
    EXPECT_FALSE(missing.Open(engine));
    EXPECT_FALSE(missing);
    ASSERT_TRUE(engine.FindRoot("PushPermission"));
  }
  EXPECT_FALSE(engine.FindRoot("PushPermission"));  // gone with its owner, at once
}
