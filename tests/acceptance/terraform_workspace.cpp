/*
 * Sets up an isolated folder and environment for Terraform, runs commands in it and reads back
 * what they leave behind. The constructor writes the CLI configuration and fills the environment,
 * which Start merges with a call's extras before launching; Run is Start followed by Finish, and
 * Outputs builds on Run. The free functions at the end produce configuration text, with HclString
 * doing the quoting for the others, and pick one instance out of a parsed state.
 */
#include "tests/acceptance/terraform_workspace.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/acceptance/files.h"
#include "tests/support/plugin_client.h"

namespace vantle::acceptance {
namespace {

// Variables of the test's own environment that every run keeps: where programs are, where
// temporary files go, and the options of a sanitizer build (the provider inherits them from the
// CLI).
constexpr const char* kInherited[] = {"PATH",          "TMPDIR",       "ASAN_OPTIONS",
                                      "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"};

std::string CliConfig(ProviderSource source) {
  // An empty configuration file leaves Terraform to its default ways of finding providers.
  if (source == ProviderSource::kInstalled) return "";
  const std::string build_dir =
      std::filesystem::path(testsupport::ProviderBinary()).parent_path().string();
  // dev_overrides takes a folder, hence the parent path above. The direct block keeps other
  // providers installable from their registries.
  return "provider_installation {\n  dev_overrides {\n    " + HclString(kProviderSource) + " = " +
         HclString(build_dir) + "\n  }\n  direct {}\n}\n";
}

}  // namespace

TerraformWorkspace::TerraformWorkspace(std::string terraform, ProviderSource source)
    : terraform_(std::move(terraform)) {
  std::filesystem::create_directories(dir());
  std::filesystem::create_directories(home());
  const std::string cli_config = Scratch("terraform.rc");
  WriteFileText(cli_config, CliConfig(source));
  for (const char* name : kInherited) {
    // Variables that are unset stay out of the map, since an empty value could mean something else
    // to the program reading it.
    if (const char* value = std::getenv(name)) environment_[name] = value;
  }
  environment_["HOME"] = home();
  // Naming the file explicitly keeps Terraform from looking for the user's own configuration.
  environment_["TF_CLI_CONFIG_FILE"] = cli_config;
  // Turns off Terraform's check for new versions, which would go out to the network.
  environment_["CHECKPOINT_DISABLE"] = "1";
  // Without prompts, a missing variable fails the run at once instead of waiting for input until
  // the limit.
  environment_["TF_INPUT"] = "0";
  environment_["TF_CLI_ARGS"] = "-no-color";  // every command the tests run takes it
}

void TerraformWorkspace::WriteFile(const std::string& name, std::string_view text) const {
  WriteFileText(dir() + "/" + name, text);
}

std::unique_ptr<CliRun> TerraformWorkspace::Start(
    const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& extra) const {
  // -chdir is a global option and must come before the subcommand, so it goes ahead of the
  // caller's arguments.
  std::vector<std::string> all = {"-chdir=" + dir()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::string> environment = extra;
  // Inserting into a map leaves existing keys alone, so the extras must be in place first. With
  // TF_INPUT=1 in `extra`, the workspace's 0 is ignored for that run only.
  environment.insert(environment_.begin(), environment_.end());  // `extra` wins
  return CliRun::Start(terraform_, all, environment);
}

CliResult TerraformWorkspace::Run(const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& extra,
                                  std::chrono::milliseconds limit) const {
  auto run = Start(arguments, extra);
  if (!run) {
    // exit_status stays absent, so a failed start never compares equal to 0.
    CliResult failed;
    failed.err = "cannot start " + terraform_;
    return failed;
  }
  return run->Finish(limit);
}

nlohmann::json TerraformWorkspace::State() const {
  std::ifstream in(dir() + "/terraform.tfstate");
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

nlohmann::json TerraformWorkspace::Outputs(CliResult& result) const {
  result = Run({"output", "-json"});
  // An absent status differs from 0 as well, so a killed run also ends here.
  if (result.exit_status != 0) return nullptr;
  nlohmann::json outputs = nlohmann::json::parse(result.out, nullptr, false);
  // Parsing without exceptions marks bad input as discarded; callers get a plain null in its
  // place.
  return outputs.is_discarded() ? nlohmann::json() : outputs;
}

std::optional<std::string> TerraformWorkspace::SavedPlanContents(const std::string& name) const {
  // unzip -p writes the contents of the archive's members to standard output without names or
  // headers.
  const std::string command = "unzip -p '" + dir() + "/" + name + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string contents;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) contents.append(buffer, n);
  // A failing unzip may already have printed something; that partial text is dropped.
  if (::pclose(pipe) != 0) return std::nullopt;
  return contents;
}

nlohmann::json InstanceAttributes(const nlohmann::json& state, std::string_view address) {
  // State files keep the mode apart from the type, so the "data." prefix becomes a field to
  // compare. "data.vantle_secrets.many[3]" gives mode data, type vantle_secrets, name many and
  // index 3.
  std::string mode = "managed";
  if (address.starts_with("data.")) {
    mode = "data";
    address.remove_prefix(5);
  }
  nlohmann::json index;  // null: an instance without count or for_each
  if (const size_t open = address.find('['); open != std::string_view::npos) {
    // The index is read as JSON so that its type counts: [3] is a number from count, ["3"] a
    // string key from for_each, and they match different instances. Text between the brackets that
    // is not JSON throws.
    index = nlohmann::json::parse(address.substr(open + 1, address.size() - open - 2));
    address = address.substr(0, open);
  }
  const size_t dot = address.find('.');
  const std::string type(address.substr(0, dot));
  const std::string name(address.substr(dot + 1));
  if (!state.is_object() || !state.contains("resources")) return nullptr;
  for (const auto& resource : state["resources"]) {
    if (resource.value("mode", "") != mode || resource.value("type", "") != type ||
        resource.value("name", "") != name) {
      continue;
    }
    for (const auto& instance : resource["instances"]) {
      // A missing index_key becomes null and so equals the null index of an address without
      // brackets.
      const nlohmann::json key = instance.contains("index_key") ? instance["index_key"] : nullptr;
      if (key == index) return instance["attributes"];
    }
  }
  return nullptr;
}

std::string HclString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if ((c == '$' || c == '%') && i + 1 < text.size() && text[i + 1] == '{') {
      out += c;  // "$${" and "%%{" stand for the literal "${" and "%{"
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string RequiredProvider(std::string_view version) {
  // With no version the whole line is left out, since an empty string is not a valid constraint.
  std::string constraint = version.empty() ? "" : "\n      version = " + HclString(version);
  return "terraform {\n  required_providers {\n    vantle = {\n      source = " +
         HclString(kProviderSource) + constraint + "\n    }\n  }\n}\n";
}

std::string ProviderBlock(std::string_view endpoint, std::string_view token) {
  return "provider \"vantle\" {\n  endpoint = " + HclString(endpoint) +
         "\n  token    = " + HclString(token) + "\n}\n";
}

}  // namespace vantle::acceptance
