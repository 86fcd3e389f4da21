// A test fixture for the end-to-end tests that drive the provider as Terraform does: Launch starts
// it, and a provider still running after the test must end with status 0 on Shutdown.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/terraform_driver.h"

namespace vantle::testsupport {

class LaunchedProviderTest : public testing::Test {
 protected:
  // Starts the provider with `environment` on top of what Terraform sets, as `options` say.
  void Launch(const std::map<std::string, std::string>& environment = {},
              const LaunchOptions& options = {}) {
    std::string error;
    driver_ = TerraformDriver::Launch(tmp_.path(), environment, error, ProviderBinary(), options);
    ASSERT_NE(driver_, nullptr) << error;
  }

  void TearDown() override {
    if (driver_) {
      EXPECT_EQ(driver_->Shutdown(), 0) << driver_->process().Stderr();
    }
  }

  TempDir tmp_;
  std::unique_ptr<TerraformDriver> driver_;
};

}  // namespace vantle::testsupport
