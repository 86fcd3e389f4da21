/*
 * Drives the provider service through a real client stub to check how waiting reads end: by
 * StopProvider, by the client giving up, or by StopAll. Each WaitingRead blocks in its own thread,
 * and the fixture's tracker tells the test when the server side has started or seen a
 * cancellation. Tests wait for the start before they cancel, since a stop that arrives first would
 * not reach the read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/protocol/provider_service_fixture.h"

namespace vantle::protocol::testing {
namespace {

// A read of the waiting data source on its own thread; its answer is there after Join.
class WaitingRead {
 public:
  // The request is filled before the thread starts, because the thread reads it without a lock.
  // The stub is captured by reference and must outlive the read.
  explicit WaitingRead(tfplugin6::Provider::Stub& stub) {
    req_.set_type_name("testprov_wait");
    // 0x80 is an empty MessagePack map, so the config is an object with no attributes set.
    req_.mutable_config()->set_msgpack("\x80");
    thread_ =
        std::thread([this, &stub] { status_ = stub.ReadDataSource(&context_, req_, &resp_); });
  }
  // Destroying a joinable std::thread terminates the process, and the thread still writes to
  // members here, so a test that returns early has to wait too.
  ~WaitingRead() { Join(); }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  grpc::ClientContext& context() { return context_; }
  // Valid only after Join, as the thread writes the status and the response without
  // synchronisation.
  const grpc::Status& status() const { return status_; }
  const tfplugin6::ReadDataSource::Response& response() const { return resp_; }

 private:
  grpc::ClientContext context_;
  tfplugin6::ReadDataSource::Request req_;
  tfplugin6::ReadDataSource::Response resp_;
  grpc::Status status_;
  std::thread thread_;
};

bool StopProvider(tfplugin6::Provider::Stub& stub) {
  grpc::ClientContext context;
  tfplugin6::StopProvider::Response resp;
  // Preset so that an empty error afterwards proves the server's response was received, not merely
  // that nothing was written.
  resp.set_error("not answered");
  return stub.StopProvider(&context, {}, &resp).ok() && resp.error().empty();
}

TEST_F(ProviderServiceTest, StopProviderCancelsTheCallsInFlightAndNotLaterOnes) {
  WaitingRead first(*stub_);
  WaitingRead second(*stub_);
  ASSERT_TRUE(tracker_.WaitStarted(2));

  ASSERT_TRUE(StopProvider(*stub_));
  first.Join();
  second.Join();
  for (const WaitingRead* read : {&first, &second}) {
    // A stopped read still completes with an OK status; the cancellation is reported as a
    // diagnostic in the response.
    ASSERT_TRUE(read->status().ok());
    ASSERT_EQ(read->response().diagnostics_size(), 1);
    EXPECT_EQ(read->response().diagnostics(0).detail(), "context canceled");
  }

  // A read that starts afterwards has a signal of its own, not yet fired.
  WaitingRead later(*stub_);
  ASSERT_TRUE(tracker_.WaitStarted(3));
  EXPECT_EQ(tracker_.started_cancelled(), 0);
  EXPECT_EQ(tracker_.cancelled(), 2);
  // It still ends when Terraform abandons it.
  later.context().TryCancel();
  later.Join();
  EXPECT_EQ(later.status().error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_TRUE(tracker_.WaitCancelled(3));
}

TEST_F(ProviderServiceTest, AnAbandonedCallIsCancelledAtOnce) {
  WaitingRead read(*stub_);
  ASSERT_TRUE(tracker_.WaitStarted(1));
  read.context().TryCancel();
  // The client's CANCELLED status can be produced without the server noticing, so the server side
  // is checked separately, and before Join.
  EXPECT_TRUE(tracker_.WaitCancelled(1));
  read.Join();
  EXPECT_EQ(read.status().error_code(), grpc::StatusCode::CANCELLED);
}

TEST_F(ProviderServiceTest, StopAllCancelsCallsInFlightAndAnyLaterCall) {
  WaitingRead read(*stub_);
  ASSERT_TRUE(tracker_.WaitStarted(1));
  service_->StopAll();
  read.Join();
  EXPECT_TRUE(read.status().ok());
  EXPECT_EQ(tracker_.cancelled(), 1);

  // No wait for the start is needed: the signal has already fired when this read begins, so it
  // ends by itself.
  WaitingRead late(*stub_);
  late.Join();
  EXPECT_EQ(tracker_.started_cancelled(), 1);
  EXPECT_EQ(late.response().diagnostics(0).detail(), "context canceled");
}

TEST_F(ProviderServiceTest, OtherCallsRunWhileReadsWait) {
  std::vector<std::unique_ptr<WaitingRead>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<WaitingRead>(*stub_));
  ASSERT_TRUE(tracker_.WaitStarted(3));
  grpc::ClientContext context;
  tfplugin6::GetMetadataCall::Response resp;
  EXPECT_TRUE(stub_->GetMetadata(&context, {}, &resp).ok());
  EXPECT_EQ(tracker_.cancelled(), 0);
  // Releases the three reads; without it the destructors of the waiting list would block in Join.
  ASSERT_TRUE(StopProvider(*stub_));
}

}  // namespace
}  // namespace vantle::protocol::testing
