/*
 * Builds one log line by collecting key and JSON text pairs, sorting them and joining them into an
 * object. The "@" members go in first, then the logger's context, then the call's fields, so a
 * call's field overrides a context field of the same key. Keys stay views into the entry and its
 * fields, which must live until the line is built.
 */
#include "internal/logging/json_line.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "internal/logging/json_text.h"
#include "internal/logging/timestamp.h"

namespace vantle::logging {
namespace {

// A key with its value already written as JSON.
using Member = std::pair<std::string_view, std::string>;

std::string ValueJson(const Field::Value& value) {
  std::string out;
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The bool branch must stay apart: a bool converts equally well to each number overload,
        // so that call would be ambiguous.
        if constexpr (std::is_same_v<T, std::string>) {
          AppendJsonString(out, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else {
          AppendJsonNumber(out, v);
        }
      },
      value);
  return out;
}

std::string StringJson(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

bool IsReservedKey(std::string_view key) {
  return key == "@caller" || key == "@level" || key == "@message" || key == "@module" ||
         key == "@timestamp";
}

// Adds the fields, a later one replacing an earlier one with the same key.
void AddFields(std::vector<Member>& members, std::span<const Field> fields) {
  for (const Field& field : fields) {
    // Dropped even when the entry has no caller or module, so a field can never pose as one.
    if (IsReservedKey(field.key())) continue;
    auto same = std::find_if(members.begin(), members.end(),
                             [&field](const Member& m) { return m.first == field.key(); });
    if (same != members.end()) {
      same->second = ValueJson(field.value());
    } else {
      members.emplace_back(field.key(), ValueJson(field.value()));
    }
  }
}

}  // namespace

std::string FormatJsonLine(const Entry& entry) {
  std::vector<Member> members;
  members.reserve(5 + entry.context.size() + entry.fields.size());
  if (!entry.caller.empty()) members.emplace_back("@caller", StringJson(entry.caller));
  members.emplace_back("@level", StringJson(LevelName(entry.level)));
  members.emplace_back("@message", StringJson(entry.message));
  if (!entry.module.empty()) members.emplace_back("@module", StringJson(entry.module));
  members.emplace_back("@timestamp", StringJson(Rfc3339Micro(entry.time)));
  AddFields(members, entry.context);
  AddFields(members, entry.fields);
  // Keys are unique by now, so the unstable sort still gives one fixed order. Bytes decide: "9"
  // comes before "@level", and "a" after it.
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.first < b.first; });

  std::string line = "{";
  for (const auto& [key, json] : members) {
    // A size of 1 means only the brace is there, so the first member gets no comma.
    if (line.size() > 1) line += ',';
    AppendJsonString(line, key);
    line += ':';
    line += json;
  }
  line += "}\n";
  return line;
}

}  // namespace vantle::logging
