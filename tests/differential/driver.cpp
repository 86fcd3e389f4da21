// The differential run: feeds the same inputs to our reader, URL code, form encoder and quoting
// and to Go's standard library (the oracle program), and stops at the first answer that differs
// beyond our recorded departures, printing the input and both answers.
//
// Usage: differential_driver ORACLE SOURCE_DIR SECONDS
// First every seed is compared: the seed files beside this driver, the fuzz corpora and
// regressions. Then mutations of them, for SECONDS. DIFF_SEED in the environment fixes the
// mutations (the seed used is printed). Exit status: 0 all agreed, 1 a divergence, 2 a fault of
// the run itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/differential/comparison.h"
#include "tests/differential/inputs.h"
#include "tests/differential/mutator.h"
#include "tests/differential/oracle_process.h"
#include "tests/differential/unicode_ages.h"

namespace vantle::differential {
namespace {

constexpr char kDerivedAge[] = "/usr/share/unicode/DerivedAge.txt";
constexpr size_t kBatchInputs = 256;
constexpr size_t kMaxMutantSize = 4096;
constexpr size_t kMaxPoolSize = 50000;  // seeds plus the mutants kept for reaching a new answer
// Of four mutations of a base/reference pair, how many change the reference.
constexpr size_t kReferenceMutationsOfFour = 3;
constexpr std::chrono::seconds kProgressEvery(60);

struct Pool {
  Comparison comparison;
  std::vector<Fields> inputs;
  std::vector<std::string> texts;  // every field of every input, to splice from
  std::set<std::string> signatures;
  uint64_t seeds = 0, mutants = 0, prepared = 0, skipped_seeds = 0;
  std::map<std::string, uint64_t> departures;

  void Add(Fields input) {
    for (const std::string& field : input) texts.push_back(field);
    inputs.push_back(std::move(input));
  }
};

std::string Repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Nesting at the reader's limit, built here rather than kept as large seed files.
std::vector<Fields> DeepNesting() {
  return {{Repeat("[", 10000) + Repeat("]", 10000)},
          {Repeat("[", 10001) + Repeat("]", 10001)},
          {"{\"x\":" + Repeat("[", 9999) + Repeat("]", 9999) + "}"},
          {"{\"x\":" + Repeat("[", 10000) + Repeat("]", 10000) + "}"},
          {"{\"secrets\":{\"a\":" + Repeat("[", 9998) + Repeat("]", 9998) + "}}"},
          {"{\"secrets\":{\"a\":" + Repeat("{\"k\":", 9999) + "null" + Repeat("}", 10001)}};
}

// The url fuzzer's inputs: a mode byte, then one URL (even) or a length byte, a base URL of that
// length and a reference (odd).
void SplitUrlCorpus(const std::vector<std::string>& corpus, std::vector<Fields>& urls,
                    std::vector<Fields>& pairs) {
  for (const std::string& input : corpus) {
    if (input.empty()) continue;
    std::string rest = input.substr(1);
    if ((input[0] & 1) == 0) {
      urls.push_back({rest});
    } else if (!rest.empty()) {
      size_t base_size = std::min<size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
      Fields pair{rest.substr(1, base_size), rest.substr(1 + base_size)};
      urls.push_back({pair[0]});
      urls.push_back({pair[1]});
      pairs.push_back(std::move(pair));
    }
  }
}

// The form fuzzer's inputs: strings each a length byte and its bytes, taken two by two.
std::vector<Fields> SplitFormCorpus(const std::vector<std::string>& corpus) {
  std::vector<Fields> inputs;
  for (std::string_view rest : corpus) {
    Fields fields;
    while (!rest.empty()) {
      size_t size = std::min<size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
      fields.emplace_back(rest.substr(1, size));
      rest.remove_prefix(1 + size);
    }
    if (fields.size() % 2 != 0) fields.emplace_back();
    inputs.push_back(std::move(fields));
  }
  return inputs;
}

bool Concat(std::vector<Fields>& into, const std::vector<Fields>& more) {
  into.insert(into.end(), more.begin(), more.end());
  return true;
}

// The seeds of each comparison; false with the reason when a seed file is unreadable.
bool LoadSeeds(const std::string& source, std::map<std::string, std::vector<Fields>>& seeds,
               std::string& error) {
  const std::string seed_dir = source + "/tests/differential/seeds/";
  for (const char* name : {"json", "url", "resolve", "quote", "form"}) {
    if (!ReadSeedFile(seed_dir + name + ".txt", seeds[name], error)) return false;
  }
  Concat(seeds["json"], DeepNesting());
  for (const std::string& body : ReadCorpus(source + "/fuzz/corpus/secrets_answer_fuzzer")) {
    seeds["json"].push_back({body});
  }
  for (const char* dir : {"/fuzz/corpus/url_fuzzer", "/fuzz/regressions/url_fuzzer"}) {
    SplitUrlCorpus(ReadCorpus(source + dir), seeds["url"], seeds["resolve"]);
  }
  Concat(seeds["form"], SplitFormCorpus(ReadCorpus(source + "/fuzz/corpus/form_fuzzer")));
  // Every text is something to quote.
  for (const char* from : {"url", "json"}) {
    for (const Fields& input : seeds[from]) {
      if (input[0].size() <= kMaxMutantSize) seeds["quote"].push_back(input);
    }
  }
  return true;
}

void PrintAnswers(const Comparison& comparison, const Fields& ours, const Fields& oracle) {
  for (size_t i = 0; i < std::max(ours.size(), oracle.size()); ++i) {
    std::string name = i < comparison.answer_names.size() ? comparison.answer_names[i]
                                                          : "field " + std::to_string(i);
    std::string mine = i < ours.size() ? Escaped(ours[i]) : "(none)";
    std::string go = i < oracle.size() ? Escaped(oracle[i]) : "(none)";
    if (mine == go) {
      std::cout << "    " << name << ": " << mine << "\n";
    } else {
      std::cout << "  * " << name << ":\n      ours: " << mine << "\n      Go:   " << go << "\n";
    }
  }
}

class Run {
 public:
  Run(OracleProcess& oracle, uint64_t seed) : oracle_(oracle), mutator_(seed), seed_(seed) {}

  // Compares a batch; false on a divergence (printed) or a fault of the oracle.
  bool Compare(Pool& pool, std::vector<Fields>& inputs, bool are_seeds) {
    std::vector<Frame> requests;
    for (Fields& input : inputs) requests.push_back({pool.comparison.kind, input});
    std::vector<Frame> answers;
    std::string error;
    if (!oracle_.Ask(requests, answers, error)) {
      std::cout << "differential: " << error << "\n";
      status_ = 2;
      return false;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Fields ours = pool.comparison.ours(inputs[i]);
      const Fields& go = answers[i].fields;
      Judgement judgement = pool.comparison.judge(inputs[i], ours, go);
      (are_seeds ? pool.seeds : pool.mutants)++;
      if (!judgement.agrees) {
        ReportDivergence(pool, inputs[i], ours, go, are_seeds);
        if (!judgement.departure.empty()) {
          std::cout << "  under the departure \"" << judgement.departure << "\" ours should read "
                    << Escaped(judgement.expected) << "\n";
        }
        return false;
      }
      if (!judgement.departure.empty()) ++pool.departures[judgement.departure];
      if (pool.signatures.insert(pool.comparison.signature(go)).second && !are_seeds &&
          pool.inputs.size() < kMaxPoolSize) {
        pool.Add(inputs[i]);
      }
    }
    return true;
  }

  // Compares every seed of the pool, in batches.
  bool CompareSeeds(Pool& pool, std::vector<Fields> seeds) {
    std::vector<Fields> batch;
    size_t bytes = 0;
    for (Fields& input : seeds) {
      if (!pool.comparison.takes(input)) {
        ++pool.skipped_seeds;
        continue;
      }
      pool.prepared += pool.comparison.prepare(input);
      pool.Add(input);
      bytes += OracleProcess::FramedSize({pool.comparison.kind, input});
      batch.push_back(std::move(input));
      if (!Flush(pool, batch, bytes, true)) return false;
    }
    return Flush(pool, batch, bytes, true, /*force=*/true);
  }

  // Compares one batch of mutants.
  bool CompareMutants(Pool& pool) {
    std::vector<Fields> batch;
    size_t bytes = 0;
    while (batch.size() < kBatchInputs) {
      Fields input = MutantOf(pool);
      if (!pool.comparison.takes(input)) continue;
      pool.prepared += pool.comparison.prepare(input);
      bytes += OracleProcess::FramedSize({pool.comparison.kind, input});
      batch.push_back(std::move(input));
      if (bytes >= oracle_.BatchBytes()) break;
    }
    return Compare(pool, batch, false);
  }

  int status() const { return status_; }

 private:
  bool Flush(Pool& pool, std::vector<Fields>& batch, size_t& bytes, bool are_seeds,
             bool force = false) {
    if (batch.empty() || (!force && batch.size() < kBatchInputs && bytes < oracle_.BatchBytes())) {
      return true;
    }
    // A batch must fit in the pipe; the input that made it too large goes on its own.
    std::vector<Fields> last;
    if (batch.size() > 1 && bytes > oracle_.BatchBytes()) {
      last.push_back(std::move(batch.back()));
      batch.pop_back();
    }
    bool ok = Compare(pool, batch, are_seeds) && (last.empty() || Compare(pool, last, are_seeds));
    batch.clear();
    bytes = 0;
    return ok;
  }

  Fields MutantOf(Pool& pool) {
    Fields input = pool.inputs[mutator_.Below(pool.inputs.size())];
    size_t field = mutator_.Below(input.size());
    if (pool.comparison.kind == 'r') {
      field = mutator_.Below(4) < kReferenceMutationsOfFour ? 1 : 0;
    } else if (pool.comparison.kind == 'f' && mutator_.Below(10) == 0) {
      // Pairs come and go.
      if (mutator_.Below(2) == 0 && input.size() >= 2) {
        input.resize(input.size() - 2);
      } else {
        input.push_back(pool.texts[mutator_.Below(pool.texts.size())]);
        input.push_back(pool.texts[mutator_.Below(pool.texts.size())]);
      }
      return input;
    }
    if (input.empty()) return input;
    size_t max_size = std::max(kMaxMutantSize, input[field].size());
    input[field] =
        mutator_.Mutate(std::move(input[field]), pool.comparison.tokens, pool.texts, max_size);
    return input;
  }

  void ReportDivergence(const Pool& pool, const Fields& input, const Fields& ours,
                        const Fields& oracle, bool is_seed) {
    std::cout << "differential: DIVERGENCE in " << pool.comparison.name << " on "
              << (is_seed ? "a seed" : "a mutant") << " (DIFF_SEED=" << seed_ << ")\n";
    for (size_t i = 0; i < input.size(); ++i) {
      std::cout << "  input field " << i << ": " << Escaped(input[i]) << "\n";
    }
    PrintAnswers(pool.comparison, ours, oracle);
    status_ = 1;
  }

  OracleProcess& oracle_;
  Mutator mutator_;
  uint64_t seed_;
  int status_ = 0;
};

// One line of inputs compared so far, for long runs.
void PrintProgress(const std::vector<Pool>& pools, double seconds) {
  std::cout << "differential: after " << static_cast<int>(seconds) << " s:";
  for (const Pool& pool : pools) {
    std::cout << " " << pool.comparison.name << " " << pool.seeds + pool.mutants;
  }
  std::cout << std::endl;
}

void PrintSummary(const std::vector<Pool>& pools, const std::string& unicode_version) {
  for (const Pool& pool : pools) {
    std::cout << "differential: " << pool.comparison.name << ": " << pool.seeds + pool.mutants
              << " inputs (" << pool.seeds << " seeds, " << pool.mutants << " mutants), "
              << pool.signatures.size() << " kinds of answer, pool " << pool.inputs.size();
    if (pool.skipped_seeds > 0) std::cout << ", " << pool.skipped_seeds << " seeds not taken";
    std::cout << "\n";
    for (const auto& [departure, count] : pool.departures) {
      std::cout << "differential:   departure \"" << departure << "\": " << count << "\n";
    }
    if (pool.prepared > 0) {
      std::cout << "differential:   inputs rid of code points newer than Unicode "
                << unicode_version << ": " << pool.prepared << "\n";
    }
  }
}

int Main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: differential_driver ORACLE SOURCE_DIR SECONDS\n";
    return 2;
  }
  const std::string source = argv[2];
  const double seconds = std::atof(argv[3]);
  const char* seed_text = std::getenv("DIFF_SEED");
  const uint64_t seed = seed_text != nullptr && *seed_text != '\0'
                            ? std::strtoull(seed_text, nullptr, 10)
                            : std::chrono::steady_clock::now().time_since_epoch().count();

  OracleProcess oracle;
  std::string error;
  std::vector<Frame> answers;
  if (!oracle.Start(argv[1], error) || !oracle.Ask({{'v', {}}}, answers, error)) {
    std::cerr << "differential: oracle: " << error << "\n";
    return 2;
  }
  const std::string unicode_version = answers[0].fields.at(0);
  UnicodeAges ages;
  std::map<std::string, std::vector<Fields>> seeds;
  if (!ages.Load(kDerivedAge, unicode_version, error) || !LoadSeeds(source, seeds, error)) {
    std::cerr << "differential: " << error << "\n";
    return 2;
  }
  std::vector<Pool> pools;
  for (Comparison comparison : {JsonComparison(), UrlComparison(ages), ResolveComparison(ages),
                                QuoteComparison(ages), FormComparison()}) {
    pools.emplace_back().comparison = std::move(comparison);
  }
  std::cout << "differential: DIFF_SEED=" << seed << ", " << seconds
            << " s of mutations, the oracle's Unicode " << unicode_version << "\n";

  Run run(oracle, seed);
  for (Pool& pool : pools) {
    if (!run.CompareSeeds(pool, seeds[pool.comparison.name])) return run.status();
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  auto next_progress = start + kProgressEvery;
  for (size_t turn = 0;; ++turn) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (now >= next_progress) {
      next_progress += kProgressEvery;
      PrintProgress(pools, std::chrono::duration<double>(now - start).count());
    }
    if (!run.CompareMutants(pools[turn % pools.size()])) {
      PrintSummary(pools, unicode_version);
      return run.status();
    }
  }
  PrintSummary(pools, unicode_version);
  std::cout << "differential: no divergence\n";
  return 0;
}

}  // namespace
}  // namespace vantle::differential

int main(int argc, char** argv) { return vantle::differential::Main(argc, argv); }
