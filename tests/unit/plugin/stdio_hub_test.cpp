/*
 * Checks how StdioHub pairs pieces of output with outlets: Hand waits until an outlet announced
 * through Ready accepts the piece, and returns false once the hub is closed. RecordingOutlet
 * stands at the receiving end, and its mutex lets one thread deliver while another reads the
 * record.
 */
#include "internal/plugin/stdio_hub.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace vantle::plugin {
namespace {

// An outlet that records what it takes, or refuses everything once ended.
class RecordingOutlet : public StdioOutlet {
 public:
  bool Take(StdioPiece& piece) override {
    std::lock_guard lock(mu_);
    // False tells the hub that the piece was not taken, so it has to try another outlet.
    if (ended_) return false;
    taken_.push_back(piece);
    return true;
  }
  void End() {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  std::vector<StdioPiece> taken() {
    std::lock_guard lock(mu_);
    return taken_;
  }

 private:
  std::mutex mu_;
  bool ended_ = false;
  std::vector<StdioPiece> taken_;
};

TEST(StdioHubTest, APieceWaitsUntilAnOutletIsReady) {
  StdioHub hub;
  auto outlet = std::make_shared<RecordingOutlet>();
  // Either thread may run first; Hand and Ready must meet in both orders.
  auto handed = std::async(std::launch::async, [&] {
    return hub.Hand({StdioChannel::kStderr, "late reader"});
  });
  hub.Ready(outlet);
  EXPECT_TRUE(handed.get());
  ASSERT_EQ(outlet->taken().size(), 1u);
  EXPECT_EQ(outlet->taken()[0].channel, StdioChannel::kStderr);
  EXPECT_EQ(outlet->taken()[0].data, "late reader");
}

TEST(StdioHubTest, EachReadyTakesOnePieceAndEndedOutletsAreSkipped) {
  StdioHub hub;
  auto ended = std::make_shared<RecordingOutlet>();
  auto open = std::make_shared<RecordingOutlet>();
  ended->End();
  // The ended outlet is first in line, so "one" must pass over it. The open outlet is announced
  // twice because each Ready is good for one piece.
  hub.Ready(ended);
  hub.Ready(open);
  hub.Ready(open);
  EXPECT_TRUE(hub.Hand({StdioChannel::kStdout, "one"}));
  EXPECT_TRUE(hub.Hand({StdioChannel::kStdout, "two"}));
  ASSERT_EQ(open->taken().size(), 2u);
  EXPECT_EQ(open->taken()[1].data, "two");
  EXPECT_TRUE(ended->taken().empty());
}

TEST(StdioHubTest, CloseReleasesWaitingAndLaterHands) {
  StdioHub hub;
  // The result is false whether Hand is already waiting when Close runs or starts after it.
  auto waiting = std::async(std::launch::async, [&] {
    return hub.Hand({StdioChannel::kStdout, "never taken"});
  });
  hub.Close();
  EXPECT_FALSE(waiting.get());
  auto outlet = std::make_shared<RecordingOutlet>();
  hub.Ready(outlet);
  EXPECT_FALSE(hub.Hand({StdioChannel::kStdout, "after close"}));
  EXPECT_TRUE(outlet->taken().empty());
}

}  // namespace
}  // namespace vantle::plugin
