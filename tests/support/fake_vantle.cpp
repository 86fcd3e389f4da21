#include "tests/support/fake_vantle.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace vantle::testsupport {
namespace {

// Just enough JSON for the sample data: objects, strings and null, with every string escape.
class SampleReader {
 public:
  explicit SampleReader(std::string_view text) : text_(text) {}

  struct Value {
    bool is_object = false;
    bool is_null = false;
    std::string text;
    std::vector<std::pair<std::string, Value>> members;
  };

  bool ReadDocument(Value& value) {
    if (!ReadValue(value)) return false;
    SkipSpace();
    return pos_ == text_.size() || Fail("text after the top-level value");
  }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at byte " + std::to_string(pos_);
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
  }
  bool Consume(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool ReadValue(Value& value) {
    SkipSpace();
    if (text_.substr(pos_, 4) == "null") {
      pos_ += 4;
      value.is_null = true;
      return true;
    }
    if (pos_ < text_.size() && text_[pos_] == '"') return ReadString(value.text);
    if (!Consume('{')) return Fail("expected an object, a string or null");
    value.is_object = true;
    if (Consume('}')) return true;
    do {
      std::pair<std::string, Value> member;
      SkipSpace();
      if (!ReadString(member.first) || !Consume(':') || !ReadValue(member.second)) {
        return Fail("bad object member");
      }
      value.members.push_back(std::move(member));
    } while (Consume(','));
    return Consume('}') || Fail("expected , or }");
  }
  bool ReadHex4(unsigned& code) {
    if (pos_ + 4 > text_.size()) return false;
    for (char c : text_.substr(pos_, 4)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    code = static_cast<unsigned>(std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16));
    pos_ += 4;
    return true;
  }
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool ReadEscape(std::string& out) {
    char c = text_[pos_++];
    switch (c) {
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'u': {
        unsigned code = 0;
        if (!ReadHex4(code)) return false;
        if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
          pos_ += 2;
          unsigned low = 0;
          if (!ReadHex4(low)) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, code);
        return true;
      }
      default:
        return false;
    }
  }
  bool ReadString(std::string& out) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a string");
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (text_[pos_] != '\\') {
        out += text_[pos_++];
      } else if (++pos_ >= text_.size() || !ReadEscape(out)) {
        return Fail("bad escape");
      }
    }
    if (pos_ >= text_.size()) return Fail("unterminated string");
    ++pos_;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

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

std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    std::string key = QueryUnescape(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : QueryUnescape(pair.substr(eq + 1));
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
  SampleReader reader(json);
  SampleReader::Value root;
  if (!reader.ReadDocument(root) || !root.is_object) {
    error = reader.error().empty() ? "the sample data is not an object" : reader.error();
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
  std::string wanted = folder.empty() ? "/" : folder;
  auto f = e->second.find(wanted);
  if (f == e->second.end()) return std::nullopt;
  Secrets secrets;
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
  auto own_token = project_tokens_.find(query["project"]);
  const std::string& token = own_token != project_tokens_.end() ? own_token->second : token_;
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
    if (out.back() != '{') out += ',';
    out += JsonString(key) + ":" + JsonString(value);
  }
  return out + "}}";
}

}  // namespace vantle::testsupport
