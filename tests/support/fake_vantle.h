// A stand-in for the vantle server's resolve endpoint, for tests and the demo: GET
// <any prefix>/api/resolve?project=&env=&folder=&includeRoot=1 with "Authorization: Bearer <token>"
// answers {"secrets": {...}} from sample data keyed by project, environment and folder ("/" is the
// root; includeRoot=1 merges the root under the folder, the folder's values winning). A project
// may have a token of its own, which alone reads it; every other project answers to the main
// token. Wrong token: 401; unknown project, environment or folder: 404; other paths: 404; other
// methods: 405.
// Immutable once loaded: one instance may answer many connections at once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/test_server.h"

namespace vantle::testsupport {

class FakeVantle {
 public:
  using Secrets = std::map<std::string, std::string>;

  // Loads the sample data: {"token": "...", "project_tokens": {project: "..."},
  // "projects": {project: {env: {folder: {name: value}}}}}; "project_tokens" may be left out.
  // Sets `error` and returns nullopt when the text is not of that shape.
  static std::optional<FakeVantle> Load(std::string_view json, std::string& error);

  const std::string& token() const { return token_; }
  void set_token(std::string token) { token_ = std::move(token); }

  // Answers one request.
  void Handle(Exchange& exchange) const;

  // The secrets a query resolves to, or nullopt when the project, environment or folder is unknown.
  std::optional<Secrets> Resolve(const std::string& project, const std::string& env,
                                 const std::string& folder, bool include_root) const;

 private:
  std::string token_;
  std::map<std::string, std::string> project_tokens_;
  std::map<std::string, std::map<std::string, std::map<std::string, Secrets>>> projects_;
};

// {"secrets":{...}} with every name and value as a JSON string.
std::string SecretsJson(const FakeVantle::Secrets& secrets);

}  // namespace vantle::testsupport
