#include "internal/protocol/value_path.h"

#include "internal/text/quote.h"

namespace vantle::protocol {

std::string ValuePath::Error(std::string_view problem) const {
  std::string out;
  for (const Step& step : steps_) {
    if (step.is_key) {
      out += '[';
      out += text::Quote(step.text);
      out += ']';
    } else {
      if (!out.empty()) out += '.';
      out += step.text;
    }
  }
  if (!out.empty()) out += ": ";
  out += problem;
  return out;
}

}  // namespace vantle::protocol
