/*
 * Answers resolve requests from sample data held in nested maps. Load parses the JSON into a
 * SampleValue tree and copies its strings into the token and project maps. Handle then checks
 * path, method and token in that order, decodes the query, and passes it to Resolve, whose result
 * SecretsJson turns into the response body. Handle and Resolve are const and only look up in the
 * maps, so concurrent requests need no lock once loading and any set_token call are done.
 */
#include "tests/support/fake_vantle.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "internal/json/cursor.h"

namespace vantle::testsupport {
namespace {

// The sample data: objects, strings and null, read by the provider's own strict JSON reader.
struct SampleValue {
  bool is_object = false;
  bool is_null = false;
  std::string text;
  // Kept in document order with repeated names intact; when Load copies secrets into a map, the
  // last of two equal names wins.
  std::vector<std::pair<std::string, SampleValue>> members;
};

// Reads the value under the cursor into `value`.
bool ReadSampleValue(json::Cursor& cursor, SampleValue& value) {
  std::string scratch;
  std::string_view text;
  switch (cursor.Peek()) {
    case 'n':
      value.is_null = true;
      return cursor.ReadNull();
    case '"':
      if (!cursor.ReadString(scratch, text)) return false;
      value.text = text;
      return true;
    case '{':
      break;
    default:
      return cursor.Fail(cursor.Peek(), "looking for an object, a string or null");
  }
  value.is_object = true;
  bool empty;
  if (!cursor.EnterObject(empty)) return false;
  // An empty object skips the loop, since there is no member name to read; otherwise NextMember
  // decides through `more` whether another round follows.
  for (bool more = !empty; more;) {
    std::pair<std::string, SampleValue> member;
    if (!cursor.ReadMemberName(scratch, text)) return false;
    member.first = text;
    if (!ReadSampleValue(cursor, member.second) || !cursor.NextMember(more)) return false;
    value.members.push_back(std::move(member));
  }
  return true;
}

// The whole document, nothing but blanks after it.
bool ReadSampleDocument(std::string_view json, SampleValue& root, std::string& error) {
  json::Cursor cursor(json);
  if (cursor.SkipSpaceBeforeMore() && ReadSampleValue(cursor, root) &&
      (!cursor.SkipSpace() || cursor.Fail(cursor.Peek(), "after top-level value"))) {
    return true;
  }
  error = cursor.error();
  return false;
}

// Decodes one query component: "a%2Fb+c" becomes "a/b c". A percent sign without two hex digits
// after it is kept as it stands, so "100%" stays "100%" and stoi is only given valid hex.
std::string QueryUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits on '&' and the first '=' before unescaping, so an encoded %26 or %3D stays inside its
// value. "a=b=c" gives a the value "b=c", and a name without '=' gets an empty value.
std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    std::string key = QueryUnescape(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : QueryUnescape(pair.substr(eq + 1));
    // emplace does not overwrite, so the first of repeated names counts: "env=dev&env=prod" yields
    // dev.
    values.emplace(std::move(key), std::move(value));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return values;
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape takes six characters and a terminator, so eight bytes suffice. The unsigned
      // cast in the test above keeps bytes from 0x80 up, negative where char is signed, out of
      // this branch.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Reply(Exchange& exchange, int status, std::string_view body) {
  exchange.Respond(status, body, {{"Content-Type", "application/json"}});
}

}  // namespace

std::optional<FakeVantle> FakeVantle::Load(std::string_view json, std::string& error) {
  SampleValue root;
  if (!ReadSampleDocument(json, root, error)) return std::nullopt;
  if (!root.is_object) {
    error = "the sample data is not an object";
    return std::nullopt;
  }
  FakeVantle vantle;
  for (const auto& [name, value] : root.members) {
    if (name == "token" && !value.is_object) vantle.token_ = value.text;
    if (name == "project_tokens") {
      for (const auto& [project, token] : value.members)
        vantle.project_tokens_[project] = token.text;
    }
    if (name != "projects" || !value.is_object) continue;
    for (const auto& [project, envs] : value.members) {
      for (const auto& [env, folders] : envs.members) {
        for (const auto& [folder, secrets] : folders.members) {
          // Indexing creates the folder even when it lists no secrets, so "/": {} later resolves
          // to an empty map rather than to nullopt.
          Secrets& map = vantle.projects_[project][env][folder];
          for (const auto& [key, secret] : secrets.members) map[key] = secret.text;
        }
      }
    }
  }
  return vantle;
}

std::optional<FakeVantle::Secrets> FakeVantle::Resolve(const std::string& project,
                                                       const std::string& env,
                                                       const std::string& folder,
                                                       bool include_root) const {
  auto p = projects_.find(project);
  if (p == projects_.end()) return std::nullopt;
  auto e = p->second.find(env);
  if (e == p->second.end()) return std::nullopt;
  // An absent folder parameter arrives here as an empty string and means the root.
  std::string wanted = folder.empty() ? "/" : folder;
  auto f = e->second.find(wanted);
  if (f == e->second.end()) return std::nullopt;
  Secrets secrets;
  // The root goes in first so that the folder's values overwrite it: root {A:1, B:2} under folder
  // {B:3} gives {A:1, B:3}. An environment without a root folder simply contributes nothing.
  if (include_root && wanted != "/") {
    if (auto root = e->second.find("/"); root != e->second.end()) secrets = root->second;
  }
  for (const auto& [key, value] : f->second) secrets[key] = value;
  return secrets;
}

void FakeVantle::Handle(Exchange& exchange) const {
  const HttpRequest& request = exchange.request();
  if (!request.Path().ends_with("/api/resolve"))
    return Reply(exchange, 404, R"({"error":"not found"})");
  if (request.method != "GET") return Reply(exchange, 405, R"({"error":"method not allowed"})");
  std::map<std::string, std::string> query = ParseQuery(request.Query());
  // Indexing a missing parameter yields an empty string, which is why `query` is not const.
  auto own_token = project_tokens_.find(query["project"]);
  // A project with its own token is compared with that one alone, so the main token gets 401
  // there.
  const std::string& token = own_token != project_tokens_.end() ? own_token->second : token_;
  // Checked before the lookup: a wrong token gets 401 even for an unknown project, and 404 is left
  // for requests with the right one.
  if (request.Header("Authorization") != "Bearer " + token) {
    return Reply(exchange, 401, R"({"error":"invalid token"})");
  }
  std::optional<Secrets> secrets =
      Resolve(query["project"], query["env"], query["folder"], query["includeRoot"] == "1");
  if (!secrets)
    return Reply(exchange, 404, R"({"error":"project, environment or folder not found"})");
  Reply(exchange, 200, SecretsJson(*secrets));
}

std::string SecretsJson(const FakeVantle::Secrets& secrets) {
  std::string out = R"({"secrets":{)";
  for (const auto& [key, value] : secrets) {
    // Only before the first member does the text end in '{'; later it ends in a value's closing
    // quote, even when the value itself is "{". No secrets gives {"secrets":{}}.
    if (out.back() != '{') out += ',';
    out += JsonString(key) + ":" + JsonString(value);
  }
  return out + "}}";
}

}  // namespace vantle::testsupport
