// One comparison of the differential run: a kind of input, our code's answer to it, the oracle
// request that asks Go's standard library the same, and how the two answers are judged. Answers
// are lists of fields; the first field names the outcome ("ok", "error", "map" ...).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/differential/oracle_process.h"
#include "tests/differential/unicode_ages.h"

namespace vantle::differential {

// The verdict on one input. A difference that one of our recorded departures from the oracle
// explains agrees, and names that departure.
struct Judgement {
  bool agrees = true;
  std::string departure;  // "" when the answers are equal as they stand
  std::string expected;   // what ours should have read under that departure, when it is one text
};

struct Comparison {
  std::string name;
  char kind = 0;                          // the oracle's request kind
  std::vector<std::string> answer_names;  // what each answer field is, for the report
  std::vector<std::string> tokens;        // words of the input language, for mutations
  std::function<Fields(const Fields& input)> ours;
  std::function<Judgement(const Fields& input, const Fields& ours, const Fields& oracle)> judge;
  // Whether the comparison takes an input (resolution needs a request URL as its base).
  std::function<bool(const Fields& input)> takes = [](const Fields&) { return true; };
  // Brings an input within what the oracle can judge; returns whether it changed it.
  std::function<bool(Fields& input)> prepare = [](Fields&) { return false; };
  // A short text that tells apart the kinds of answer, so that a mutation that reaches a new kind
  // is kept to be mutated further.
  std::function<std::string(const Fields& oracle)> signature;
};

// Our answer reader against json.Unmarshal into a record with `Secrets map[string]string`.
Comparison JsonComparison();
// Our URL parser against url.Parse, resolution against URL.Parse on the request URL, and the form
// encoder against url.Values.Encode. Texts are first rid of code points newer than the oracle's
// Unicode, which our quoting knows and Go's does not.
Comparison UrlComparison(const UnicodeAges& ages);
Comparison ResolveComparison(const UnicodeAges& ages);
Comparison FormComparison();
// Our %q quoting against strconv.Quote.
Comparison QuoteComparison(const UnicodeAges& ages);

}  // namespace vantle::differential
