// Diagnostics: the ordered list of errors and warnings that an operation reports, the framework's
// form of a status. Entries keep the order they were appended in and are never duplicated. A
// Diagnostics is a plain value: not safe for concurrent mutation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantle::framework {

// The path of an attribute inside a block: attribute names from the block's top level down.
class AttributePath {
 public:
  // The path of a top-level attribute.
  static AttributePath Root(std::string name);
  // This path followed by the nested attribute `name`.
  AttributePath AtName(std::string name) const;

  const std::vector<std::string>& steps() const { return steps_; }
  // The names joined by ".", as Terraform writes a path in messages.
  std::string String() const;

  friend bool operator==(const AttributePath&, const AttributePath&) = default;

 private:
  std::vector<std::string> steps_;
};

enum class Severity { kError, kWarning };

struct Diagnostic {
  Severity severity = Severity::kError;
  std::string summary;
  std::string detail;
  // Set on attribute diagnostics only.
  std::optional<AttributePath> path;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

class Diagnostics {
 public:
  using const_iterator = std::vector<Diagnostic>::const_iterator;

  // Appends an error without a path.
  void AddError(std::string summary, std::string detail);
  // Appends a warning without a path.
  void AddWarning(std::string summary, std::string detail);
  // Appends an error on the attribute at `path`.
  void AddAttributeError(AttributePath path, std::string summary, std::string detail);
  // Appends `diagnostic` unless an equal entry is already present.
  void Append(Diagnostic diagnostic);
  // Appends each entry of `other` in order, skipping those already present.
  void Append(const Diagnostics& other);

  // True when any entry is an error.
  bool HasError() const { return errors_ > 0; }
  std::size_t ErrorsCount() const { return errors_; }
  std::size_t WarningsCount() const { return entries_.size() - errors_; }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const Diagnostic& operator[](std::size_t i) const { return entries_[i]; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Diagnostic> entries_;
  std::size_t errors_ = 0;
};

}  // namespace vantle::framework
