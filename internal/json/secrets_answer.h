// The strict reader of the secrets server's answer: one JSON value whose top-level object carries
// the map `secrets` of names to string values. Texts of syntax errors are Go encoding/json's; the
// whole body is checked before a value of a wrong kind is reported. A pure function, safe from any
// thread.
#pragma once

#include <absl/status/statusor.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/json/secret_table.h"
#include "internal/json/text_arena.h"

namespace vantle::json {

// Secret name/value pairs: names unique, in order of first occurrence.
using SecretEntries = std::vector<std::pair<std::string, std::string>>;

// Decodes `body`. The map is absent for a top-level null, an object without `secrets` or a null
// `secrets`; an empty object gives an empty map. The member name is matched without regard to
// case, as Go's simple case folding does for it (ASCII letters, and "ſ" U+017F for "s").
// Names are unique in order of first occurrence: a later value for a name replaces the earlier
// one in place; a repeated `secrets` member merges into the map, and a later null makes it absent
// again. A null value is the empty string. Strings: escapes decoded, an unpaired surrogate escape
// and every byte outside valid UTF-8 as U+FFFD.
// Errors: "unexpected end of JSON input", "invalid character 'x' <place>", or a wrong kind:
// "json: cannot unmarshal <kind> into value of type object" at the top level, "... into field
// secrets of type object" for the member, "... into field secrets of type string" for an entry:
// an InvalidArgument status with that text as its message.
absl::StatusOr<std::optional<SecretEntries>> DecodeSecretsAnswer(std::string_view body);

// The same decoding without a copy per secret: names and values view the body where they stand in
// it unchanged, and `storage` where they were decoded (escapes, U+FFFD).
struct DecodedSecretViews {
  std::optional<SecretViews> secrets;  // nullopt: the map is absent
  TextArena storage;
};

// DecodeSecretsAnswer's decoding, as views. REQUIRES: `body` outlives the result.
absl::StatusOr<DecodedSecretViews> DecodeSecretViews(std::string_view body);

}  // namespace vantle::json
