/*
 * Builds attribute paths by extending copies, and sends each added error or warning through
 * Append(Diagnostic), the one place that drops duplicates and keeps the error count in step with
 * the list.
 */
#include "internal/framework/diagnostics.h"

#include <algorithm>

namespace vantle::framework {

AttributePath AttributePath::Root(std::string name) {
  return AttributePath().AtName(std::move(name));
}

AttributePath AttributePath::AtName(std::string name) const {
  // Extends a copy, so one parent path can serve as the prefix of several children.
  AttributePath path = *this;
  path.steps_.push_back(std::move(name));
  return path;
}

std::string AttributePath::String() const {
  std::string out;
  for (const std::string& step : steps_) {
    if (!out.empty()) out += '.';
    out += step;
  }
  return out;
}

void Diagnostics::AddError(std::string summary, std::string detail) {
  Append(Diagnostic{Severity::kError, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::AddWarning(std::string summary, std::string detail) {
  Append(Diagnostic{Severity::kWarning, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::AddAttributeError(AttributePath path, std::string summary, std::string detail) {
  Append(Diagnostic{Severity::kError, std::move(summary), std::move(detail), std::move(path)});
}

void Diagnostics::Append(Diagnostic diagnostic) {
  // Lists stay short (a handful of entries per call), so a linear scan is the cheap test.
  if (std::find(entries_.begin(), entries_.end(), diagnostic) != entries_.end()) return;
  // Reached only for an entry that is really added, because WarningsCount() is the list size minus
  // this count.
  if (diagnostic.severity == Severity::kError) ++errors_;
  entries_.push_back(std::move(diagnostic));
}

void Diagnostics::Append(const Diagnostics& other) {
  // Appending a list to itself adds nothing, since each entry is already present.
  for (const Diagnostic& diagnostic : other) Append(diagnostic);
}

}  // namespace vantle::framework
