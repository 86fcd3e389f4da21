/*
 * Finds the Terraform executable, runs it under a time limit and looks at the processes it starts.
 * CliRun::Start launches the process and Finish waits for it, kills it if time runs out, and
 * gathers both outputs into a CliResult. The process queries rest on /proc, so they need Linux and
 * give a snapshot that may be stale once returned. Zombies count as gone throughout.
 */
#include "tests/acceptance/terraform_cli.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantle::acceptance {
namespace {

bool IsExecutableFile(const std::string& path) {
  // Folders usually carry the execute bit too, so access alone would accept a folder named
  // terraform.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// `text` without Terraform's diagnostic frame, each run of white space made one blank.
std::string Flatten(std::string_view text) {
  // Each frame character is several bytes in UTF-8, so it is matched as a string and not as a
  // single char.
  static constexpr std::string_view kFrame[] = {"│", "╷", "╵"};
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < text.size();) {
    bool framed = false;
    for (std::string_view frame : kFrame) {
      if (text.substr(i, frame.size()) == frame) {
        i += frame.size();
        framed = true;
        break;
      }
    }
    if (framed) continue;
    const char c = text[i++];
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    // A blank is written only once another character follows, which drops leading and trailing
    // white space. "│ Error: bad\n│   value" becomes "Error: bad value".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The parent process and run state of `pid` from /proc; false when there is no such process.
bool ReadProcStat(pid_t pid, pid_t& parent, char& state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // "PID (COMM) STATE PPID ...": COMM may hold blanks and parentheses, so read after the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  // For "42 (a (b) c) S 7 ..." this leaves " S 7 ...", giving state S and parent 7.
  std::istringstream rest(line.substr(close + 1));
  return static_cast<bool>(rest >> state >> parent);
}

std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only process folders start with a digit; skipping the rest keeps std::stol from throwing on
    // names such as "self".
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    pid_t ppid = 0;
    char state = 0;
    // A process may exit between the listing and this read; it then fails to read and is left out.
    if (ReadProcStat(pid, ppid, state) && ppid == parent && state != 'Z') children.push_back(pid);
  }
  return children;
}

}  // namespace

TerraformLocation FindTerraform() {
  TerraformLocation location;
  // A configured path that is unusable is reported as a problem and never replaced by a search of
  // PATH. An empty value counts as unset.
  if (const char* configured = std::getenv("TF_ACC_TERRAFORM_PATH"); configured && *configured) {
    location.configured = true;
    if (IsExecutableFile(configured)) {
      location.path = configured;
    } else {
      location.problem =
          std::string("TF_ACC_TERRAFORM_PATH=") + configured + " is not an executable file";
    }
    return location;
  }
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current folder, so "/a::/b" tries /a/terraform, ./terraform
    // and /b/terraform.
    const std::string candidate = (dir.empty() ? "." : dir) + "/terraform";
    if (IsExecutableFile(candidate)) {
      location.path = candidate;
      return location;
    }
  }
  location.problem = "no Terraform CLI: none on PATH and TF_ACC_TERRAFORM_PATH is not set";
  return location;
}

std::string CliResult::Describe() const {
  std::string status = exit_status ? "exit status " + std::to_string(*exit_status) : "killed";
  return "terraform " + command + " (" + status + ")\n--- stdout\n" + out + "--- stderr\n" + err;
}

bool CliResult::Shows(std::string_view text) const {
  // The wanted text is flattened like the outputs, so a test may write it on one line however
  // Terraform wraps it. Each output is searched alone, and text that flattens to nothing matches.
  const std::string wanted = Flatten(text);
  return Flatten(out).find(wanted) != std::string::npos ||
         Flatten(err).find(wanted) != std::string::npos;
}

std::unique_ptr<CliRun> CliRun::Start(const std::string& terraform,
                                      const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment) {
  auto process = testsupport::PluginProcess::Start(environment, terraform, arguments);
  if (!process) return nullptr;
  std::string command;
  for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + argument;
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<CliRun>(new CliRun(std::move(command), std::move(process)));
}

void CliRun::Signal(int signal) const { ::kill(process_->pid(), signal); }

CliResult CliRun::Finish(std::chrono::milliseconds limit) {
  CliResult result;
  result.command = command_;
  result.exit_status = process_->WaitForExit(limit);
  // No exit status can also mean death by a signal, so the second test limits the killing to a run
  // that is still going.
  if (!result.exit_status && !process_->signal()) {
    // Out of time: its providers would outlive it, so they go first.
    for (pid_t child : Children(process_->pid())) ::kill(child, SIGKILL);
    ::kill(process_->pid(), SIGKILL);
    // The result is dropped on purpose: exit_status stays absent and Describe reports the run as
    // killed. Waiting here lets the process end before its outputs are collected.
    process_->WaitForExit(std::chrono::seconds(10));
  }
  result.out = process_->Stdout();
  result.err = process_->Stderr();
  return result;
}

std::vector<pid_t> ChildrenRunning(pid_t parent, const std::string& binary) {
  std::error_code error;
  // The kernel's exe link gives a resolved path, so symbolic links in `binary` must be resolved
  // before the two can be equal.
  const auto wanted = std::filesystem::weakly_canonical(binary, error);
  std::vector<pid_t> matching;
  for (pid_t child : Children(parent)) {
    const auto executable =
        std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
    // A child that has exited since the listing has no readable link and does not match.
    if (!error && executable == wanted) matching.push_back(child);
  }
  return matching;
}

bool IsRunning(pid_t pid) {
  pid_t parent = 0;
  char state = 0;
  // An exited process keeps its /proc entry until its parent reaps it, so the entry alone does not
  // prove that it runs.
  return ReadProcStat(pid, parent, state) && state != 'Z';
}

}  // namespace vantle::acceptance
