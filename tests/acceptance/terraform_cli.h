// The Terraform CLI as acceptance tests run it: where it is, and one run of it with exactly the
// environment given, its standard output and error captured, ended by the test or by a time limit.
// A run belongs to one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/plugin_client.h"

namespace vantle::acceptance {

// Where the CLI is: $TF_ACC_TERRAFORM_PATH when set, else the first `terraform` on PATH.
struct TerraformLocation {
  std::optional<std::string> path;  // absent when there is none
  std::string problem;              // why there is none
  bool configured = false;          // TF_ACC_TERRAFORM_PATH was set (so its absence is an error)
};
TerraformLocation FindTerraform();

// What one run printed and how it ended.
struct CliResult {
  std::string command;             // the arguments, for failure messages
  std::optional<int> exit_status;  // absent when it was killed (by a signal or at the limit)
  std::string out;
  std::string err;

  // "terraform ARGS" and how it ended, then both outputs: for failure messages.
  std::string Describe() const;
  // Whether standard output or error holds `text` as Terraform prints it. Terraform frames
  // diagnostics in box-drawing characters and wraps them to the width of a terminal, so both sides
  // are compared with the frame removed and every run of blanks and line breaks made one blank.
  bool Shows(std::string_view text) const;
};

// A started run of the CLI.
class CliRun {
 public:
  // Starts `terraform` with `arguments` and exactly `environment`. Null when it cannot start.
  static std::unique_ptr<CliRun> Start(const std::string& terraform,
                                       const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment);

  pid_t pid() const { return process_->pid(); }
  // Sends `signal` to the CLI alone.
  void Signal(int signal) const;
  // Waits for the CLI to exit; kills it once `limit` has passed.
  CliResult Finish(std::chrono::milliseconds limit);

 private:
  CliRun(std::string command, std::unique_ptr<testsupport::PluginProcess> process)
      : command_(std::move(command)), process_(std::move(process)) {}

  std::string command_;
  std::unique_ptr<testsupport::PluginProcess> process_;
};

// The running child processes of `parent` whose executable is `binary`.
std::vector<pid_t> ChildrenRunning(pid_t parent, const std::string& binary);
// Whether `pid` names a process that has not exited (a zombie has).
bool IsRunning(pid_t pid);

}  // namespace vantle::acceptance
